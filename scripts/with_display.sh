#!/usr/bin/env bash
# Runs a command on a virtual X server and in a D-Bus session of its own, as the GUI tests need:
#   bash scripts/with_display.sh <command> [arguments...]
# Xvfb picks a free display number itself (-displayfd), so that several of these may run at once.
# XVFB_SCREEN sets the screen (WxHxDEPTH, 1280x1024x24 when unset): a window that does not fit on
# the screen cannot be read back whole.
# WebKitGTK cannot use its compositing mode when it runs as root, and the accessibility bridge
# only slows GTK down here.
# The session has a home of its own, removed with it: HOME and the XDG folders point into its
# scratch folder, so that nothing started on the display (the web engine and its caches, the
# services D-Bus starts for it: the accessibility bus, dconf) reads or writes the user's own.
set -euo pipefail
for tool in Xvfb dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "with_display.sh: $tool is missing (scripts/install_deps.sh)" >&2; exit 1; }
done
work="$(mktemp -d)"
source "$(dirname "$0")/scratch_home.sh"
use_scratch_home "$work/home"
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; [ -n "${KEEP_XVFB_LOG:-}" ] && cp "$work/xvfb.log" /tmp/xvfb_last.log; rm -rf "$work"' EXIT
# Xvfb tries display numbers from the lowest up, and one that another server is just taking costs
# it a wait: with many tests starting servers at once on a loaded machine it has taken over ten
# seconds to find its own. A minute, then.
for _ in $(seq 1 1200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$work/display" ] || { echo "with_display.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
dbus-run-session -- "$@"
