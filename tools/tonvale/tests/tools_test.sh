#!/usr/bin/env bash
# tonvale-play and tonvale-rec on the file backend: what is played is written as
# DIR/play-N.wav, and the microphone hears DIR/input.wav. tonvale-decode writes what the
# decoders give.
set -euo pipefail
play=$1
rec=$2
decode=$3
fixtures=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Bytes of a WAV file's data chunk, from the size field at offset $2 (40 in the 44-byte
# header that play-N.wav has, 42 in the recorder's 46-byte header).
data_bytes() { od -An -tu4 -j"${2:-40}" -N4 "$1" | tr -d ' '; }

# A 2-second MP3: the states 3 then 4, and 2 seconds of sound in play-1.wav.
out=$(TONVALE_AUDIO=file:$work "$play" --status "$fixtures/tone440-cbr.mp3")
echo "$out"
first=$(echo "$out" | head -1 | cut -d' ' -f2)
last=$(echo "$out" | tail -1 | cut -d' ' -f2)
[ "$first" = 3 ] || fail "first state $first, not 3"
[ "$last" = 4 ] || fail "last state $last, not 4"
echo "$out" | grep -q "position 1 length 2" || fail "no position 1 of 2 seconds"
[ -f "$work/play-1.wav" ] || fail "no play-1.wav"
bytes=$(data_bytes "$work/play-1.wav")
# libmad keeps the encoder's padding: within a tenth of a second of 2 s.
[ "$bytes" -ge $((176400 * 19 / 10)) ] && [ "$bytes" -le $((176400 * 21 / 10)) ] || fail "play-1.wav holds $bytes bytes"

# The next sound gets the next number; a missing one fails clearly.
TONVALE_AUDIO=file:$work "$play" "$fixtures/tone440-u8-mono.wav"
[ "$(data_bytes "$work/play-2.wav")" = 44100 ] || fail "play-2.wav is not 2 s of 8-bit mono at 22,050"
if TONVALE_AUDIO=nowhere "$play" "$fixtures/tone440.wav" 2>/dev/null; then fail "an unknown backend played"; fi

# A sound of 64 samples ends long before anyone could look at the player's state: it
# still counts as played, and is written whole.
sox -q -D -r 44100 -n -c 2 -b 16 -e signed "$work/short.wav" synth 64s sine 440
TONVALE_AUDIO=file:$work "$play" "$work/short.wav" || fail "the 64-sample sound did not play"
[ "$(data_bytes "$work/play-3.wav")" = 256 ] || fail "play-3.wav does not hold the 64 samples"

# Sounds that cannot be played say why, on standard error and with --status.
mkdir "$work/folder.mp3"
: > "$work/empty.wav"
yes "not a sound" | head -c 5000 > "$work/noise.mp3" || true
cp "$fixtures/tone440.wav" "$work/tone.aac"
while IFS='|' read -r name why; do
  for audio in null "file:$work"; do
    if out=$(TONVALE_AUDIO=$audio "$play" --status "$work/$name" 2>"$work/err"); then fail "$name played"; fi
    grep -qF "cannot be played: $why" "$work/err" || fail "$name: $(cat "$work/err")"
    echo "$out" | grep -qF "not played: $why" || fail "$name with --status: $out"
  done
done <<'CASES'
missing.mp3|no such file
folder.mp3|is a folder
empty.wav|is empty
tone.aac|unknown sound type
noise.mp3|not a sound of its type
CASES

# Recording one second of input.wav.
sox -q -D -n -r 44100 -c 2 -b 16 -e signed "$work/input.wav" synth 2 sine 1000 vol 0.5
TONVALE_AUDIO=file:$work "$rec" --seconds 1 "$work/rec.wav"
bytes=$(data_bytes "$work/rec.wav" 42)
[ "$bytes" = 176400 ] || fail "rec.wav holds $bytes bytes, not one second"
[ "$(stat -c %s "$work/rec.wav")" = $((46 + 176400)) ] || fail "rec.wav is not its header and one second"
[ "$(od -An -tu4 -j4 -N4 "$work/rec.wav" | tr -d ' ')" = $((46 + 176400 - 8)) ] || fail "rec.wav's RIFF size"
[ "$(head -c 4 "$work/rec.wav")" = RIFF ] || fail "rec.wav is no RIFF file"
cmp -s -n $((176400 - 1)) -i 44:46 "$work/input.wav" "$work/rec.wav" || fail "rec.wav does not hold input.wav's sound"
if TONVALE_AUDIO=file:$work/none "$rec" --seconds 1 "$work/x.wav" 2>/dev/null; then fail "recorded without input.wav"; fi
if "$rec" --seconds 0 "$work/x.wav" 2>/dev/null; then fail "zero seconds accepted"; fi
# Decoding to a file: a WAV file comes back sample for sample, an MP3 and an Ogg file as
# their 2 seconds; what cannot be decoded says why and leaves no file.
"$decode" "$fixtures/tone440.wav" "$work/dec.wav"
cmp -s "$fixtures/tone440.wav" "$work/dec.wav" || fail "tonvale-decode changed a WAV file"
"$decode" "$fixtures/tone440-cbr.mp3" "$work/dec-mp3.wav"
bytes=$(data_bytes "$work/dec-mp3.wav")
[ "$bytes" -ge $((176400 * 19 / 10)) ] && [ "$bytes" -le $((176400 * 21 / 10)) ] || fail "dec-mp3.wav holds $bytes bytes"
"$decode" "$fixtures/tone440.ogg" "$work/dec-ogg.wav"
[ "$(data_bytes "$work/dec-ogg.wav")" = 352800 ] || fail "dec-ogg.wav is not 2 s"
if "$decode" "$work/noise.mp3" "$work/dec-noise.wav" 2>"$work/err"; then fail "noise decoded"; fi
grep -qF "cannot be decoded: not a sound of its type" "$work/err" || fail "noise: $(cat "$work/err")"
[ ! -e "$work/dec-noise.wav" ] || fail "a file was left for noise"
echo "tonvale tools: ok"
