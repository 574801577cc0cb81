#!/usr/bin/env bash
# bench/fleet_bench.sh still runs: 3 local workstations, 2 forks, 1 round, and it prints the
# ratio beside the absolute figures (what it measures is no part of a test).
#   fleet_bench_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$1 bin=$2
. "$(dirname "$0")/ansible_python.sh"
status=0
out=$(FLEET_BENCH_BIN=$bin bash "$src/bench/fleet_bench.sh" 3 2 1 2>&1) || status=$?
[ "$status" -eq 0 ] || { echo "$out"; echo "FAIL: fleet_bench.sh ended with $status"; exit 1; }
echo "$out"
grep -q '^ratio (medians): [0-9.]*x' <<<"$out" || { echo "FAIL: no ratio in the output"; exit 1; }
grep -q '^the collection (example playbook) .* ms .* MB$' <<<"$out" || { echo "FAIL: no figures for the collection"; exit 1; }
