#!/usr/bin/env bash
# Builds the system when needed and runs an installation: the demo installation when no
# profile is given, else the profile's. Arguments go to "kvhost install".
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/deps.sh
if [ ! -x build/default/bin/kvhost ]; then
  cmake --preset default >/dev/null
fi
cmake --build --preset default >/dev/null
exec build/default/bin/kvhost install "$@"
