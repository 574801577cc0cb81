#!/usr/bin/env bash
# Kills kvhost install (SIGKILL) at every point of its apply in turn, one installation per
# point, and checks each time that every file of the tree is old or new and whole and that the
# next installation completes; then kvhost undo at every point of its own, and that a second
# undo completes. CI runs a fixed sample of the points; this runs all of them.
# Builds the default preset first unless SWEEP_NO_BUILD is set.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${SWEEP_NO_BUILD:-}" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target allornothing_test kvhost kvhost-cuttable search kvsoft kvsecu kvdel >/dev/null
fi
export KV_BIN_DIR="$PWD/build/default/bin" KV_SOURCE_DIR="$PWD" KV_SWEEP_ALL=1
exec "$KV_BIN_DIR/allornothing_test" --gtest_filter='KilledDuringTheApply.*:KilledDuringTheUndo.*' "$@"
