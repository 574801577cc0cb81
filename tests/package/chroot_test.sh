#!/usr/bin/env bash
# The binary package's life in a fresh Debian 12 system, as an administrator lives it: a clean
# chroot made by mmdebstrap (variant apt, and man-db to read the manual pages), where apt
# installs the package with its dependencies from Debian's archive; kvhost runs the demo
# unattended as a user and as root, with no warning; the manual pages show; a dry run of the
# example workstation works; apt removes the package, then purges it (with the dependencies it
# brought), and nothing of it is left: every file of the system but those of apt's and dpkg's
# own records is as it was before the installation.
#
#   chroot_test.sh [DEB | --deb-dir DIR]
#
# DEB is the package to test; --deb-dir takes the one in DIR (ctest's package.deb leaves it
# there); with neither, scripts/package.sh builds one first. Needs root (mmdebstrap's root mode)
# and Debian's archive; exits 77 (skipped), saying why, where either or mmdebstrap is missing.
# The chroot is made and removed by mmdebstrap itself; its run takes some 15 to 60 seconds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)

skip() {
  echo "SKIP: $*"
  exit 77
}

deb=
case ${1-} in
  --deb-dir)
    shopt -s nullglob
    debs=("${2:?--deb-dir needs DIR}"/kovrad-wlan_*_"$(dpkg --print-architecture)".deb)
    [ ${#debs[@]} -eq 1 ] || skip "no package in $2 to install (the package test did not make one)"
    deb=${debs[0]} ;;
  "") ;;
  *) deb=$1 ;;
esac

command -v mmdebstrap >/dev/null || skip "mmdebstrap is missing (scripts/deps.sh installs it as root)"
[ "$(id -u)" -eq 0 ] || skip "the chroot test runs as root (mmdebstrap's root mode)"
# apt drops its privileges to fetch and check the archive's files, and writes /dev/null then: on
# a machine whose /dev/null something made unwritable to other users it keeps them instead.
aptopts=()
if [ "$(stat -c %a /dev/null)" != 666 ]; then
  echo "NOTE: /dev/null has mode $(stat -c %a /dev/null), not 666: apt runs as root to fetch the archive's files"
  aptopts=(--aptopt='APT::Sandbox::User "root"')
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ -z "$deb" ]; then
  deb=$("$src/scripts/package.sh" --out "$tmp/out")
fi
[ -f "$deb" ] || { echo "FAIL: no package $deb"; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
cp "$deb" "$tmp/kovrad-wlan.deb"

# What runs in the chroot, as root. Prints "FAIL: ..." for each fault and ends with its count.
cat >"$tmp/cycle.sh" <<'EOF'
set -u
version=$1
failed=0
fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}
export LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive

# Every file and folder of the system with its type, mode and size, less what changes whatever
# a package does: the records of apt and dpkg, logs, caches, the users' homes and temporary
# folders, and the mounted file systems.
files() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /home \
    -o -path /root -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/cache -o -path /var/log \) -prune \
    -o -printf '%y %m %s %p\n' | LC_ALL=C sort
}

useradd --create-home --shell /bin/sh admin
files >/tmp/before

apt-get install -y -q /tmp/kovrad-wlan.deb >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt-get install failed"; }
[ "$(dpkg-query -W -f='${Status} ${Version}' kovrad-wlan 2>&1)" = "install ok installed $version" ] ||
  fail "kovrad-wlan is not installed at $version"
[ "$(kvhost --version)" = "kvhost $version" ] || fail "kvhost --version printed '$(kvhost --version)'"

# The demo, unattended, from the answers the package gives: as a user, and as root.
for who in admin root; do
  if ! runuser -u "$who" -- sh -c 'cd && kvhost install --answers /usr/share/kvhost/demo/answers' \
      </dev/null >/tmp/demo.out 2>&1; then
    cat /tmp/demo.out
    fail "the demo ended with a failure as $who"
  fi
  grep -q '^Result: every exit completed' /tmp/demo.out || fail "the demo did not complete as $who"
  if grep -E '^(kvhost install: )?[Ww]arning: ' /tmp/demo.out; then fail "the demo warns as $who"; fi
done
# The example workstation copied, as its profile says, and its dry run.
runuser -u admin -- sh -c 'cp -r /usr/share/doc/kovrad-wlan/examples ~/ws && kvhost install ~/ws/workstation.profile --check' \
  </dev/null >/tmp/check.out 2>&1 || { cat /tmp/check.out; fail "the example's dry run failed"; }

# The manual pages, as man shows them.
for page in kvhost kvhost-profile kvfyl; do
  MANWIDTH=80 man -P cat "$page" >/tmp/page 2>/tmp/page.err || fail "man $page failed: $(cat /tmp/page.err)"
  grep -q "^NAME" /tmp/page || fail "man $page shows no NAME section"
done

apt-get remove -y -q kovrad-wlan >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt-get remove failed"; }
for f in /usr/bin/kvhost /usr/bin/kvfyl /usr/libexec/kvhost /usr/share/kvhost /usr/share/man/man1/kvhost.1.gz; do
  [ ! -e "$f" ] || fail "$f is still there after the package was removed"
done
# Without a configuration file the removed package is gone already; purging it must work all
# the same. Then the dependencies it brought go too.
dpkg --purge kovrad-wlan >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "dpkg --purge failed"; }
apt-get autoremove --purge -y -q >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt-get autoremove failed"; }
dpkg-query -W -f='${Status}' kovrad-wlan >/tmp/status 2>/dev/null
[ ! -s /tmp/status ] || grep -q 'not-installed' /tmp/status || fail "dpkg still knows kovrad-wlan: $(cat /tmp/status)"
ls /var/lib/dpkg/info/kovrad-wlan.* >/dev/null 2>&1 && fail "dpkg keeps files of kovrad-wlan: $(ls /var/lib/dpkg/info/kovrad-wlan.*)"
files >/tmp/after
if ! diff /tmp/before /tmp/after >/tmp/left; then
  grep '^[<>]' /tmp/left
  fail "the system is not as it was before the installation (< before, > after the purge)"
fi
echo "chroot: $failed failed"
EOF

status=0
mmdebstrap --variant=apt --include=man-db "${aptopts[@]}" \
  --customize-hook="copy-in $tmp/kovrad-wlan.deb $tmp/cycle.sh /tmp" \
  --customize-hook="chroot \"\$1\" sh /tmp/cycle.sh $version" \
  bookworm /dev/null >"$tmp/mmdebstrap.log" 2>&1 || status=$?
if ! grep -q '^I: running --customize-hook' "$tmp/mmdebstrap.log" &&
   grep -Eq 'Temporary failure resolving|Could not resolve|Could not connect|Failed to fetch|Unable to connect|Network is unreachable' \
     "$tmp/mmdebstrap.log"; then
  grep -E '^(E|W|Err):' "$tmp/mmdebstrap.log" | head -n 5
  skip "Debian's archive cannot be reached: no chroot could be made"
fi
grep -v '^I: ' "$tmp/mmdebstrap.log" | grep -Ev '^(Get|Hit|Ign|Fetched|Reading|Building|Preconfiguring|Selecting|Preparing|Unpacking|Setting up|Processing)' || true
if [ "$status" -ne 0 ] || ! grep -qx 'chroot: 0 failed' "$tmp/mmdebstrap.log"; then
  echo "FAIL: the install, remove and purge cycle of kovrad-wlan $version in a fresh bookworm chroot"
  exit 1
fi
echo "kovrad-wlan $version installs, runs the demo, shows its manual pages, removes and purges cleanly in a fresh bookworm"
