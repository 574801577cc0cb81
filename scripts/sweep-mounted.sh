#!/usr/bin/env bash
# Kills kvhost install (SIGKILL) at every point of its apply on a drive that is a partition of a
# disk image (FAT16 on a raw image, JFS on a qcow2 one) and on a drive over SSH, and cuts the SSH
# connection at every point, one installation per point; after each every file of the drive,
# read without the mount, is old or new and whole, and the next installation completes the
# apply. Each test prints how many points it ran. CI runs a fixed sample of the points; this
# runs all of them, one test after the other (the image tests boot libguestfs's appliance under
# software emulation twice a point, some 10 s each here: the whole sweep takes the better part
# of an hour). Builds the default preset first unless SWEEP_NO_BUILD is set; arguments go to
# the test program (--gtest_filter='*Jfs*' runs one of them).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${SWEEP_NO_BUILD:-}" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target mounted_test kvhost kvhost-cuttable search kvsoft kvsecu kvdel >/dev/null
fi
export KV_BIN_DIR="$PWD/build/default/bin" KV_SOURCE_DIR="$PWD" KV_SWEEP_ALL=1
exec "$KV_BIN_DIR/mounted_test" \
  --gtest_filter='ImageDrive.FatDrive:ImageDrive.JfsDrive:SshDrive.KilledDuringTheApply:SshDrive.LostConnectionDuringTheApply' "$@"
