#!/usr/bin/env bash
# Exploratory fuzzing, beside the test command (whose fuzz step tries the same inputs on
# every run): builds the fuzz tree (build/fuzz) and runs every fuzz target, or the ones
# named, for MINUTES each from a random seed, JOBS targets at a time, each over a scratch
# copy of its seed corpus (the committed seeds are never written). Says per target how
# many inputs it tried, its seed, and any find: the input is kept as
# build/fuzz/explore/TARGET/crash-* (or leak-, timeout-, oom-); mend the fault, add the
# input to the target's seed folder (so that every run of the test command replays it)
# and run again until nothing is found. Exits 1 when anything was found.
#
# Usage: scripts/fuzz-explore.sh [-m MINUTES] [-j JOBS] [TARGET...]
#   MINUTES: per target, default 10; JOBS: targets at a time, default the number of cores.
#   Others sharing the machine: run it as `nice -n 10 scripts/fuzz-explore.sh -j 4`.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=10
jobs=$(nproc)
while getopts 'm:j:' opt; do
  case $opt in
    m) minutes=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) echo "usage: $0 [-m MINUTES] [-j JOBS] [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ $minutes =~ ^[1-9][0-9]*$ && $jobs =~ ^[1-9][0-9]*$ ]] || { echo "MINUTES and JOBS are whole numbers" >&2; exit 2; }

tree=build/fuzz
mkdir -p "$tree"
{ CC=clang CXX=clang++ cmake -S . -B "$tree" -G Ninja -DMORLUNE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
  cmake --build "$tree" -j "$jobs" --target fuzz_targets; } >"$tree/explore-build.log" 2>&1 ||
  { cat "$tree/explore-build.log"; echo "== the fuzz tree did not build"; exit 2; }

declare -A binary=() seeds=()
names=()
while IFS=$'\t' read -r name bin corpus; do
  [ -n "$name" ] || continue
  binary[$name]=$bin seeds[$name]=$corpus
  names+=("$name")
done <"$tree/fuzz-targets.txt"
if [ $# -gt 0 ]; then
  for name in "$@"; do
    [ -n "${binary[$name]:-}" ] || { echo "no fuzz target $name (see $tree/fuzz-targets.txt)" >&2; exit 2; }
  done
  names=("$@")
fi

out=$(cd "$tree" && pwd)/explore
rm -rf "$out"
mkdir -p "$out"
echo "== Exploring ${#names[@]} fuzz targets, $minutes min each, $jobs at a time (logs in $out)"

# Inputs may grow to 2 MiB: a converter whose time grows faster than its input is slow
# only on large inputs, which libFuzzer's default limit (the largest seed, at least 4 KiB)
# never lets it try.
max_len=$((2 << 20))

# A megabyte of "[[" without "]]" (markup that never closes), as each converter of course
# and template text reads its input, beside the committed seeds.
large_seed() {
  local file=$1/large-open-markup
  case $2 in
    fuzz_formwyn_data_text | fuzz_formwyn_xml) ;;
    fuzz_formwyn_parse) printf '\x10{{ZyTag:T/}}\0<R><T>' >"$file" ;;  # a plain data text of a value tag
    fuzz_markup) printf '<TextBlock>' >"$file" ;;
    *) return 0 ;;
  esac
  head -c $((1 << 20)) /dev/zero | tr '\0' '[' >>"$file"
}

# One target: a random 31-bit seed (told in the summary, so that a run can be repeated),
# the test environment's sanitizer options, libFuzzer's statistics at the end.
explore() {
  local name=$1 dir=$out/$1
  local seed
  seed=$(( $(od -An -N4 -tu4 /dev/urandom) % 2147483647 + 1 ))
  mkdir -p "$dir/corpus"
  cp -r "${seeds[$name]}"/. "$dir/corpus"/ 2>/dev/null || true
  large_seed "$dir/corpus" "$name"
  echo "$seed" >"$dir/seed"
  local status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_odr_violation=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
  TONVALE_AUDIO=null \
    "${binary[$name]}" -seed="$seed" -max_total_time=$((minutes * 60)) -timeout=10 -max_len=$max_len -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" >"$dir.log" 2>&1 || status=$?
  echo "$status" >"$dir/status"
}

running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  explore "$name" &
  running=$((running + 1))
done
wait

found=0
printf '%-28s %12s %11s  %s\n' target executions seed result
for name in "${names[@]}"; do
  dir=$out/$name
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir.log" | tail -1)
  finds=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
            -o -name 'oom-*' \) | sort | tr '\n' ' ')
  result="clean"
  if [ "$(cat "$dir/status")" != 0 ] || [ -n "$finds" ]; then
    result="FOUND (exit $(cat "$dir/status")): ${finds:-see $dir.log}"
    found=1
  fi
  printf '%-28s %12s %11s  %s\n' "$name" "${runs:-?}" "$(cat "$dir/seed")" "$result"
done
exit $found
