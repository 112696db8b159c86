#!/usr/bin/env bash
# run-gui-test.sh PROGRAM [ARGS...]: runs a GUI test program on its own X server, with
# the desktop's cache, data, config, state and runtime folders in a scratch folder that is
# removed afterwards, so that tests never touch the user's or each other's (they run in
# parallel).
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/morlune-gui.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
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
# MORLUNE_GUI_SCREEN: the screen size of the X server (default 1280x1024x24).
# -noreset: the server does not reset when its last client leaves. A desktop always has
# other clients; here the crash test's reporter connects at the very moment the crashed
# program's connection drops, and a reset then closes the half-made connection.
exec xvfb-run -a -s "-screen 0 ${MORLUNE_GUI_SCREEN:-1280x1024x24} -noreset" "$@"
