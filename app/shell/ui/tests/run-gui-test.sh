#!/usr/bin/env bash
# Runs a GUI test program under a virtual X server with its own cache, data and runtime
# folders: run-gui-test.sh PROGRAM ARGS...
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/cache" "$tmp/data" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export XDG_CACHE_HOME="$tmp/cache" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/runtime"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
exec timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
