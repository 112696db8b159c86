#!/usr/bin/env bash
# run-fuzzer.sh BINARY SEEDS WORKDIR RUNS SEED: runs a libFuzzer target over a scratch copy
# of its seed corpus (the committed seeds are never written) for a fixed number of inputs
# from a fixed random seed, so that two runs of one commit try the same inputs. Nothing in
# the run depends on the clock (no time limit; the corpus is never read back from its
# folder: -reload=0, once a second otherwise) nor on where memory lies: libFuzzer takes
# the values the code compares, pointers among them, as material for its mutations, so the
# run goes without address randomisation where the system lets it.
set -euo pipefail
bin=$1; seeds=$2; work=$3; runs=$4; seed=$5
rm -rf "$work"; mkdir -p "$work"
cp -r "$seeds"/. "$work"/ 2>/dev/null || true
fixed=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed=(setarch "$(uname -m)" -R)
else
  echo "run-fuzzer.sh: address randomisation stays on (setarch -R refused): the inputs tried may differ between runs"
fi
exec "${fixed[@]}" "$bin" -runs="$runs" -seed="$seed" -reload=0 -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$work"
