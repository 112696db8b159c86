#!/usr/bin/env bash
# with-window-manager.sh PROGRAM [ARGS...]: runs PROGRAM on the current X server with a
# window manager (openbox) beside it when one is installed, so that windows get their
# frames and placement as on a desktop; the window manager is ended afterwards.
set -uo pipefail
wm_pid=""
if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  # Until it has taken the screen (it answers as the window manager), at most 180 s.
  for _ in $(seq 1800); do
    wmctrl -m >/dev/null 2>&1 && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.1
  done
  wmctrl -m >/dev/null 2>&1 || { echo "with-window-manager: the window manager did not start" >&2; exit 1; }
fi
"$@"
status=$?
[ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
exit $status
