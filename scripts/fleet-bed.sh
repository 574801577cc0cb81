#!/usr/bin/env bash
# The fleet as it really runs: HOSTS workstations, each a network namespace of its own on one
# bridge with its own sshd (its own host key) and its own drive tree, installed over SSH by the
# example playbook (ansible/examples/install.yml) and the collection from a control namespace.
#
#   scripts/fleet-bed.sh HOSTS [--forks N] [--faults]
#
# It builds the bed, runs the playbook (first a dry run without --faults, which must change no
# byte), lifts the faults, runs it again, checks every workstation's files, removes the bed, and
# prints as its last line one JSON document:
#   {"hosts": N, "forks": F, "first": {"changed", "ok", "failed": [{"host", "why"}], "seconds"},
#    "rerun": {...}, "half_installed": H, "wrong": W, "per_host_ms": X,
#    "cut_short": {"hosts": [...], "completed": [...]}}
# half_installed counts workstations one of whose files, after either run, is neither what it
# was nor what the installation leaves; wrong those whose NET.CFG after the re-run is not what
# their variables ask; per_host_ms is the first run's time by workstation; cut_short names the
# workstations whose apply the first run left under way, and those of them whose re-run reported
# completing it. The exit status is 0 exactly when both are 0 and the re-run failed nowhere.
#
# --faults, during the first run: a tenth of the workstations partitioned (nftables drops all
# their traffic) at random moments, a tenth behind 200 +- 50 ms of delay each way (vde2's
# wirefilter: the kernel here has no netem), the sshd killed on a few while their installation
# runs, kvhost killed on a few in the middle of its apply, and one wrong code. The re-run has
# none of them, and must complete every apply the first run cut short. kvhost is killed at a
# chosen point of its apply, not at a moment caught from outside: those workstations run the
# test build kvhost-cuttable (never part of the product), which ends itself with SIGKILL at the
# point KVHOST_TEST_KILL_AT names; the points are found first on a scratch tree laid and
# installed as the workstations are (fleet-bed-tool.py points).
#
# FLEET_BED_BASELINE=1 also times ansible.builtin.blockinfile on every NET.CFG of the same fleet
# and prints the ratio. FLEET_BED_KEEP=1 keeps the bed's folder (not its namespaces).
# Traffic goes only between the bed's namespaces (addresses of 198.18.0.0/15, the range set
# aside for benchmarks); nothing of it reaches the machine's own network. Runs as root; the
# tools come from scripts/deps.sh (openssh-server, iproute2, nftables, vde2, ansible-core).
set -euo pipefail

usage() { echo "usage: fleet-bed.sh HOSTS [--forks N] [--faults]" >&2; exit 2; }
[ $# -ge 1 ] && [[ $1 =~ ^[0-9]+$ ]] && [ "$1" -ge 1 ] && [ "$1" -le 1000 ] || usage
n=$1
shift
forks=50 faults=
while [ $# -gt 0 ]; do
  case $1 in
    --forks) [ $# -ge 2 ] && [[ $2 =~ ^[0-9]+$ ]] && [ "$2" -ge 1 ] || usage; forks=$2; shift 2 ;;
    --faults) faults=1; shift ;;
    *) usage ;;
  esac
done
src=$(cd "$(dirname "$0")/.." && pwd)
bin=${FLEET_BED_BIN:-$src/build/default/bin}
tool=$src/scripts/fleet-bed-tool.py
python=/usr/bin/python3
[ "$(id -u)" -eq 0 ] || { echo "fleet-bed.sh: network namespaces need root" >&2; exit 2; }
for t in ip nft ansible-playbook ssh-keygen /usr/sbin/sshd "$python" "$bin/kvhost"; do
  command -v "$t" >/dev/null || { echo "fleet-bed.sh: missing $t (scripts/deps.sh, and a build)" >&2; exit 2; }
done
if [ -n "$faults" ]; then
  for t in wirefilter vde_switch; do
    command -v "$t" >/dev/null || { echo "fleet-bed.sh: --faults needs $t (vde2; scripts/deps.sh)" >&2; exit 2; }
  done
  [ -x "$bin/kvhost-cuttable" ] ||
    { echo "fleet-bed.sh: --faults needs the test build $bin/kvhost-cuttable (cmake --build --preset default)" >&2; exit 2; }
fi

p=kvb$$                       # the prefix of every namespace of this bed
bed=$(mktemp -d /tmp/kvbed-XXXXXX)
pids=()                       # every process the bed started
namespaces=()
teardown() {
  set +e
  local sock pid ns
  for sock in "$bed"/home/.ansible/cp/*; do
    [ -S "$sock" ] && ssh -o ControlPath="$sock" -O exit none >/dev/null 2>&1
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null
  done
  for pidfile in "$bed"/vde/*.pid; do
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
  done
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null; done
  if [ -n "${FLEET_BED_KEEP:-}" ]; then echo "fleet-bed.sh: kept $bed" >&2; else rm -rf "$bed"; fi
}
trap teardown EXIT
trap 'exit 130' INT TERM HUP

addr() { echo "198.18.$(($1 / 250)).$(($1 % 250 + 2))"; }  # workstation i, from 1
ctl=198.19.255.254
say() { echo "fleet-bed.sh: $*" >&2; }

# --- the network: a bridge in a namespace of its own, the control machine and each workstation
# on it through a veth pair (or, delayed, through two vde switches and a wirefilter).
netns() { ip netns add "$1"; namespaces+=("$1"); ip -n "$1" link set lo up; }
netns "$p-br"
ip -n "$p-br" link add br0 type bridge
ip -n "$p-br" link set br0 up
plug() {  # plug NS ADDRESS PORT_NAME: NS joins the bridge by a veth pair
  ip -n "$p-br" link add "$3" type veth peer name eth0 netns "$1"
  ip -n "$p-br" link set "$3" master br0 up
  ip -n "$1" addr add "$2/15" dev eth0
  ip -n "$1" link set eth0 up
}
mkdir -p "$bed/vde"
plug_delayed() {  # plug_delayed NS ADDRESS I: through wirefilter, 200 +- 50 ms each way
  local s1=$bed/vde/w$3 s2=$bed/vde/b$3
  ip netns exec "$1" vde_switch -s "$s1" -t eth0 -d --pidfile "$bed/vde/w$3.pid" >/dev/null 2>&1
  ip netns exec "$p-br" vde_switch -s "$s2" -t "d$3" -d --pidfile "$bed/vde/b$3.pid" >/dev/null 2>&1
  wirefilter -v "$s1:$s2" -d 200+50 --daemon --pidfile "$bed/vde/f$3.pid" >/dev/null 2>&1
  ip -n "$p-br" link set "d$3" master br0 up
  ip -n "$1" addr add "$2/15" dev eth0
  ip -n "$1" link set eth0 up
}
netns "$p-c"
plug "$p-c" "$ctl" c0

# Which workstations get which fault (--faults): disjoint tenths, a few, one wrong code.
declare -A fault
if [ -n "$faults" ]; then
  tenth=$(((n + 9) / 10)) few=$(((n + 39) / 40))
  mapfile -t order < <(seq 1 "$n" | shuf --random-source=<(yes))
  k=0
  for _ in $(seq 1 "$tenth"); do fault[${order[k]}]=partition; k=$((k + 1)); done
  for _ in $(seq 1 "$tenth"); do [ $k -lt "$n" ] && fault[${order[k]}]=delay && k=$((k + 1)); done
  for _ in $(seq 1 "$few"); do [ $k -lt "$n" ] && fault[${order[k]}]=kill_sshd && k=$((k + 1)); done
  for _ in $(seq 1 "$few"); do [ $k -lt "$n" ] && fault[${order[k]}]=kill_kvhost && k=$((k + 1)); done
  [ $k -lt "$n" ] && fault[${order[k]}]=wrong_code
fi

# --- the workstations: keys, sshd, drive trees, values.
mkdir -p "$bed/h" "$bed/home" "$bed/ssh" "$bed/inventory/group_vars/workstations"
chmod 700 "$bed/ssh"
ssh-keygen -q -t ed25519 -N '' -f "$bed/ssh/client_key"
data=$bin/../data
template=$bed/template
mkdir -p "$template"
cp -R "$data/demo/c" "$template/c"
cp -R "$data/demo/a" "$template/a"
mkdir -p "$template/c/KOVRAD"
cp "$data/KVRADCTY.DAT" "$data/KVRADFYL.DAT" "$data/KVRIHPLB.HLP" "$template/a/"
countries=("United States and Canada:1" "Germany:49" "France:33" "Italy:39" "Spain:34" "Netherlands:31")
code_of() { local b=$(($1 % 256)); printf '4B1C3E5A7D2F9E%02X%02X' "$b" $((0x90 ^ b)); }
sshd_of=()

# The points of the apply at which the workstations chosen for it have kvhost killed: each one
# at which the apply is under way, those that leave some of its files new and some old first,
# then one before any file is new, then one after all are, and so on round.
declare -A kill_at
kill_hosts=()
for i in $(seq 1 "$n"); do [ "${fault[$i]:-}" = kill_kvhost ] && kill_hosts+=("$i"); done
if [ ${#kill_hosts[@]} -gt 0 ]; then
  "$python" "$tool" points "$src" "$bin" "$template" "$(code_of 1)" "$bed" >"$bed/points.json"
  mapfile -t chosen < <("$python" - "$bed/points.json" "${#kill_hosts[@]}" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
ways = [p for p in doc['points'] if p['under_way']]
mixed = [p for p in ways if 0 < p['new'] < doc['files']]
none = [p for p in ways if p['new'] == 0]
every = [p for p in ways if p['new'] == doc['files']]
rounds = []
while mixed or none or every:
    for group in (mixed, none, every):
        if group:
            rounds.append(group.pop(len(group) // 2))
if not rounds:
    sys.exit('no point of the apply leaves it under way')
for k in range(int(sys.argv[2])):
    print(rounds[k % len(rounds)]['point'])
PY
  )
  mkdir -p "$bed/inventory/host_vars"
  for k in "${!kill_hosts[@]}"; do
    i=${kill_hosts[k]}
    kill_at[$i]=${chosen[k]}
    # The test build for the first run alone: the re-run has the shipped kvhost again.
    echo "kovrad_kvhost: $bin/kvhost-cuttable" >"$bed/inventory/host_vars/$(printf 'w%04d' "$i").yml"
  done
  say "kvhost killed in its apply on $(for i in "${kill_hosts[@]}"; do printf 'w%04d at point %s, ' "$i" "${kill_at[$i]}"; done | sed 's/, $//')"
fi
{
  echo "workstations:"
  echo "  vars:"
  echo "    ansible_user: root"
  echo "    ansible_python_interpreter: $python"
  echo "    ansible_ssh_private_key_file: $bed/ssh/client_key"
  echo "    ansible_ssh_common_args: -o UserKnownHostsFile=$bed/ssh/known_hosts -o StrictHostKeyChecking=yes -o IdentitiesOnly=yes -o BatchMode=yes"
  echo "    kovrad_kvhost: $bin/kvhost"
  echo "    kovrad_variables: {QIPIFILEDIR: 'C:\\KOVRAD', QIPISESSION: A}"
  echo "    kovrad_log_dir: \"$bed/h/{{ inventory_hostname }}/log\""
  echo "    kovrad_root: \"$bed/h/{{ inventory_hostname }}/drives\""
  echo "  hosts:"
} >"$bed/inventory/hosts.yml"
echo "{" >"$bed/want.json"
echo "vault_security_codes:" >"$bed/codes.yml"
for i in $(seq 1 "$n"); do
  h=$(printf 'w%04d' "$i") a=$(addr "$i") d=$bed/h/$(printf 'w%04d' "$i")
  mkdir -p "$d/home" "$d/tmp" "$d/state" "$d/ssh"
  cp -R "$template" "$d/drives"
  ssh-keygen -q -t ed25519 -N '' -f "$d/ssh/host_key"
  echo "$a $(cut -d' ' -f1-2 "$d/ssh/host_key.pub")" >>"$bed/ssh/known_hosts"
  netns "$p-$i"
  if [ "${fault[$i]:-}" = delay ]; then plug_delayed "$p-$i" "$a" "$i"; else plug "$p-$i" "$a" "v$i"; fi
  cat >"$d/ssh/sshd_config" <<CONF
ListenAddress $a:22
HostKey $d/ssh/host_key
PidFile none
AuthorizedKeysFile $bed/ssh/client_key.pub
AllowUsers root
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
MaxStartups 100
SetEnv HOME=$d/home TMPDIR=$d/tmp XDG_STATE_HOME=$d/state${kill_at[$i]:+ KVHOST_TEST_KILL_AT=${kill_at[$i]}}
CONF
  [ -d /run/sshd ] || mkdir -p /run/sshd
  ip netns exec "$p-$i" /usr/sbin/sshd -D -e -f "$d/ssh/sshd_config" 2>>"$d/ssh/sshd.log" &
  pids+=($!)
  sshd_of[i]=$!
  disown $!
  # Every value varies across the fleet.
  c=${countries[$((i % ${#countries[@]}))]}
  net=$([ $((i % 2)) -eq 0 ] && echo LABNET1 || echo SALES01)
  base=$([ $((i % 3)) -eq 0 ] && echo Others || echo "OS/2 Ethernet bridged")
  comp=$([ $((i % 2)) -eq 1 ] && echo true || echo false)
  mask=$([ $((i % 4)) -eq 1 ] && echo false || echo true)
  {
    echo "    $h:"
    echo "      ansible_host: $a"
    echo "      kovrad_network_name: $net"
    echo "      kovrad_workstation_name: WS$(printf '%05d' "$i")"
    echo "      kovrad_country: ${c%:*}"
    echo "      kovrad_compression: $comp"
    echo "      kovrad_base_type: $base"
    echo "      kovrad_data_masking: $mask"
    [ $((i % 2)) -eq 0 ] && echo "      kovrad_laa: 40000000$(printf '%04x' "$i")"
  } >>"$bed/inventory/hosts.yml"
  echo "  \"$h\": \"$(code_of "$i")\"" >>"$bed/codes.yml"
  want=("Link Driver $([ "$base" = Others ] && echo KVRAD || echo KVRADETH)" "network_id $net"
        "station_name WS$(printf '%05d' "$i")" "encoded_name $(code_of "$i")"
        "compression $([ "$comp" = true ] && echo yes || echo no)"
        "data_masking $([ "$mask" = true ] && echo encr || echo auth)"
        "mobility $([ "$base" = Others ] && echo Off || echo Low_Sensitivity)" "country_code ${c#*:} *")
  [ $((i % 2)) -eq 0 ] && want+=("node address 40000000$(printf '%04X' "$i")")
  printf '  "%s": [' "$h" >>"$bed/want.json"
  for w in "${want[@]}"; do printf '"%s", ' "$w"; done | sed 's/, $//' >>"$bed/want.json"
  [ "$i" -lt "$n" ] && echo "]," >>"$bed/want.json" || echo "]" >>"$bed/want.json"
done
echo "}" >>"$bed/want.json"

# The codes in the vault, as the example keeps them; a wrong one for the first run (--faults).
echo "fleet-bed-$$-$RANDOM" >"$bed/vault-pass"
vault() {  # vault [HOST]: every code, HOST's with its last digit changed
  local text
  text=$(cat "$bed/codes.yml")
  if [ -n "${1:-}" ]; then
    text=$(awk -v h="\"$1\":" '$1 == h { c = substr($2, 2, 18); l = substr(c, 18, 1); l = (l == "0") ? "1" : "0";
           $2 = "\"" substr(c, 1, 17) l "\""; $0 = "  " $0 } { print }' <<<"$text")
  fi
  printf '%s\n' "$text" | ansible-vault encrypt --vault-password-file "$bed/vault-pass" \
    --output "$bed/inventory/group_vars/workstations/vault.yml" - >/dev/null 2>&1
}
wrong_host=
for i in "${!fault[@]}"; do [ "${fault[$i]}" = wrong_code ] && wrong_host=$(printf 'w%04d' "$i"); done
vault "$wrong_host"

# Every sshd answers before the first run (bounded: 10 s).
for _ in $(seq 1 200); do
  up=0
  for i in $(seq 1 "$n"); do
    ip netns exec "$p-c" bash -c "exec 3<>/dev/tcp/$(addr "$i")/22" 2>/dev/null && up=$((up + 1)) || break
  done
  [ "$up" -eq "$n" ] && break
  sleep 0.05
done
say "$n workstations in namespaces $p-*, $up answering; forks $forks${faults:+, with faults}"

# --- the runs, from the control namespace.
export HOME=$bed/home ANSIBLE_CONFIG=$src/ansible/examples/ansible.cfg ANSIBLE_NOCOLOR=1
export ANSIBLE_FORKS=$forks ANSIBLE_TIMEOUT=10 ANSIBLE_LOCAL_TEMP=$bed/home/.ansible/tmp
# A lost connection is noticed within 10 s (the example keeps 30 s between keep-alives).
export ANSIBLE_SSH_ARGS="-o ControlMaster=auto -o ControlPersist=300s -o ServerAliveInterval=5 -o ServerAliveCountMax=2"
playbook() {  # playbook NAME [options...]: one run; its figures in $bed/NAME.run
  local name=$1 t0 t1 status=0
  shift
  t0=$(date +%s.%N)
  ip netns exec "$p-c" ansible-playbook -i "$bed/inventory" --vault-password-file "$bed/vault-pass" \
    -e kovrad_report="$bed/$name.report.json" -e kovrad_serial=100% -e kovrad_max_fail_percentage=100 \
    "$@" "$src/ansible/examples/install.yml" >"$bed/$name.out" 2>&1 || status=$?
  t1=$(date +%s.%N)
  "$python" "$tool" run "$bed/$name.report.json" "$(echo "$t1 - $t0" | bc)" >"$bed/$name.run"
  say "$name: ansible-playbook ended with $status: $(cat "$bed/$name.run" | cut -c1-200)"
}
"$python" "$tool" snapshot "$bed" "$bed/initial.json"
if [ -z "$faults" ]; then
  playbook check --check
  "$python" "$tool" snapshot "$bed" "$bed/checked.json"
  # No byte anywhere: the trees as they were, and no log folder either.
  if cmp -s "$bed/initial.json" "$bed/checked.json" && ! ls -d "$bed"/h/*/log >/dev/null 2>&1; then
    say "check mode: no byte changed on any workstation, no log folder left"
  else
    say "check mode: FAILED: the dry run changed the workstations"
  fi
fi

if [ -n "$faults" ]; then
  {
    for i in $(seq 1 "$n"); do
      h=$(printf 'w%04d' "$i")
      echo "ns $h $p-$i"
      echo "sshd $h ${sshd_of[i]}"
      case ${fault[$i]:-} in partition | kill_sshd) echo "${fault[$i]} $h" ;; esac
    done
  } >"$bed/plan.txt"
  # The partitions fall within the first run's expected span (a second a batch of forks).
  "$python" - "$bed/plan.txt" "$bed/plan.json" "$$" "$((1 + n / forks))" <<'PY'
import json, sys
plan = {'seed': int(sys.argv[3]), 'window': float(sys.argv[4]), 'ns': {}, 'sshd': {}, 'partition': [], 'kill_sshd': []}
for line in open(sys.argv[1]):
    what, host, *value = line.split()
    if what == 'ns':
        plan['ns'][host] = value[0]
    elif what == 'sshd':
        plan['sshd'][host] = int(value[0])
    else:
        plan[what].append(host)
json.dump(plan, open(sys.argv[2], 'w'))
PY
  # The faults last while the first run may (bounded: 10 minutes), and stop by themselves.
  "$python" "$tool" faults "$bed" "$bed/plan.json" "$((30 + n / 2))" >"$bed/faults.out" 2>&1 &
  fault_pid=$!
  pids+=("$fault_pid")
  playbook first
  kill "$fault_pid" 2>/dev/null || true
  wait "$fault_pid" 2>/dev/null || true
  sed 's/^/fleet-bed.sh: /' "$bed/faults.out" >&2
else
  playbook first
fi
"$python" "$tool" snapshot "$bed" "$bed/first.json"
"$python" "$tool" records "$bed" "$bed/first.records.json"

# --- the faults lifted: partitions dropped, killed sshds started again, the right codes.
if [ -n "$faults" ]; then
  for i in "${!fault[@]}"; do
    case ${fault[$i]} in
      partition) ip netns exec "$p-$i" nft delete table inet kvbed 2>/dev/null || true ;;
      kill_sshd)
        ip netns exec "$p-$i" /usr/sbin/sshd -D -e -f "$bed/h/$(printf 'w%04d' "$i")/ssh/sshd_config" \
          2>>"$bed/h/$(printf 'w%04d' "$i")/ssh/sshd.log" &
        pids+=($!) ;;
    esac
  done
  vault
  rm -rf "$bed/inventory/host_vars"
  # The connections Ansible kept to the workstations that went away are of no use now.
  for sock in "$bed"/home/.ansible/cp/*; do
    [ -S "$sock" ] && ssh -o ControlPath="$sock" -O exit none >/dev/null 2>&1 || true
  done
  sleep 0.5
fi
playbook rerun
"$python" "$tool" snapshot "$bed" "$bed/final.json"

# --- every workstation's files.
"$python" "$tool" check "$bed" "$bed/want.json" "$bed/initial.json" "$bed/first.json" "$bed/final.json" >"$bed/check.json"
say "check: $(cut -c1-300 "$bed/check.json")"
half=$("$python" -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["half_installed"]))' "$bed/check.json")
wrong=$("$python" -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["wrong"]))' "$bed/check.json")
left=$(cat "$bed"/h/*/log/manifest 2>/dev/null | grep -c $'^state\tpending' || true)
[ "$left" -eq 0 ] || say "check: $left applies still cut short after the re-run"

if [ -n "${FLEET_BED_BASELINE:-}" ]; then
  # The same fleet editing each NET.CFG with ansible.builtin.blockinfile, trees laid anew.
  for d in "$bed"/h/*/; do rm -rf "$d/drives" && cp -R "$template" "$d/drives"; done
  cat >"$bed/blockinfile.yml" <<'YML'
- name: The adapter section by blockinfile
  hosts: workstations
  gather_facts: false
  tasks:
    - name: Write the adapter section into NET.CFG
      ansible.builtin.blockinfile:
        path: "{{ kovrad_root }}/c/NETWARE/NET.CFG"
        insertbefore: BOF
        block: |
          Link Driver KVRADETH
           network_id      {{ kovrad_network_name }}
           station_name    {{ kovrad_workstation_name }}
YML
  t0=$(date +%s.%N)
  ip netns exec "$p-c" ansible-playbook -i "$bed/inventory" --vault-password-file "$bed/vault-pass" \
    "$bed/blockinfile.yml" >"$bed/blockinfile.out" 2>&1 || say "blockinfile: ansible-playbook failed"
  t1=$(date +%s.%N)
  first=$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["seconds"])' "$bed/first.run")
  say "blockinfile: $(echo "$t1 - $t0" | bc | cut -c1-6) s for $n workstations; the collection $first s:" \
      "$(echo "scale=2; $first / ($t1 - $t0)" | bc)x"
fi

"$python" - "$bed/first.report.json" "$bed/rerun.report.json" <<'PY' >&2
import json, sys
first, rerun = (dict((r['host'], r) for r in json.load(open(p))) for p in sys.argv[1:3])
failed = set(h for h, r in first.items() if r['failed'])
changed = set(h for h, r in rerun.items() if r['changed'])
done = set(h for h in failed if not rerun[h]['failed'])
print('fleet-bed.sh: re-run: %d of the %d workstations that failed first completed, %d changed, '
      'none of them outside those: %s' % (len(done), len(failed), len(changed), 'yes' if changed <= failed else 'NO'))
PY
# The applies the first run cut short, and those the re-run reported completing.
cut_short=$("$python" - "$bed/first.records.json" "$bed/rerun.report.json" "$bed" <<'PY'
import json, os, sys
first = json.load(open(sys.argv[1]))
rows = dict((r['host'], r) for r in json.load(open(sys.argv[2])))
cut = sorted(h for h, under_way in first.items() if under_way)
log = lambda h: os.path.realpath(os.path.join(sys.argv[3], 'h', h, 'log'))
done = sorted(h for h in cut if log(h) in [os.path.realpath(p) for p in rows[h].get('cut_short') or []])
print(json.dumps({'hosts': cut, 'completed': done}))
PY
)
say "cut short by the first run: $cut_short"
rerun_failed=$("$python" -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["failed"]))' "$bed/rerun.run")
first_s=$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["seconds"])' "$bed/first.run")
per_host=$(echo "scale=1; $first_s * 1000 / $n" | bc)
printf '{"hosts": %d, "forks": %d, "first": %s, "rerun": %s, "half_installed": %d, "wrong": %d, "per_host_ms": %s, "cut_short": %s}\n' \
  "$n" "$forks" "$(cat "$bed/first.run")" "$(cat "$bed/rerun.run")" "$half" "$wrong" "$per_host" "$cut_short" >"$bed/result.json"
status=0
[ "$half" -eq 0 ] && [ "$wrong" -eq 0 ] && [ "$rerun_failed" -eq 0 ] || status=1
result=$(cat "$bed/result.json")
teardown
trap - EXIT
echo "$result"
exit "$status"
