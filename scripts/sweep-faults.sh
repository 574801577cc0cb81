#!/usr/bin/env bash
# The fault sweep: an unattended installation once per (call, error), with exactly that one
# call of one program failing with that error (strace -e inject=SYSCALL:error=ERR:when=N).
#
# After each run: NET.CFG is there and whole (one of its versions, never partial, never
# missing); NET.KVR is never lost when it existed, and it is whole; a status of 0 means the
# folder is the one a completed installation leaves (a failure reported as success is a fault);
# no file the installation never makes is left; no sanitizer report (with the asan build,
# --build build/asan); nothing crashed, hung or outlived the host; the runtime folder keeps no
# session folder. The table at the end counts the runs by program and syscall; each broken run
# is named with the command that reproduces it. --help lists the options.
#
#   scripts/sweep-faults.sh                      every point (--jobs N runs N at a time)
#   scripts/sweep-faults.sh --sample 40          40 points spread over the whole range
#   scripts/sweep-faults.sh --no-links           on a file system without hard links
#   scripts/sweep-faults.sh --point kvsecu:rename:1:EIO    one run, kept for inspection
set -euo pipefail
# shellcheck disable=SC2034 # used by sweep-common.sh
sweep_script=$0
sweep_top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/sweep-common.sh
source "$sweep_top/scripts/sweep-common.sh"
sweep_main faults "$@"
