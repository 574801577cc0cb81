#!/usr/bin/env bash
# Builds the system when needed and runs an installation: the demo installation when no
# profile is given, else the profile's. Arguments go to "kvhost install", and the paths among
# them are taken from the folder the script is run in.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/deps.sh"
(
  cd "$top"
  if [ ! -x build/default/bin/kvhost ]; then
    cmake --preset default >/dev/null
  fi
  cmake --build --preset default >/dev/null
)
exec "$top/build/default/bin/kvhost" install "$@"
