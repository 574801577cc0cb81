#!/usr/bin/env bash
# The fleet bed's fixed part: 10 workstations with every kind of fault, then 10 without (the
# dry run changes no byte, the second run changes nothing); each run's last line is its JSON.
# With faults, the apply kvhost was killed in is completed by the re-run, which says so.
#   fleet_bed_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$1 bin=$2
. "$(dirname "$0")/ansible_python.sh"
if [ "$(id -u)" -ne 0 ]; then echo "SKIP: the fleet bed makes network namespaces: root only"; exit 77; fi
for t in ip nft sshd wirefilter vde_switch bc; do
  command -v "$t" >/dev/null || [ -x "/usr/sbin/$t" ] ||
    { echo "SKIP: the fleet bed needs $t (scripts/deps.sh installs it)"; exit 77; }
done
if ! ip netns add "kvbt$$" 2>/dev/null; then echo "SKIP: network namespaces cannot be made here"; exit 77; fi
ip netns del "kvbt$$"
failed=0
export FLEET_BED_BIN=$bin
for args in "10 --forks 10 --faults" "10 --forks 10"; do
  status=0
  out=$(bash "$src/scripts/fleet-bed.sh" $args 2>&1) || status=$?
  echo "$out" | tail -n 12
  json=$(echo "$out" | tail -n 1)
  "$ansible_python" - "$json" "$args" <<'PY' || failed=1
import json, sys
doc = json.loads(sys.argv[1])
faults = '--faults' in sys.argv[2]
problems = []
if doc['half_installed'] or doc['wrong'] or doc['rerun']['failed']:
    problems.append('half installed %d, wrong %d, re-run failed %s' % (doc['half_installed'], doc['wrong'], doc['rerun']['failed']))
if faults:
    whys = ' '.join(f['why'] for f in doc['first']['failed'])
    for what in ('wrong code', 'interrupted', 'kvhost was ended by SIGKILL'):
        if what not in whys:
            problems.append('the first run names no failure "%s": %s' % (what, whys))
    # kvhost killed in the middle of its apply: the re-run completes exactly that apply.
    cut = doc['cut_short']
    if not cut['hosts'] or cut['completed'] != cut['hosts']:
        problems.append('applies cut short %s, completed by the re-run %s' % (cut['hosts'], cut['completed']))
elif doc['first']['failed'] or doc['rerun']['changed'] != 0 or doc['first']['changed'] != doc['hosts']:
    problems.append('without faults: first %s, re-run %s' % (doc['first'], doc['rerun']))
for p in problems:
    print('FAIL: %s: %s' % (sys.argv[2], p))
sys.exit(1 if problems else 0)
PY
  [ "$status" -eq 0 ] || { echo "FAIL: fleet-bed.sh $args ended with $status"; failed=1; }
  if [ -z "${args##*--faults*}" ]; then :; else
    grep -q 'check mode: no byte changed' <<<"$out" || { echo "FAIL: the dry run changed the workstations"; failed=1; }
  fi
done
[ "$failed" -eq 0 ] && echo "fleet bed: 10 workstations through faults and without: whole or unchanged, re-run completes, dry run changes nothing"
exit "$failed"
