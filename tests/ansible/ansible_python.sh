# Sourced by the tests of the Ansible collection: exits 77 (skipped) without ansible-core, else
# sets ansible_python to the interpreter ansible-playbook runs under (module_utils import there).
if ! command -v ansible-playbook >/dev/null || ! command -v ansible-vault >/dev/null ||
   ! command -v ansible-doc >/dev/null; then
  echo "SKIP: this test needs ansible-core (ansible-playbook); scripts/deps.sh installs it as root"
  exit 77
fi
ansible_python=$(sed -n '1s/^#! *//p' "$(command -v ansible-playbook)" | awk '{print $1}')
if [ "$ansible_python" = /usr/bin/env ]; then
  ansible_python=$(command -v python3)
fi
