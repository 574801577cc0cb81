#!/usr/bin/env bash
# A fleet of 10 workstations installed with ansible-playbook and the example playbook
# (ansible/examples/install.yml), each host of the inventory this machine (local connection)
# with a drive tree of its own laid from the demo, the security codes in Ansible Vault:
#   1. check mode: every host reports changed, no file of any tree changes;
#   2. apply: every host changed, each NET.CFG right for its own values;
#   3. apply again, in batches: changed=0 on every host;
#   4. one host with a wrong code, every other host with a new value: that host fails with the
#      dialog's message and the parameter at fault, its tree as it was; the nine others complete;
#   5. a re-run of two hosts with --limit, the failed one first in a batch of its own: the run
#      ends after it, and the report is written all the same, naming it and the other not run;
#   and the security codes appear in no output of ansible-playbook -vvv and in no file left
#   anywhere (trees, log folders, temporary folders) other than NET.CFG and NET.KVR.
#
#   fleet_test.sh SOURCE_DIR BIN_DIR [STUB]
# With STUB (tests/ansible/stub_kvhost.py) the same runs go through Ansible against the stub,
# which writes no NET.CFG: what the trees hold is then not looked at.
# With FLEET_SSH=1, 5 workstations reached over SSH, as a fleet is: an sshd of the test's own on
# 127.0.0.1 and a free port, with a host key and a client key made for the run, the client
# checking the host key; the sshd is stopped by its pid at the end.
# Exits 77 (skipped) without ansible-playbook (scripts/deps.sh installs ansible-core as root),
# or when kvhost install --help does not list --json (the host's JSON document has not landed).
# KEEP=1 keeps the work folder (trees, inventory, outputs) and names it.
set -euo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with $?"' ERR
src=$1 bin=$2 stub=${3:-}

. "$(dirname "$0")/ansible_python.sh"
kvhost=${stub:-$bin/kvhost}
# (Each output is read whole before grep -q looks at it: under pipefail, a writer that grep -q
# leaves behind dies of SIGPIPE and fails the pipeline.)
if [ -z "$stub" ] && ! grep -q -- '--json' <<<"$("$kvhost" install --help 2>/dev/null)"; then
  echo "SKIP: '$kvhost install --help' does not list --json: the fleet test runs once kvhost has it"
  exit 77
fi
# The modules run under the interpreter of ansible-playbook, as on a Debian target.
python=$ansible_python

work=$(mktemp -d)
sshd_pid=
cleanup() {
  # The connections Ansible keeps open (ControlPersist) end first, then the sshd.
  local sock
  for sock in "$work"/home/.ansible/cp/*; do
    [ -S "$sock" ] && ssh -o ControlPath="$sock" -O exit none >/dev/null 2>&1 || true
  done
  if [ -n "$sshd_pid" ]; then kill "$sshd_pid" 2>/dev/null || true; fi
  if [ -n "${KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# Everything Ansible, kvhost and the module write lands in $work, where the codes are looked for.
mkdir -p "$work/home" "$work/tmp" "$work/inventory/group_vars/workstations" "$work/stub-state"
export HOME=$work/home TMPDIR=$work/tmp
export ANSIBLE_CONFIG=$src/ansible/examples/ansible.cfg ANSIBLE_NOCOLOR=1 ANSIBLE_FORKS=10
export ANSIBLE_LOCAL_TEMP=$work/home/.ansible/tmp ANSIBLE_REMOTE_TMP=$work/home/.ansible/tmp
export STUB_KVHOST_STATE=$work/stub-state
unset STUB_KVHOST_SCENARIO STUB_KVHOST_RECORD

# The sshd of the test's own: its host key, the client key it takes, nothing else. The remote
# sessions get the test's folders (SetEnv), as the local ones inherit them.
if [ -n "${FLEET_SSH:-}" ]; then
  sshd=$(command -v sshd || echo /usr/sbin/sshd)
  if [ ! -x "$sshd" ] || ! command -v ssh-keygen >/dev/null; then
    echo "SKIP: FLEET_SSH needs sshd and ssh-keygen (openssh-server, openssh-client; scripts/deps.sh installs them)"
    exit 77
  fi
  mkdir -p "$work/ssh" && chmod 700 "$work/ssh"
  ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/client_key"
  cp "$work/ssh/client_key.pub" "$work/ssh/authorized_keys"
  port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  echo "[127.0.0.1]:$port $(cut -d' ' -f1-2 "$work/ssh/host_key.pub")" >"$work/ssh/known_hosts"
  cat >"$work/ssh/sshd_config" <<CONF
ListenAddress 127.0.0.1:$port
HostKey $work/ssh/host_key
PidFile $work/ssh/sshd.pid
AuthorizedKeysFile $work/ssh/authorized_keys
AllowUsers $(id -un)
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
SetEnv HOME=$work/home TMPDIR=$work/tmp
CONF
  [ -d /run/sshd ] || mkdir -p /run/sshd  # the privilege separation folder sshd wants as root
  "$sshd" -D -e -f "$work/ssh/sshd_config" 2>"$work/ssh/sshd.log" &
  sshd_pid=$!
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
  done
fi

# The hosts and their values: every value varies across the fleet.
n=10
[ -n "${FLEET_SSH:-}" ] && n=5
countries=("United States and Canada" Germany France Italy Spain Netherlands Belgium Switzerland Austria "United Kingdom")
country_codes=(1 49 33 39 34 31 32 41 43 44)
mobilities=("" Disabled "Low sensitivity" "High sensitivity")
declare -A code
for i in $(seq 1 $n); do
  h=$(printf 'h%02d' "$i")
  # Valid codes: the checksum's last step is an XOR with the eighth byte, so a code with another
  # eighth byte b keeps its checksum valid as 0x90 XOR b (the sample code 4B1C3E5A7D2F9E0191).
  b=$((0x10 + i))
  code[$h]=$(printf '4B1C3E5A7D2F9E%02X%02X' "$b" $((0x90 ^ b)))
done
# The wrong code: a valid one with its last digit changed, which fails the checksum. The stub
# knows no checksum: it is told which code is wrong by the code's SHA-256.
wrong=$(printf 'h%02d' $((n == 5 ? 3 : 5)))
after_wrong=$(printf 'h%02d' $((10#${wrong#h} + 1)))
wrong_code=${code[$wrong]:0:17}$(printf '%X' $(((0x${code[$wrong]:17:1} + 1) % 16)))
wrong_text="Workstation Security Code is incorrect. Please check and try again."
STUB_KVHOST_WRONG=$(printf '%s' "$wrong_code" | sha256sum | cut -d' ' -f1)
export STUB_KVHOST_WRONG

base_of() { [ $(($1 % 3)) -eq 0 ] && echo Others || echo "OS/2 Ethernet bridged"; }
mobility_of() { echo "${mobilities[$(($1 % 4))]}"; }  # "": the module's default for the base type

{
  echo "workstations:"
  echo "  vars:"
  if [ -n "${FLEET_SSH:-}" ]; then
    echo "    ansible_host: 127.0.0.1"
    echo "    ansible_port: $port"
    echo "    ansible_user: $(id -un)"
    echo "    ansible_ssh_private_key_file: $work/ssh/client_key"
    echo "    ansible_ssh_common_args: -o UserKnownHostsFile=$work/ssh/known_hosts -o StrictHostKeyChecking=yes -o IdentitiesOnly=yes -o BatchMode=yes"
  else
    echo "    ansible_connection: local"
  fi
  echo "    ansible_python_interpreter: $python"
  echo "    kovrad_kvhost: $kvhost"
  echo "    kovrad_variables: {QIPIFILEDIR: 'C:\\KOVRAD', QIPISESSION: A}"
  echo "    kovrad_log_dir: \"$work/hosts/{{ inventory_hostname }}/log\""
  echo "  hosts:"
  for i in $(seq 1 $n); do
    h=$(printf 'h%02d' "$i")
    echo "    $h:"
    echo "      kovrad_root: $work/hosts/$h/drives"
    echo "      kovrad_network_name: $([ $((i % 2)) -eq 0 ] && echo LABNET1 || echo SALES01)"
    echo "      kovrad_workstation_name: DESK00$(printf '%02d' "$i")"
    echo "      kovrad_country: ${countries[$((i - 1))]}"
    echo "      kovrad_compression: $([ $((i % 2)) -eq 1 ] && echo true || echo false)"
    echo "      kovrad_base_type: $(base_of "$i")"
    [ -n "$(mobility_of "$i")" ] && echo "      kovrad_mobility: $(mobility_of "$i")"
    [ $((i % 2)) -eq 0 ] && echo "      kovrad_laa: 40000000ab$(printf '%02x' "$i")"
    echo "      kovrad_data_masking: $([ $((i % 4)) -eq 1 ] && echo false || echo true)"
  done
} >"$work/inventory/hosts.yml"

# The codes go into the vault through a pipe, as the example's script puts them there.
echo "fleet-test-$$-$RANDOM" >"$work/vault-pass"
vault() {  # vault [HOST CODE]: every host's code, HOST's replaced by CODE
  for i in $(seq 1 $n); do
    h=$(printf 'h%02d' "$i")
    if [ "$h" = "${1:-}" ]; then echo "$h $2"; else echo "$h ${code[$h]}"; fi
  done | "$src/ansible/examples/vault-codes.sh" "$work/inventory/group_vars/workstations/vault.yml" \
           --vault-password-file "$work/vault-pass" 2>/dev/null
}
vault

# The drive trees, as kvhost lays the demo's: C: from the demo tree with an empty C:\KOVRAD,
# A:, the installation source, from the demo tree (the installation's temporary files) with the
# reference files and the help library; then the temporary files laid from A: into
# C:\INSTTEMP.KVR, as the demo's lay lines do before its first exit (the module's profile has
# none: a workstation's tree comes with them), for kvdel to remove at the first installation.
data=$bin/../data
for i in $(seq 1 $n); do
  d=$work/hosts/$(printf 'h%02d' "$i")/drives
  mkdir -p "$d"
  cp -R "$data/demo/c" "$d/c"
  cp -R "$data/demo/a" "$d/a"
  mkdir -p "$d/c/KOVRAD" "$d/c/INSTTEMP.KVR"
  cp "$data/KVRADCTY.DAT" "$data/KVRADFYL.DAT" "$data/KVRIHPLB.HLP" "$d/a/"
  for f in KVRIHPLB.HLP KVRINST.CAT KVRUNPK.TMP KVRDEL.LST; do cp "$d/a/$f" "$d/c/INSTTEMP.KVR/"; done
done

snapshot() {  # every file and folder of the trees: name, mode, size and content
  (cd "$work/hosts" && find . -path '*/log' -prune -o -printf '%p %m %s\n' | sort &&
    find . -path '*/log' -prune -o -type f -print0 | sort -z | xargs -0 sha256sum)
}

# playbook NAME [ansible-playbook options...]: a run of the example playbook at -vvv; its
# output in $work/NAME.out, its status in $status, its report in $work/NAME.json.
playbook() {
  local name=$1
  shift
  local t0=$SECONDS
  status=0
  ansible-playbook -vvv -i "$work/inventory" --vault-password-file "$work/vault-pass" \
    -e kovrad_report="$work/$name.json" -e kovrad_serial=10 -e kovrad_max_fail_percentage=20 \
    "$@" "$src/ansible/examples/install.yml" >"$work/$name.out" 2>&1 || status=$?
  echo "$name: ansible-playbook ended with $status after $((SECONDS - t0)) s"
}

# recap HOST: the host's line of the play recap, "ok=2 changed=1 unreachable=0 failed=0 ...".
recap() {
  sed -n '/^PLAY RECAP/,$p' "$out" | awk -v h="$1" '$1 == h { $1 = ""; $2 = ""; print substr($0, 3) }'
}
count() {  # count HOST KEY: a number of the host's recap line
  recap "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"
}
report() {  # report HOST KEY: a field of the host's entry in the run's report
  "$python" -c 'import json, sys
for row in json.load(open(sys.argv[1])):
    if row["host"] == sys.argv[2]:
        print(row[sys.argv[3]])' "$work/$name.json" "$1" "$2"
}
expect_recap() {  # expect_recap HOST CHANGED FAILED
  local h=$1 got
  got="changed=$(count "$h" changed) failed=$(count "$h" failed)"
  [ "$got" = "changed=$2 failed=$3" ] || fail "$name: $h: the recap says '$(recap "$h")', expected changed=$2 failed=$3"
}

# netcfg HOST [COMPRESSION]: the host's NET.CFG holds the adapter section of its own values
# (compression as given, when given). Blanks are squeezed and CR LF read as LF.
netcfg() {
  local h=$1 i=${1#h} file got want m
  i=$((10#$i))
  file=$work/hosts/$h/drives/c/NETWARE/NET.CFG
  [ -f "$file" ] || { fail "$name: $h: no NET.CFG"; return; }
  got=$(tr -d '\r' <"$file" | tr -s ' \t' ' ' | sed 's/^ //')
  m=$(mobility_of "$i")
  [ -z "$m" ] && { [ "$(base_of "$i")" = Others ] && m=Disabled || m="Low sensitivity"; }
  want=("$([ "$(base_of "$i")" = Others ] && echo 'Link Driver KVRAD' || echo 'Link Driver KVRADETH')"
        "network_id $([ $((i % 2)) -eq 0 ] && echo LABNET1 || echo SALES01)"
        "station_name DESK00$(printf '%02d' "$i")"
        "encoded_name ${code[$h]}"
        "compression ${2:-$([ $((i % 2)) -eq 1 ] && echo yes || echo no)}"
        "data_masking $([ $((i % 4)) -eq 1 ] && echo auth || echo encr)"
        "mobility $(echo "$m" | sed 's/Disabled/Off/; s/ sensitivity/_Sensitivity/')")
  [ $((i % 2)) -eq 0 ] && want+=("node address 40000000AB$(printf '%02X' "$i")")
  local line
  for line in "${want[@]}"; do
    grep -qxF "$line" <<<"$got" || fail "$name: $h: NET.CFG lacks '$line'"
  done
  grep -q "^country_code ${country_codes[$((i - 1))]} " <<<"$got" ||
    fail "$name: $h: NET.CFG's country is not ${countries[$((i - 1))]}: $(grep country_code <<<"$got")"
  [ $((i % 2)) -eq 1 ] && grep -q '^node address' <<<"$got" && fail "$name: $h: NET.CFG has an LAA it was not given"
  [ "$(grep -c '^Link Driver' <<<"$got")" -eq 1 ] || fail "$name: $h: NET.CFG has not one adapter section"
}

hosts=$(seq -f 'h%02g' 1 $n)

# 1. Check mode: every host would change, nothing does.
before=$(snapshot)
name=check out=$work/check.out
playbook check --check --diff
[ "$status" -eq 0 ] || fail "check: ansible-playbook ended with $status"
for h in $hosts; do
  expect_recap "$h" 1 0
  [ "$(report "$h" status)" = completed ] || fail "check: $h: $(report "$h" message)"
done
[ "$(snapshot)" = "$before" ] || fail "check: files of the trees changed: $(diff <(echo "$before") <(snapshot) | head -n 5)"
# A dry run leaves no trace: no log folder either.
for h in $hosts; do [ ! -e "$work/hosts/$h/log" ] || fail "check: $h: the dry run left its log folder"; done
if [ -z "$stub" ] && [ "$(grep -c 'Link Driver KVRAD' "$out")" -lt $n ]; then
  fail "check: the diff of each host's NET.CFG is not in the output"
fi

# 2. Apply: every host changed, each NET.CFG right.
name=apply out=$work/apply.out
playbook apply
[ "$status" -eq 0 ] || fail "apply: ansible-playbook ended with $status"
for h in $hosts; do
  expect_recap "$h" 1 0
  if [ -z "$stub" ]; then
    netcfg "$h"
    # The originals kept for undo, by OS/2 name, the user's alone: they may hold a code.
    kept=$work/hosts/$h/log/before
    [ "$(stat -c %a "$kept" "$kept/C/NETWARE" "$kept/C/NETWARE/NET.CFG" 2>&1 | tr '\n' ' ')" = "700 700 600 " ] ||
      fail "apply: $h: before/ is not private: $(stat -c '%a %n' "$kept" "$kept/C/NETWARE" "$kept/C/NETWARE/NET.CFG" 2>&1 | tr '\n' ' ')"
  fi
done

# 3. Apply again, in batches of 1, 4 and 5: nothing changes anywhere.
before=$(snapshot)
name=again out=$work/again.out
playbook again -e "{\"kovrad_serial\": [1, $((n == 5 ? 2 : 4)), \"50%\"]}"
[ "$status" -eq 0 ] || fail "again: ansible-playbook ended with $status"
for h in $hosts; do expect_recap "$h" 0 0; done
[ "$(grep -c '^PLAY \[Install' "$out")" -eq 3 ] || fail "again: the hosts did not run in 3 batches"
[ "$(snapshot)" = "$before" ] || fail "again: a second run changed files of the trees"

# 4. One wrong code, and compression on for every host: that host fails, its tree as it was.
vault "$wrong" "$wrong_code"
before=$(cd "$work/hosts/$wrong" && find drives -type f -print0 | sort -z | xargs -0 sha256sum)
name=wrong out=$work/wrong.out
playbook wrong -e kovrad_compression=true
[ "$status" -eq 2 ] || fail "wrong: ansible-playbook ended with $status, not 2 (a host failed)"
for h in $hosts; do
  if [ "$h" = "$wrong" ]; then
    expect_recap "$h" 0 1
    [ "$(report "$h" status)" = failed ] || fail "wrong: $h: the report says $(report "$h" status)"
    [ "$(report "$h" answers_field)" = security_code ] ||
      fail "wrong: $h: the parameter at fault is '$(report "$h" answers_field)', not security_code"
    grep -qF "$wrong_text" <<<"$(report "$h" message)" || fail "wrong: $h: the message is '$(report "$h" message)'"
    grep -qF "\"msg\": \"$wrong_text (parameter security_code)\"" \
      <<<"$(sed -n "/^fatal: \[$h\]: FAILED! => {/,/^}/p" "$out")" ||
      fail "wrong: the output does not show $h failing with the message and the parameter"
    [ "$(cd "$work/hosts/$wrong" && find drives -type f -print0 | sort -z | xargs -0 sha256sum)" = "$before" ] ||
      fail "wrong: the failed installation changed files of $h's tree"
  else
    # The hosts that had compression on already have nothing to change.
    expect_recap "$h" $((10#${h#h} % 2 == 1 ? 0 : 1)) 0
    [ "$(report "$h" status)" = completed ] || fail "wrong: $h: $(report "$h" message)"
    if [ -z "$stub" ]; then netcfg "$h" yes; fi
  fi
done

# 5. The failed host again with --limit, first in a batch of one: the run ends after it, and the
# report still lists both hosts of the limit.
name=limited out=$work/limited.out
playbook limited --limit "$wrong,$after_wrong" -e '{"kovrad_serial": [1]}' -e kovrad_compression=true
[ "$status" -eq 2 ] || fail "limited: ansible-playbook ended with $status, not 2 (a host failed)"
if [ ! -f "$work/limited.json" ]; then
  fail "limited: no report was written"
else
  [ "$(report "$wrong" failed) $(report "$wrong" answers_field)" = "True security_code" ] ||
    fail "limited: the report says of $wrong: $(report "$wrong" failed) $(report "$wrong" answers_field)"
  [ "$(report "$after_wrong" status)" = "not run" ] ||
    fail "limited: the report says of $after_wrong: $(report "$after_wrong" status)"
  [ "$("$python" -c 'import json, sys; print(len(json.load(open(sys.argv[1]))))' "$work/limited.json")" = 2 ] ||
    fail "limited: the report lists other hosts than those of the limit"
fi

# 6. Undo and facts through the collection (the real kvhost): an undo refused as kvhost undo
# refuses it (a file changed since) changes nothing; one that goes through puts the tree back as
# it was before the last installation of its log folder (h04: before compression went on in 4),
# a second one finds nothing to do, and the facts say so.
adhoc() {  # adhoc NAME HOST MODULE ARGS: an ad-hoc run of a module of the collection
  status=0
  ansible -i "$work/inventory" --vault-password-file "$work/vault-pass" "$2" -m "$3" -a "$4" \
    >"$work/$1.out" 2>&1 || status=$?
}
if [ -z "$stub" ]; then
  edited=$work/hosts/h02/drives/c/NETWARE/NET.CFG
  printf 'edited\r\n' >>"$edited"
  kept=$(sha256sum <"$edited")
  adhoc undo-refused h02 kovrad.wlan.undo "log_dir=$work/hosts/h02/log kvhost=$kvhost"
  [ "$status" -ne 0 ] && grep -q 'changed after the installation' "$work/undo-refused.out" ||
    fail "undo: h02: the undo over a file changed since was not refused: $(tail -n 5 "$work/undo-refused.out")"
  [ "$(sha256sum <"$edited")" = "$kept" ] || fail "undo: h02: a refused undo changed NET.CFG"
  adhoc undo h04 kovrad.wlan.undo "log_dir=$work/hosts/h04/log kvhost=$kvhost"
  grep -q '^h04 | CHANGED' "$work/undo.out" || fail "undo: h04: $(tail -n 5 "$work/undo.out")"
  name=undo
  netcfg h04
  adhoc undo-again h04 kovrad.wlan.undo "log_dir=$work/hosts/h04/log kvhost=$kvhost"
  grep -q '^h04 | SUCCESS' "$work/undo-again.out" || fail "undo: h04: a second undo: $(tail -n 5 "$work/undo-again.out")"
  adhoc facts h04 kovrad.wlan.facts "root=$work/hosts/h04/drives log_dir=$work/hosts/h04/log"
  grep -q '"last_result": "undone"' "$work/facts.out" && grep -q '"compression": false' "$work/facts.out" ||
    fail "facts: h04: $(cat "$work/facts.out")"
  adhoc facts2 h03 kovrad.wlan.facts "root=$work/hosts/h03/drives log_dir=$work/hosts/h03/log"
  grep -q '"code_set": true' "$work/facts2.out" && grep -q '"workstation_name": "DESK0003"' "$work/facts2.out" ||
    fail "facts: h03: $(cat "$work/facts2.out")"
fi

# The codes: in no output, in no file but NET.CFG and NET.KVR (a tree's, or its original kept in
# a log folder), in no folder left behind by the module.
for c in "${code[@]}" "$wrong_code"; do
  for o in "$work"/*.out; do
    grep -qi "$c" "$o" && fail "the code $c is in the output of $(basename "$o" .out)"
  done
  leaks=$(find "$work" -type f ! -iname NET.CFG ! -iname NET.KVR -print0 | xargs -0 grep -ail "$c" || true)
  [ -z "$leaks" ] && continue
  fail "the code $c is in the files $(echo "$leaks" | sed "s|$work/||" | tr '\n' ' ')"
done
grep -q VALUE_SPECIFIED_IN_NO_LOG_PARAMETER "$work/apply.out" ||
  fail "the -vvv output shows no masked security_code argument: was the module run?"
# Pipelining (the example's ansible.cfg): the module and its arguments never go through a file.
if grep -q '^<h[0-9]*> PUT .*AnsiballZ' "$work"/*.out; then fail "the module went to the targets as a file"; fi
left=$(find "$work" -name 'kovrad-wlan-*')
[ -z "$left" ] || fail "the module left $left"
[ -z "$(ls -A "$work/tmp")" ] || fail "left in TMPDIR: $(ls -A "$work/tmp")"

if [ "$failed" -ne 0 ]; then
  for o in "$work"/*.out; do
    echo "----- $(basename "$o") (last lines)"
    tail -n 40 "$o"
  done
fi
[ "$failed" -eq 0 ] && echo "$n hosts${FLEET_SSH:+ over SSH}: check, apply, apply again and a wrong code behave; no code in any output or file"
exit "$failed"
