#!/usr/bin/env bash
# morlune-demo-speak: the samples of the espeak-ng command for every text of a batch (a
# text spoken after others must not sound different), and bad lists refused before any
# file is written.
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
speak() { "$tool" --voice cmn-latn-pinyin --rate 140 "$@"; }

# The same text twice and others between: each WAV is byte for byte the command's.
texts=("zhong1" "Nǐ hǎo! Wǒ jiào Lǐ Míng." "zhong1" "lv4")
: > "$work/good.list"
for i in "${!texts[@]}"; do printf '%s\t%s\n' "$work/$i.wav" "${texts[$i]}" >> "$work/good.list"; done
speak "$work/good.list"
for i in "${!texts[@]}"; do
  espeak-ng -v cmn-latn-pinyin -s 140 -w "$work/command.wav" "${texts[$i]}"
  # The command's header may carry placeholder sizes: compare from the data on.
  cmp -s <(tail -c +45 "$work/command.wav") <(tail -c +45 "$work/$i.wav") ||
    fail "text $i (\"${texts[$i]}\") differs from the command's recording"
  [ "$(od -An -tu4 -j24 -N4 "$work/$i.wav" | tr -d ' ')" = 22050 ] || fail "text $i: sample rate"
  [ "$(od -An -tu2 -j22 -N2 "$work/$i.wav" | tr -d ' ')" = 1 ] || fail "text $i: channels"
  [ "$(od -An -tu2 -j34 -N2 "$work/$i.wav" | tr -d ' ')" = 16 ] || fail "text $i: bits"
  [ "$(od -An -tu4 -j40 -N4 "$work/$i.wav" | tr -d ' ')" = $(( $(stat -c %s "$work/$i.wav") - 44 )) ] ||
    fail "text $i: data size"
done
[ -z "$(find "$work" -name '.*')" ] || fail "temporary files left: $(find "$work" -name '.*')"

# Each bad list follows a good line: the tool fails, says which line, and writes nothing.
tab=$'\t'
cases=(
  "no tab|line 2 without a tab"
  "empty output|${tab}ni3"
  "empty text|$work/x.wav${tab}"
  "two tabs|$work/x.wav${tab}ni3${tab}hao3"
  "control character|$work/x.wav${tab}ni3"$'\r'
  "output twice|$work/first.wav${tab}hao3"
)
for c in "${cases[@]}"; do
  name=${c%%|*}
  printf '%s\t%s\n%s\n' "$work/first.wav" "ni3" "${c#*|}" > "$work/bad.list"
  if speak "$work/bad.list" 2> "$work/err"; then fail "$name: accepted"; fi
  grep -q "bad.list:2: " "$work/err" || fail "$name: the message names no line: $(cat "$work/err")"
  [ ! -e "$work/first.wav" ] && [ ! -e "$work/x.wav" ] || fail "$name: a file was written"
done
if speak "$work/missing.list" 2>/dev/null; then fail "a missing list accepted"; fi
if "$tool" --voice cmn-latn-pinyin --rate 9999 "$work/good.list" 2>/dev/null; then fail "a bad rate accepted"; fi
if "$tool" --voice no-such-voice --rate 140 "$work/good.list" 2>/dev/null; then fail "an unknown voice accepted"; fi
echo "speak tests passed"
