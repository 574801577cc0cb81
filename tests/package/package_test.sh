#!/usr/bin/env bash
# The Debian packages of the source tree, built as scripts/package.sh builds them: the source
# package, the binary package and its debug symbols are made; lintian --pedantic finds nothing
# in any of them; the binary package holds what an installation needs, where Debian wants it;
# its version is the project's and kvhost's; and unpacked into a folder of its own, far from any
# build or source tree, its kvhost runs the demo installation unattended with its own exits and
# data, with no warning. Each manual page renders without a warning.
#   package_test.sh SOURCE_DIR VERSION OUT_DIR
# The packages stay in OUT_DIR for the chroot test. Exits 77 (skipped) when a tool or a build
# dependency it needs is missing: scripts/deps.sh installs them as root.
set -euo pipefail
src=$1 version=$2 out=$3

missing=()
for tool in dpkg-buildpackage dpkg-checkbuilddeps dh lintian man; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -eq 0 ] && ! unmet=$(cd "$src" && dpkg-checkbuilddeps -B 2>&1); then
  missing+=("the build dependencies (${unmet#*: })")
fi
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

# The packages build, under the names the version gives them.
arch=$(dpkg --print-architecture)
rm -rf "$out"
deb=$("$src/scripts/package.sh" --out "$out")
[ "$deb" = "$out/kovrad-wlan_${version}_${arch}.deb" ] || fail "the package is $deb"
for f in "kovrad-wlan_${version}.dsc" "kovrad-wlan_${version}.tar.xz" "kovrad-wlan-dbgsym_${version}_${arch}.deb" \
    "kovrad-wlan-gui_${version}_${arch}.deb" "kovrad-wlan-gui-dbgsym_${version}_${arch}.deb" \
    "kovrad-wlan_${version}_${arch}.changes"; do
  [ -f "$out/$f" ] || fail "the build made no $f"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is $(dpkg-deb -f "$deb" Version)"

# lintian, pedantic and informational tags too, on the source and both binary packages:
# nothing at all.
lintian --pedantic --display-info --tag-display-limit 0 "$out/kovrad-wlan_${version}.dsc" \
    "$out/kovrad-wlan_${version}_${arch}.changes" 2>&1 |
  grep -v '^running with root privileges' >"$tmp/lintian" || true
if [ -s "$tmp/lintian" ]; then
  cat "$tmp/lintian"
  fail "lintian reports the above"
fi

# What the package holds.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/contents"
for path in /usr/bin/kvhost /usr/bin/kvfyl \
    /usr/libexec/kvhost/search /usr/libexec/kvhost/kvsoft /usr/libexec/kvhost/kvsecu /usr/libexec/kvhost/kvdel \
    /usr/share/kvhost/KVRADCTY.DAT /usr/share/kvhost/KVRADFYL.DAT /usr/share/kvhost/KVRIHPLB.HLP \
    /usr/share/kvhost/demo/c/CONFIG.SYS /usr/share/kvhost/demo/c/NETWARE/NET.CFG \
    /usr/share/kvhost/demo/answers/kvsoft.answers /usr/share/kvhost/demo/answers/kvsecu.answers \
    /usr/share/doc/kovrad-wlan/examples/workstation.profile \
    /usr/share/doc/kovrad-wlan/examples/workstation/a/KVRIHPLB.HLP \
    /usr/share/doc/kovrad-wlan/examples/answers/kvsecu.answers \
    /usr/share/man/man1/kvhost.1.gz /usr/share/man/man5/kvhost-profile.5.gz /usr/share/man/man1/kvfyl.1.gz \
    /usr/share/bash-completion/completions/kvhost \
    /usr/share/doc/kovrad-wlan/copyright /usr/share/doc/kovrad-wlan/changelog.gz; do
  grep -qx "$path" "$tmp/contents" || fail "the package lacks $path"
done
if [ -d "$src/ansible/ansible_collections/kovrad/wlan" ]; then
  grep -q '^/usr/share/ansible/collections/ansible_collections/kovrad/wlan/.' "$tmp/contents" ||
    fail "the package lacks the Ansible collection"
fi
# The window back end's view is in a package of its own, which depends on GTK and on this very
# version of the programs; the programs' package needs no desktop library.
gui="$out/kovrad-wlan-gui_${version}_${arch}.deb"
if [ -f "$gui" ]; then
  dpkg-deb -c "$gui" | awk '{print $6}' | grep -qx './usr/libexec/kvhost/kvpmview' || fail "kovrad-wlan-gui lacks kvpmview"
  gui_depends=$(dpkg-deb -f "$gui" Depends)
  [[ $gui_depends == *"libgtk-3-0 (>= "* && $gui_depends == *"kovrad-wlan (= ${version})"* ]] ||
    fail "kovrad-wlan-gui's dependencies: $gui_depends"
fi
grep -q kvpmview "$tmp/contents" && fail "kovrad-wlan holds the window back end's view"
[[ $(dpkg-deb -f "$deb" Depends) == *gtk* ]] && fail "kovrad-wlan depends on GTK: $(dpkg-deb -f "$deb" Depends)"

# The shared libraries the programs load are dependencies, each at least the version the build
# had (what dpkg-shlibdeps writes).
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libncursesw6 libtinfo6; do
  [[ $depends == *"$lib (>= "* ]] || fail "the dependencies lack a versioned $lib: $depends"
done

# Unpacked anywhere, kvhost finds its exits and its data beside it. A bare environment: no
# KVHOST_DATA, no OS2_* variables, no build folder on PATH, no terminal.
root=$tmp/unpacked
dpkg-deb -x "$deb" "$root"
mkdir -p "$tmp/home" "$tmp/tmp" "$tmp/work"
bare=(env -i HOME="$tmp/home" TMPDIR="$tmp/tmp" PATH=/usr/bin:/bin LANG=C.UTF-8)
got=$(cd "$tmp/work" && "${bare[@]}" "$root/usr/bin/kvhost" --version) || fail "kvhost --version ended with $?"
[ "$got" = "kvhost $version" ] || fail "kvhost --version printed '$got'"
got=$(cd "$tmp/work" && "${bare[@]}" "$root/usr/bin/kvfyl" --version) || fail "kvfyl --version ended with $?"
[ "$got" = "kvfyl $version" ] || fail "kvfyl --version printed '$got'"
status=0
(cd "$tmp/work" && "${bare[@]}" "$root/usr/bin/kvhost" install --answers "$root/usr/share/kvhost/demo/answers" \
   </dev/null >"$tmp/install.out" 2>&1) || status=$?
if [ "$status" -ne 0 ]; then
  cat "$tmp/install.out"
  fail "the unpacked kvhost install --answers ... ended with status $status"
fi
grep -q '^Result: every exit completed' "$tmp/install.out" || fail "the demo did not complete"
if grep -E '^(kvhost install: )?[Ww]arning: ' "$tmp/install.out"; then
  fail "the demo warns"
fi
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

[ "$failed" -eq 0 ] && echo "the packages of $version build, pass lintian --pedantic, run the demo unpacked"
exit "$failed"
