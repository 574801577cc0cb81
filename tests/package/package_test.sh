#!/usr/bin/env bash
# The Debian package of a build: it is made, lintian finds no error in it, it holds what an
# installation needs, and unpacked into a folder of its own, far from any build or source
# tree, its kvhost runs the demo installation unattended with its own exits and data. Each
# manual page renders without a warning.
#   package_test.sh SOURCE_DIR BUILD_DIR VERSION
# Exits 77 (skipped) when a tool it needs is missing: scripts/deps.sh installs them as root.
set -euo pipefail
src=$1 build=$2 version=$3

missing=()
for tool in dpkg-deb dpkg-shlibdeps file lintian man; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -f "$build/man/kvhost.1.gz" ] || missing+=("scdoc (the manual pages were not built)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIP: the package test needs ${missing[*]}; scripts/deps.sh installs them as root"
  exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The package builds, under the name the version gives it.
deb=$("$src/scripts/package.sh" --no-build "$build" "$tmp/out")
[ "$(basename "$deb")" = "kovrad-wlan_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the package is named $(basename "$deb")"

# lintian: no error (warnings and the rest are shown).
lintian --tag-display-limit 0 "$deb" >"$tmp/lintian" 2>&1 || true
grep -v '^running with root privileges' "$tmp/lintian" || true
grep -q '^E: ' "$tmp/lintian" && fail "lintian reports errors"

# What the package holds.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$tmp/contents"
for path in /usr/bin/kvhost /usr/bin/kvfyl \
    /usr/libexec/kvhost/search /usr/libexec/kvhost/kvsoft /usr/libexec/kvhost/kvsecu /usr/libexec/kvhost/kvdel \
    /usr/share/kvhost/KVRADCTY.DAT /usr/share/kvhost/KVRADFYL.DAT /usr/share/kvhost/KVRIHPLB.HLP \
    /usr/share/kvhost/demo/c/CONFIG.SYS /usr/share/kvhost/demo/c/NETWARE/NET.CFG \
    /usr/share/kvhost/examples/workstation.profile /usr/share/kvhost/examples/answers/kvsoft.answers \
    /usr/share/kvhost/examples/answers/kvsecu.answers \
    /usr/share/man/man1/kvhost.1.gz /usr/share/man/man5/kvhost-profile.5.gz /usr/share/man/man1/kvfyl.1.gz \
    /usr/share/bash-completion/completions/kvhost \
    /usr/share/doc/kovrad-wlan/copyright /usr/share/doc/kovrad-wlan/changelog.gz; do
  grep -qx "$path" "$tmp/contents" || fail "the package lacks $path"
done
if [ -d "$src/ansible/ansible_collections/kovrad/wlan" ]; then
  grep -q '^/usr/share/ansible/collections/ansible_collections/kovrad/wlan/.' "$tmp/contents" ||
    fail "the package lacks the Ansible collection"
fi
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "the dependencies lack libc6: $(dpkg-deb -f "$deb" Depends)"

# Unpacked anywhere, kvhost finds its exits and its data beside it. A bare environment: no
# KVHOST_DATA, no OS2_* variables, no build folder on PATH, no terminal.
root=$tmp/unpacked
dpkg-deb -x "$deb" "$root"
mkdir -p "$tmp/home" "$tmp/tmp" "$tmp/work"
bare=(env -i HOME="$tmp/home" TMPDIR="$tmp/tmp" PATH=/usr/bin:/bin LANG=C.UTF-8)
got=$(cd "$tmp/work" && "${bare[@]}" "$root/usr/bin/kvhost" --version) || fail "kvhost --version ended with $?"
[ "$got" = "kvhost $version" ] || fail "kvhost --version printed '$got'"
status=0
(cd "$tmp/work" && "${bare[@]}" "$root/usr/bin/kvhost" install --answers "$root/usr/share/kvhost/examples/answers" \
   </dev/null >"$tmp/install.out" 2>&1) || status=$?
if [ "$status" -ne 0 ]; then
  cat "$tmp/install.out"
  fail "the unpacked kvhost install --answers ... ended with status $status"
fi
grep -q '^Result: every exit completed' "$tmp/install.out" || fail "the demo did not complete"
netcfg=$(find "$tmp/tmp" -path '*/drives/c/NETWARE/NET.CFG' | head -n 1)
[ -n "$netcfg" ] && grep -q 'Link Driver KVRAD' "$netcfg" || fail "the demo's NET.CFG has no adapter section"

# Each manual page renders without a warning from man or groff.
pages=("$root"/usr/share/man/man*/*.gz)
[ ${#pages[@]} -eq 3 ] || fail "the package holds ${#pages[@]} manual pages, not 3"
for page in "${pages[@]}"; do
  if ! LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$tmp/page" 2>"$tmp/warnings"; then
    fail "man -l $(basename "$page") failed"
  fi
  if [ -s "$tmp/warnings" ]; then
    cat "$tmp/warnings"
    fail "man -l $(basename "$page") warns"
  fi
  grep -q '^NAME' "$tmp/page" || fail "$(basename "$page") renders without a NAME section"
done

[ "$failed" -eq 0 ] && echo "the package $(basename "$deb") builds, passes lintian, runs the demo unpacked"
exit "$failed"
