#!/usr/bin/env bash
# Kills kvhost install (SIGKILL) at every point of its apply on a drive that is a partition of a
# disk image (FAT16 and JFS) and on a drive over SSH, one installation per point; after each
# kill every file of the drive, read without the mount, is old or new and whole, and the next
# installation completes. CI runs a fixed sample of the points; this runs all of them. A mount
# of an image takes some 10 s here (software emulation): the whole sweep takes long.
# Builds the default preset first unless SWEEP_NO_BUILD is set.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${SWEEP_NO_BUILD:-}" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target mounted_test kvhost search kvsoft kvsecu kvdel >/dev/null
fi
export KV_BIN_DIR="$PWD/build/default/bin" KV_SOURCE_DIR="$PWD" KV_SWEEP_ALL=1
exec "$KV_BIN_DIR/mounted_test" --gtest_filter='*.KilledDuringTheApply' "$@"
