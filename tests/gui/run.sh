#!/bin/sh
# Runs one case of gui_test.py on a session bus of its own (the accessibility bus starts on it),
# or says which tool is missing and skips (status 77).
missing=""
for tool in Xvfb xdotool dbus-run-session /usr/bin/python3; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
[ -x /usr/libexec/at-spi-bus-launcher ] || missing="$missing at-spi2-core"
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' 2>/dev/null ||
  missing="$missing gir1.2-atspi-2.0/python3-gi"
if [ -n "$missing" ]; then
  echo "SKIP: the window tests need$missing (scripts/deps.sh installs them)"
  exit 77
fi
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
# The run's runtime folder: the accessibility bus's socket, and a folder for each kvhost the
# case starts (its window endpoints, its view's accessibility socket, tmux's). Sockets' paths
# have at most 107 bytes, so it lies in /tmp, never in the build folder or a TMPDIR of any
# depth; its own for each run, so that cases running at the same time each have their own bus.
XDG_RUNTIME_DIR=$(mktemp -d /tmp/kvgui.XXXXXX) || exit 1
export XDG_RUNTIME_DIR
dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/gui_test.py" "$@"
status=$?
rm -rf "$XDG_RUNTIME_DIR"
exit $status
