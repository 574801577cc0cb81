#!/usr/bin/env bash
# Builds the Debian package build/package/kovrad-wlan_<version>_amd64.deb: the default preset
# built (warnings as errors), then packed by CPack's DEB generator.
#
#   scripts/package.sh                          build, then pack into build/package
#   scripts/package.sh --no-build BUILD OUT     pack the build in folder BUILD into folder OUT
#                                               (the package test packs a build it must not touch)
# Prints the path of the package.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

build=build/default out=build/package
if [ "${1-}" = --no-build ]; then
  [ $# -eq 3 ] || { echo "usage: scripts/package.sh [--no-build BUILD OUT]" >&2; exit 2; }
  build=$2 out=$3
else
  [ $# -eq 0 ] || { echo "usage: scripts/package.sh [--no-build BUILD OUT]" >&2; exit 2; }
  scripts/deps.sh
  if [ ! -f build/default/CMakeCache.txt ]; then
    cmake --preset default >/dev/null
  fi
  cmake --build --preset default >/dev/null
fi

for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  if ! command -v "$tool" >/dev/null; then
    echo "scripts/package.sh: $tool is missing (scripts/deps.sh installs it as root)" >&2
    exit 1
  fi
done
if [ ! -f "$build/CPackConfig.cmake" ] || [ ! -f "$build/man/kvhost.1.gz" ]; then
  echo "scripts/package.sh: $build holds no complete build (the manual pages need scdoc:" \
       "scripts/deps.sh installs it as root, then build again)" >&2
  exit 1
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/kovrad-wlan_*.deb
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$log" 2>&1; then
  cat "$log" >&2
  echo "scripts/package.sh: cpack failed" >&2
  exit 1
fi
rm -rf "$out/_CPack_Packages"
ls "$out"/kovrad-wlan_*.deb
