#!/usr/bin/env bash
# run-gui-test.sh PROGRAM [ARGS...]: runs a GUI test program on its own X server, with
# the desktop's cache, data, config, state and runtime folders in a scratch folder that is
# removed afterwards, so that tests never touch the user's or each other's (they run in
# parallel).
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/morlune-gui.XXXXXX")
xvfb=""
child=""
cleanup() {
  [ -n "$child" ] && kill "$child" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
mkdir -p "$scratch/cache" "$scratch/data" "$scratch/config" "$scratch/state" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state"
export HOME="${HOME:-$scratch}"
# The web engine's helper processes run without their bubblewrap sandbox in the test's
# throwaway session (containers without user namespaces refuse it, and the engine then
# cannot start its web process), and draw without GPU compositing (Xvfb has no GPU).
# No accessibility bus exists in the session.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
export GDK_BACKEND=x11 NO_AT_BRIDGE=1
here=$(cd "$(dirname "$0")" && pwd)
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}suppressions=$here/ubsan-webengine.supp"
# The X server: Xvfb on a display number it picks itself (-displayfd), which two servers
# starting at the same moment cannot both take. (xvfb-run -a looks for a free number by its
# lock file and can hand two runs the same one: the second then reaches the first's server
# and is refused for its cookie.)
# MORLUNE_GUI_SCREEN: the screen size of the X server (default 1280x1024x24).
# -noreset: the server does not reset when its last client leaves. A desktop always has
# other clients; here the crash test's reporter connects at the very moment the crashed
# program's connection drops, and a reset then closes the half-made connection.
cookie=$(mcookie)
# The server takes every cookie in its file; the program's file names the display.
touch "$scratch/server.auth" "$scratch/Xauthority"
xauth -q -f "$scratch/server.auth" add :0 . "$cookie"
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 "${MORLUNE_GUI_SCREEN:-1280x1024x24}" -noreset -nolisten tcp \
  -auth "$scratch/server.auth" 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
# Xvfb writes its display number once it accepts connections, or ends without one.
display=""
read -r -t 300 display <"$scratch/display" || true
if [ -z "$display" ]; then
  echo "run-gui-test: the X server did not start:" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi
xauth -q -f "$scratch/Xauthority" add ":$display" . "$cookie"
export DISPLAY=":$display" XAUTHORITY="$scratch/Xauthority"
# In the background so that a TERM from the test runner ends the program and the server.
"$@" &
child=$!
status=0
wait "$child" || status=$?
child=""
exit $status
