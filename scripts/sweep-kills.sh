#!/usr/bin/env bash
# The kill sweep: an unattended installation once per call, the program that makes the call
# killed with SIGKILL as it makes it (strace -e inject=SYSCALL:signal=KILL:when=N), then the
# next installation on the folder the kill left.
#
# After each kill: NET.CFG is there and whole, NET.KVR is never lost when it existed, no file
# the installation never makes is left, nothing outlived the host; the next installation
# completes with the installed NET.CFG, without a sanitizer report, and leaves no session
# folder. The table and the reproduction commands are as in scripts/sweep-faults.sh.
#
#   scripts/sweep-kills.sh                       every point
#   scripts/sweep-kills.sh --sample 20           20 points spread over the whole range
#   scripts/sweep-kills.sh --no-links            on a file system without hard links
#   scripts/sweep-kills.sh --point kvsecu:rename:1         one run, kept for inspection
set -euo pipefail
# shellcheck disable=SC2034 # used by sweep-common.sh
sweep_script=$0
sweep_top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/sweep-common.sh
source "$sweep_top/scripts/sweep-common.sh"
sweep_main kills "$@"
