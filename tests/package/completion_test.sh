#!/usr/bin/env bash
# The bash completion of kvhost: each case gives the completions expected (sorted, blank
# separated) and the words of a command line as bash splits it, the last one the word being
# completed.
#   completion_test.sh COMPLETION_FILE
set -u
# shellcheck source=/dev/null
source "$1"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/work/logs/install-1" "$tmp/work/answers" "$tmp/nobin"
touch "$tmp/work/desk.profile" "$tmp/work/answers/kvsecu.answers"
cd "$tmp/work"

passed=0 failed=0
check() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  PATH=$tmp/nobin _kvhost  # the commands offered after `run --`: none but the builtins
  local got
  got=$(for w in "${COMPREPLY[@]}"; do echo "$w"; done | LC_ALL=C sort | tr '\n' ' ')
  got=${got% }
  if [[ $got == "$expected" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: '${*:2}': expected '$expected', got '$got'"
  fi
}

check "--help --version -h install run undo" kvhost ""
check "install" kvhost in
check "--answers --answers-file --check --direct --help --json --log --no-wait --ui" kvhost install --
check "--no-wait" kvhost install desk.profile --n
check "desk.profile" kvhost install d
check "answers logs" kvhost install --answers ""
check "logs" kvhost install --check --log l
check "kvsecu= kvsoft=" kvhost install --answers-file kv
check "answers desk.profile logs" kvhost install --answers-file kvsecu = ""
check "answers desk.profile logs" kvhost install --answers-file kvsecu =
check "answers/kvsecu.answers" kvhost install --answers-file kvsecu = answers/
check "kvsecu=answers" kvhost install --answers-file kvsecu=an
check "logs" kvhost undo l
check "logs/install-1" kvhost undo logs/
check "--force --help" kvhost undo --
check "--force --help -h" kvhost undo logs/install-1 -
check "-- --help --pool-dump --set" kvhost run --
check "" kvhost run --set ""
check "" kvhost run --set QIPIFILEDIR = ""
check "kvsecu kvsoft" kvhost run -- kvs
check "search" kvhost run --pool-dump -- sea
check "desk.profile" kvhost run -- kvdel de
check "" kvhost frobnicate ""

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
