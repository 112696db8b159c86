#!/usr/bin/env bash
# decode-vs-peers.sh TONVALE_DECODE [SOUNDS] [ROUNDS]: times tonvale-decode beside the
# command-line decoders on the same 60-second sounds, every one a whole process that
# decodes a file into a WAV file: mpg123 -w and sox for MP3, oggdec and sox for Ogg
# Vorbis, sox for WAV. SOUNDS holds sweep.{wav,mp3,ogg} (made by
# soundlib/tests/make-fixtures.sh bench; made in a temporary folder when not given).
# Each pair runs in turn, A B A B ..., after one warm-up of each; the output goes to
# /dev/shm when there is one. Prints the median wall time of each command and the median
# of the pairwise ratios peer time / tonvale-decode time: above 1, tonvale-decode is the
# faster. Quote ratios, not seconds: the machine's speed drifts between runs.
set -euo pipefail
decode=$(realpath "$1")
sounds=${2:-}
rounds=${3:-11}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/tonvale-peers-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
if [ -z "$sounds" ]; then
  sounds=$scratch/sounds
  bash "$here/../../soundlib/tests/make-fixtures.sh" bench "$sounds"
fi
for f in sweep.wav sweep.mp3 sweep.ogg; do
  [ -s "$sounds/$f" ] || { echo "missing $sounds/$f" >&2; exit 2; }
done
seconds=$(soxi -D "$sounds/sweep.wav")

# Wall seconds of one run of the command (its output thrown away).
run() {
  local t
  TIMEFORMAT=%R
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 ) || { echo "failed: $*" >&2; exit 1; }
  echo "$t"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-5s %-8s %10s %10s %8s %13s\n' sound peer "tonvale s" "peer s" ratio "tonvale x rt"
compare() {
  local format=$1 peer=$2
  shift 2
  local input=$sounds/sweep.$format out=$scratch/out.wav
  local -a peerCommand=()
  case $peer in
    mpg123) peerCommand=(mpg123 -q -w "$out" "$input") ;;
    oggdec) peerCommand=(oggdec -Q -o "$out" "$input") ;;
    sox) peerCommand=(sox -q "$input" "$out") ;;
  esac
  run "$decode" "$input" "$out" >/dev/null
  run "${peerCommand[@]}" >/dev/null
  local ours=() theirs=() ratios=()
  for ((i = 0; i < rounds; i++)); do
    local a b
    a=$(run "$decode" "$input" "$out")
    b=$(run "${peerCommand[@]}")
    ours+=("$a")
    theirs+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print (a > 0) ? b / a : 0 }')")
  done
  local mo mt mr
  mo=$(printf '%s\n' "${ours[@]}" | median)
  mt=$(printf '%s\n' "${theirs[@]}" | median)
  mr=$(printf '%s\n' "${ratios[@]}" | median)
  printf '%-5s %-8s %10.3f %10.3f %8.2f %13.0f\n' "$format" "$peer" "$mo" "$mt" "$mr" \
    "$(awk -v s="$seconds" -v t="$mo" 'BEGIN { print (t > 0) ? s / t : 0 }')"
}
compare mp3 mpg123
compare mp3 sox
compare ogg oggdec
compare ogg sox
compare wav sox
