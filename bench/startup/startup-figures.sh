#!/usr/bin/env bash
# startup-figures.sh [BUILD] [CPUS]: the start-up figures of docs/performance.md in one command, from the
# release tree BUILD (default build/release, with -DMORLUNE_BENCH=ON), every program pinned
# to CPUS (default 0,1; Morlune and the bare window alike), each side under an X server of
# its own run by xvfb-run: Morlune beside the bare window with a web view (speed, in eleven
# alternating pairs), the private memory of both trees, and the window thread's
# zero-timeout polls of both (poll-count.sh, five runs each; needs strace). The load
# average is printed before and after.
set -euo pipefail
build=${1:-build/release} cpus=${2:-0,1}
here=$(cd "$(dirname "$0")" && pwd)
for file in "$build/bench/startup/startup_bench" "$build/bench/startup/bare_webview" "$build/app/Morlune"; do
  [ -x "$file" ] || { echo "missing $file: build the release tree with -DMORLUNE_BENCH=ON first" >&2; exit 1; }
done
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores, pinned to $cpus"
xvfb-run -a taskset -c "$cpus" "$build/bench/startup/startup_bench" \
  --benchmark_filter='StartupBesideBareWebView|MemoryBesideBareWebView'
xvfb-run -a taskset -c "$cpus" "$here/poll-count.sh" "$build/app/Morlune" "$build/bench/startup/bare_webview" \
  "$build/demo" 5
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
