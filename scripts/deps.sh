#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are installed.
# As root it installs what is missing; otherwise it prints the apt-get line and fails.
# The tools of the Debian package and its tests (the package's build dependencies that the build
# itself does not need, lintian, mmdebstrap and gpgv for the chroot of the install and purge test)
# and ansible-core for the tests of the Ansible collection are installed as root too, and so are
# GTK 3 and its font for the window back end (kvpmview) with Xvfb, xdotool, ImageMagick and AT-SPI
# for its tests; another user without them is told, and the build goes on without the manual
# pages or the window back end, and the tests that need them skip themselves.
set -euo pipefail

packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev libssl-dev tmux strace)
package_tools=(scdoc dpkg-dev debhelper bash-completion devscripts file lintian man-db mmdebstrap gpgv ansible-core)
# Ansible's own checks of the collection (ansible-test sanity with Debian's tools, ansible-lint),
# and the fleet test beds over SSH (sshd, network namespaces, nftables, vde2's wirefilter).
package_tools+=(ansible-lint python3-venv python3-voluptuous pylint pycodestyle yamllint shellcheck
                openssh-server openssh-client iproute2 nftables vde2 bc)
# The window back end and its tests.
package_tools+=(libgtk-3-dev fonts-dejavu-core xvfb xauth xdotool imagemagick dbus dbus-bin at-spi2-core
                python3-gi gir1.2-atspi-2.0)
# Drives on disk images and over SSH: libguestfs with a kernel for its appliance, the file
# system tools the tests make images with, sshfs (an SSH server for the tests' own is above);
# some 320 packages the first time.
package_tools+=(libguestfs-tools linux-image-amd64 jfsutils mtools dosfstools qemu-utils fdisk sshfs fuse3)

missing_of() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$p"
    fi
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_tools < <(missing_of "${package_tools[@]}")

[ ${#missing[@]} -eq 0 ] && [ ${#missing_tools[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]} ${missing_tools[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" "${missing_tools[@]}"
elif [ ${#missing[@]} -gt 0 ]; then
  echo "missing Debian packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]} ${missing_tools[*]}" >&2
  exit 1
else
  echo "note: without ${missing_tools[*]} the manual pages, the Debian package or the window back end" \
       "are not made and the tests that need them (the disk image and SSH drive tests among them) are" \
       "skipped; install them with:" >&2
  echo "  sudo apt-get install -y ${missing_tools[*]}" >&2
fi
