#!/usr/bin/env bash
# The module's tests (module_test.py) under the python3 that ansible-core runs under.
#   module_test.sh SOURCE_DIR PROJECT_VERSION
set -euo pipefail
. "$(dirname "$0")/ansible_python.sh"
exec "$ansible_python" "$(dirname "$0")/module_test.py" "$@"
