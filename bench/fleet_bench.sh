#!/usr/bin/env bash
# The collection's cost for a fleet against Ansible's own floor for the same edit: HOSTS local
# workstations (ansible_connection local, each its own drive tree laid from the demo), FORKS at a
# time, installed with the example playbook (ansible/examples/install.yml, the codes in Ansible
# Vault, the report callback on) against the same fleet writing the same adapter section into
# each NET.CFG with ansible.builtin.blockinfile, under the same ansible.cfg. The runs alternate
# (ABBA), every tree laid anew before each; the medians, the ratio and the peak memory of one
# process are printed.
#
#   bench/fleet_bench.sh [HOSTS [FORKS [ROUNDS]]]     defaults 200 50 5
#
# FLEET_BENCH_BIN names the build (default build/default/bin). With FLEET_BENCH_PROFILE=1 one
# more run of each goes with ansible.posix's profile_tasks (Debian's ansible package) and its
# per-task figures are printed. With FLEET_BENCH_PERF=1 one more run of each goes under
# perf record (Debian's linux-perf), and the CPU time a workstation costs is split by where it
# goes: the controller's main process (which runs the play for every host, one after the
# other), its workers, the modules' Python on the workstations, kvhost and its exits.
# Needs ansible-core (scripts/deps.sh) and a build.
set -euo pipefail

hosts=${1:-200} forks=${2:-50} rounds=${3:-5}
for v in "$hosts" "$forks" "$rounds"; do
  [[ $v =~ ^[0-9]+$ ]] && [ "$v" -ge 1 ] || { echo "usage: fleet_bench.sh [HOSTS [FORKS [ROUNDS]]]" >&2; exit 2; }
done
src=$(cd "$(dirname "$0")/.." && pwd)
bin=${FLEET_BENCH_BIN:-$src/build/default/bin}
for t in ansible-playbook ansible-vault "$bin/kvhost"; do
  command -v "$t" >/dev/null || { echo "fleet_bench.sh: missing $t (scripts/deps.sh, and a build)" >&2; exit 2; }
done
# The modules run under the interpreter of ansible-playbook, as on a Debian workstation.
python=$(sed -n '1s/^#! *//p' "$(command -v ansible-playbook)" | awk '{print $1}')
[ "$python" = /usr/bin/env ] && python=$(command -v python3)

work=$(mktemp -d /tmp/kvfleetbench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.ansible/tmp" "$work/tmp" "$work/inventory/group_vars/workstations"
export HOME=$work/home TMPDIR=$work/tmp ANSIBLE_LOCAL_TEMP=$work/home/.ansible/tmp
export ANSIBLE_REMOTE_TMP=$work/home/.ansible/tmp ANSIBLE_NOCOLOR=1 ANSIBLE_FORKS=$forks
export ANSIBLE_CONFIG=$src/ansible/examples/ansible.cfg

# One tree, laid as the demo lays its own: C: from the demo, A: the source with the reference
# files and the help library.
data=$bin/../data
template=$work/template
mkdir -p "$template"
cp -R "$data/demo/c" "$template/c"
cp -R "$data/demo/a" "$template/a"
mkdir -p "$template/c/KOVRAD"
cp "$data/KVRADCTY.DAT" "$data/KVRADFYL.DAT" "$data/KVRIHPLB.HLP" "$template/a/"

code_of() { local b=$(($1 % 256)); printf '4B1C3E5A7D2F9E%02X%02X' "$b" $((0x90 ^ b)); }
countries=("United States and Canada:1" "Germany:49" "France:33" "Italy:39" "Spain:34" "Netherlands:31")
{
  echo "workstations:"
  echo "  vars:"
  echo "    ansible_connection: local"
  echo "    ansible_python_interpreter: $python"
  echo "    kovrad_kvhost: $bin/kvhost"
  echo "    kovrad_variables: {QIPIFILEDIR: 'C:\\KOVRAD', QIPISESSION: A}"
  echo "    kovrad_log_dir: \"$work/h/{{ inventory_hostname }}/log\""
  echo "    kovrad_root: \"$work/h/{{ inventory_hostname }}/drives\""
  echo "  hosts:"
  for i in $(seq 1 "$hosts"); do
    c=${countries[$((i % ${#countries[@]}))]}
    echo "    $(printf 'w%04d' "$i"):"
    echo "      kovrad_network_name: $([ $((i % 2)) -eq 0 ] && echo LABNET1 || echo SALES01)"
    echo "      kovrad_workstation_name: WS$(printf '%05d' "$i")"
    echo "      kovrad_country: ${c%:*}"
    echo "      kovrad_country_code: ${c#*:}"
    echo "      kovrad_compression: $([ $((i % 2)) -eq 1 ] && echo true || echo false)"
    echo "      kovrad_base_type: $([ $((i % 3)) -eq 0 ] && echo Others || echo "OS/2 Ethernet bridged")"
    echo "      kovrad_data_masking: $([ $((i % 4)) -eq 1 ] && echo false || echo true)"
    [ $((i % 2)) -eq 0 ] && echo "      kovrad_laa: 40000000$(printf '%04x' "$i")"
  done
} >"$work/inventory/hosts.yml"
echo "fleet-bench-$$-$RANDOM" >"$work/vault-pass"
for i in $(seq 1 "$hosts"); do printf 'w%04d %s\n' "$i" "$(code_of "$i")"; done |
  "$src/ansible/examples/vault-codes.sh" "$work/inventory/group_vars/workstations/vault.yml" \
    --vault-password-file "$work/vault-pass" >/dev/null

# The floor: the same section, from the same values, by blockinfile.
cat >"$work/blockinfile.yml" <<'YML'
- name: The adapter section by blockinfile
  hosts: workstations
  gather_facts: false
  tasks:
    - name: Write the adapter section into NET.CFG
      ansible.builtin.blockinfile:
        path: "{{ kovrad_root }}/c/NETWARE/NET.CFG"
        insertbefore: BOF
        block: |
          Link Driver {{ 'KVRAD' if kovrad_base_type == 'Others' else 'KVRADETH' }}
           network_id      {{ kovrad_network_name }}
           station_name    {{ kovrad_workstation_name }}
           encoded_name    {{ vault_security_codes[inventory_hostname] }}
           country_code    {{ kovrad_country_code }}
           compression     {{ 'yes' if kovrad_compression else 'no' }}
           data_masking    {{ 'encr' if kovrad_data_masking else 'auth' }}
           mobility        {{ 'Off' if kovrad_base_type == 'Others' else 'Low_Sensitivity' }}
           {{ ('node address ' + kovrad_laa | upper) if kovrad_laa is defined else '' }}
YML

lay() {  # every tree as it was before any run
  rm -rf "$work/h"
  for i in $(seq 1 "$hosts"); do
    mkdir -p "$work/h/$(printf 'w%04d' "$i")"
    cp -R "$template" "$work/h/$(printf 'w%04d' "$i")/drives"
  done
}
# run NAME [options...]: one timed run; appends "seconds peak_kb user system" to $work/NAME.times
run() {
  local name=$1 playbook
  shift
  [ "$name" = collection ] && playbook=$src/ansible/examples/install.yml || playbook=$work/blockinfile.yml
  lay
  sync
  ${wrap:-} /usr/bin/time -f '%e %M %U %S' -o "$work/time.out" ansible-playbook -i "$work/inventory" \
    --vault-password-file "$work/vault-pass" -e kovrad_serial=100% -e kovrad_max_fail_percentage=0 \
    -e kovrad_report="$work/report.json" "$@" "$playbook" >"$work/$name.out" 2>&1 ||
    { echo "fleet_bench.sh: the $name run failed:" >&2; tail -n 20 "$work/$name.out" >&2; exit 1; }
  [ "$(grep -Ec '^w[0-9]+ +: .* changed=1 +unreachable=0 +failed=0 ' "$work/$name.out")" -eq "$hosts" ] ||
    { echo "fleet_bench.sh: the $name run did not change every workstation:" >&2; tail -n 5 "$work/$name.out" >&2; exit 1; }
  cat "$work/time.out" >>"$work/$name.times"
}

echo "fleet_bench: $hosts local workstations, forks $forks, $rounds rounds (ABBA)"
run collection  # warm: the page cache, Python's compiled files
run blockinfile
: >"$work/collection.times"
: >"$work/blockinfile.times"
for r in $(seq 1 "$rounds"); do
  if [ $((r % 2)) -eq 1 ]; then run collection; run blockinfile; else run blockinfile; run collection; fi
done

"$python" - "$work/collection.times" "$work/blockinfile.times" "$hosts" "$forks" <<'PY'
import statistics, sys
def load(p):
    rows = [line.split() for line in open(p) if line.strip()]
    return [float(r[0]) for r in rows], max(int(r[1]) for r in rows), [float(r[2]) + float(r[3]) for r in rows]
(a, ma, ca), (b, mb, cb) = load(sys.argv[1]), load(sys.argv[2])
hosts = int(sys.argv[3])
ra, rb = statistics.median(a), statistics.median(b)
print('%-34s %8s %8s %8s %12s %14s %10s' % ('', 'median', 'min', 'max', 'per host', 'CPU per host', 'peak RSS'))
for name, xs, peak, cpu in (('the collection (example playbook)', a, ma, ca), ('ansible.builtin.blockinfile', b, mb, cb)):
    print('%-34s %7.2fs %7.2fs %7.2fs %9.1f ms %11.1f ms %7d MB' % (
        name, statistics.median(xs), min(xs), max(xs), statistics.median(xs) * 1000 / hosts,
        statistics.median(cpu) * 1000 / hosts, peak // 1024))
print('ratio (medians): %.3fx  (each round: %s); CPU: %.3fx' % (
    ra / rb, ' '.join('%.3f' % (x / y) for x, y in zip(a, b)), statistics.median(ca) / statistics.median(cb)))
print('workstations a minute: the collection %.0f, blockinfile %.0f' % (hosts * 60 / ra, hosts * 60 / rb))
PY

if [ -n "${FLEET_BENCH_PROFILE:-}" ]; then
  if ansible-doc -t callback ansible.posix.profile_tasks >/dev/null 2>&1; then
    for name in collection blockinfile; do
      ANSIBLE_CALLBACKS_ENABLED=kovrad.wlan.report,ansible.posix.profile_tasks PROFILE_TASKS_SORT_ORDER=none \
        run "$name"
      echo "profile_tasks, $name:"
      sed -n '/^=====/,$p' "$work/$name.out" | grep -v '^=*$' | sed 's/^/  /'
    done
  else
    echo "fleet_bench.sh: FLEET_BENCH_PROFILE needs ansible.posix's profile_tasks (Debian's ansible package)" >&2
  fi
fi

if [ -n "${FLEET_BENCH_PERF:-}" ]; then
  if command -v perf >/dev/null; then
    for name in collection blockinfile; do
      wrap="perf record -q -F 997 -o $work/$name.perf --" run "$name" 2>/dev/null
      echo "where the CPU goes, $name (ms a workstation):"
      perf report -i "$work/$name.perf" --no-children --sort pid,comm -q -g none -F sample,pid,comm \
        --stdio 2>/dev/null | "$python" -c '
import sys
hosts, total = int(sys.argv[1]), 0
groups = {}
main = None
rows = []
for line in sys.stdin:
    f = line.split()
    if len(f) < 3 or not f[0].isdigit():
        continue
    samples, pid, comm = int(f[0]), f[1].split(":")[0], " ".join(f[2:])
    rows.append((samples, pid, comm))
# The main process: the ansible-playbook process with the most samples; its forks are workers.
main = max((r for r in rows if r[2].startswith("ansible-playboo")), key=lambda r: r[0])[1]
for samples, pid, comm in rows:
    if comm.startswith("ansible-playboo"):
        key = "controller, main process" if pid == main else "controller, workers"
    elif comm in ("kvhost", "search", "kvsoft", "kvsecu", "kvdel"):
        key = "kvhost and its exits"
    elif comm.startswith("python"):
        key = "modules (Python on the workstation)"
    else:
        key = "other (shells, the bench)"
    groups[key] = groups.get(key, 0) + samples
    total += samples
for key, samples in sorted(groups.items(), key=lambda kv: -kv[1]):
    print("  %-38s %7.1f" % (key, samples / 997.0 * 1000 / hosts))
print("  %-38s %7.1f" % ("all", total / 997.0 * 1000 / hosts))
' "$hosts"
    done
  else
    echo "fleet_bench.sh: FLEET_BENCH_PERF needs perf (Debian's linux-perf)" >&2
  fi
fi
