#!/usr/bin/env bash
# Builds the Debian packages of the source tree the Debian way (debian/, debhelper): the source
# package kovrad-wlan_<version>.dsc and .tar.xz, then, with dpkg-buildpackage -us -uc -b, the
# binary packages kovrad-wlan_<version>_<arch>.deb (the programs, data, manual pages, the
# collection) and kovrad-wlan-gui_<version>_<arch>.deb (the window back end's view, with GTK),
# each with its debug symbols (-dbgsym), unsigned.
#
#   scripts/package.sh [--out DIR] [--check]
#
# The build runs in a copy of the tree (what git tracks and what it does not ignore, so that the
# changes not yet committed are in it): dpkg-buildpackage writes beside the folder it builds,
# and the tree's own build folders stay as they are. Everything lands in DIR (build/package by
# default), the build's log as build.log. The tests of the package build (dh_auto_test) are not
# run, since scripts/test.sh runs them on the same sources, unless --check is given or
# DEB_BUILD_OPTIONS is set. Prints the path of the .deb.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

out=$top/build/package check=
while [ $# -gt 0 ]; do
  case $1 in
    --out) [ $# -ge 2 ] || { echo "scripts/package.sh: --out needs DIR" >&2; exit 2; }; out=$2; shift 2 ;;
    --check) check=1; shift ;;
    -h|--help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "scripts/package.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done

"$top/scripts/deps.sh"
for tool in dpkg-buildpackage dpkg-source dpkg-parsechangelog dh; do
  if ! command -v "$tool" >/dev/null; then
    echo "scripts/package.sh: $tool is missing (scripts/deps.sh installs it as root)" >&2
    exit 1
  fi
done

version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kvpackage.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/kovrad-wlan-$version
mkdir "$tree"
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi; done |
     tar --null -T - -cf -) | tar -xf - -C "$tree"
else
  (cd "$top" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$tree"
fi

log=$out/build.log
: >"$log"
if [ -z "$check" ] && [ -z "${DEB_BUILD_OPTIONS+set}" ]; then
  export DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)"
fi
if ! (cd "$work" && dpkg-source --build "kovrad-wlan-$version" >>"$log" 2>&1) ||
   ! (cd "$tree" && dpkg-buildpackage -us -uc -b >>"$log" 2>&1); then
  tail -n 40 "$log" >&2
  echo "scripts/package.sh: the package build failed; its log is $log" >&2
  exit 1
fi

rm -f "$out"/kovrad-wlan[_-]*.*
find "$work" -maxdepth 1 -type f -name 'kovrad-wlan[_-]*' -exec mv -t "$out" {} +
arch=$(dpkg --print-architecture)
ls "$out/kovrad-wlan_${version}_${arch}.deb"
