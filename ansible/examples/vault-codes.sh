#!/usr/bin/env bash
# Puts the workstations' security codes into an Ansible Vault file that install.yml reads as
# vault_security_codes. The codes come on standard input, one workstation a line, its inventory
# name and its code separated by blanks or a comma (the list the base station operator hands
# out); they go to ansible-vault through a pipe and never reach the disk in clear.
#
#   vault-codes.sh OUT [ansible-vault options...] < codes
#
# for example
#   gpg -d codes.txt.gpg | ./vault-codes.sh inventory/group_vars/workstations/vault.yml --vault-id fleet@prompt
#
# The vault password comes from the options (--vault-id fleet@prompt asks for it at the
# terminal, --vault-id fleet@FILE reads a file that lies outside the repository) or from
# ANSIBLE_VAULT_PASSWORD_FILE. A line that is not a name and 18 hexadecimal digits is named by
# its number, and nothing is written.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: vault-codes.sh OUT [ansible-vault options...] < codes" >&2
  exit 2
fi
out=$1
shift

yaml="vault_security_codes:"$'\n'
n=0
while IFS= read -r line || [ -n "$line" ]; do
  n=$((n + 1))
  line=${line%$'\r'}
  case "$line" in '' | '#'*) continue ;; esac
  if [[ ! "$line" =~ ^[[:space:]]*([A-Za-z0-9._-]+)[[:space:],]+([0-9A-Fa-f]{18})[[:space:]]*$ ]]; then
    echo "vault-codes.sh: line $n is not an inventory name and an 18-digit code" >&2
    exit 1
  fi
  yaml+="  \"${BASH_REMATCH[1]}\": \"${BASH_REMATCH[2]}\""$'\n'
done

printf '%s' "$yaml" | ansible-vault encrypt "$@" --output "$out" -
