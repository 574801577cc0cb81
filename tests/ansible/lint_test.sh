#!/usr/bin/env bash
# The collection and the example playbook against Ansible's own checks: ansible-test sanity
# (every sanity test, with the Python that is there: tests/ansible/ansible_test_local.py) on the
# collection, and ansible-lint's production profile on the collection and on the examples. Each
# runs on a copy, so that neither writes into the source tree.
#   lint_test.sh SOURCE_DIR
# Exits 77 (skipped) when ansible-test, ansible-lint or what the sanity tests use is missing
# (scripts/deps.sh installs them as root).
set -euo pipefail
src=$1

. "$(dirname "$0")/ansible_python.sh"
missing=()
command -v ansible-test >/dev/null || missing+=(ansible-test)
command -v ansible-lint >/dev/null || missing+=(ansible-lint)
for m in voluptuous pylint pycodestyle yamllint; do
  "$ansible_python" -c "import $m" 2>/dev/null || missing+=("python3 module $m")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIP: missing ${missing[*]}: scripts/deps.sh installs them as root"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home ANSIBLE_NOCOLOR=1 NO_COLOR=1 TMPDIR=$work
mkdir -p "$HOME" "$work/ansible_collections/kovrad"
cp -R "$src/ansible/ansible_collections/kovrad/wlan" "$work/ansible_collections/kovrad/wlan"
cp -R "$src/ansible/examples" "$work/examples"
failed=0

echo "== ansible-test sanity"
if ! (cd "$work/ansible_collections/kovrad/wlan" &&
      "$ansible_python" "$src/tests/ansible/ansible_test_local.py" sanity --python "$("$ansible_python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')" \
        --color no >"$work/sanity.out" 2>&1); then
  grep -v '^Running sanity test' "$work/sanity.out"
  failed=1
fi

# ansible-lint of the collection from its root, of the examples from theirs (each has its own
# ignore file beside it), the collection found as an installed one.
export ANSIBLE_COLLECTIONS_PATH=$work
for d in ansible_collections/kovrad/wlan examples; do
  echo "== ansible-lint --profile production ($d)"
  if ! (cd "$work/$d" && ansible-lint --nocolor --profile production >"$work/lint.out" 2>&1); then
    cat "$work/lint.out"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "ansible-test sanity and ansible-lint (production) pass on the collection and the examples"
exit "$failed"
