#!/usr/bin/env bash
# run-fuzzer.sh BINARY SEEDS WORKDIR SECONDS: runs a libFuzzer target for a few seconds
# over a scratch copy of its seed corpus (the committed seeds are never written).
set -euo pipefail
bin=$1; seeds=$2; work=$3; secs=$4
rm -rf "$work"; mkdir -p "$work"
cp -r "$seeds"/. "$work"/ 2>/dev/null || true
exec "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$work"
