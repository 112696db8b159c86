#!/usr/bin/env bash
# make-fixtures.sh KIND OUTDIR: the sounds the sound library is tested and measured with.
#   tests  small tones in every format the decoders take, and a chained Ogg file
#   seeds  tiny files for the fuzz corpora (committed under fuzz/seeds)
#   bench  60-second sweeps for the decoding benchmarks
# Needs sox, lame and oggenc (scripts/install-deps.sh installs them).
set -euo pipefail
kind=$1
out=$2
mkdir -p "$out"
cd "$out"
tone() { sox -q -D -n "$@"; }
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }

case "$kind" in
tests)
  tone -r 44100 -c 2 -b 16 -e signed tone440.wav synth 2 sine 440 vol 0.5
  tone -r 22050 -c 1 -b 8 -e unsigned tone440-u8-mono.wav synth 2 sine 440 vol 0.5
  # Constant bit rate without an Info frame: the length comes from the size.
  lame --quiet -t -b 128 tone440.wav tone440-cbr.mp3
  # Variable bit rate with a Xing header (frame count and seek table).
  lame --quiet -V 5 tone440.wav tone440-vbr.mp3
  # An ID3v2 tag before the first frame.
  lame --quiet -b 96 --resample 44.1 --id3v2-only --tt Tone --ta Morlune tone440.wav tone440-id3.mp3
  oggenc -Q -s 1 -q 3 -o tone440.ogg tone440.wav
  # Variable bit rate whose halves differ (silence, then noise at ten times the bytes): only
  # the Xing seek table finds the middle.
  tone -r 44100 -c 1 -b 16 -e signed quiet.wav synth 1 sine 440 vol 0
  tone -r 44100 -c 1 -b 16 -e signed loud.wav synth 1 whitenoise vol 0.5
  sox quiet.wav loud.wav halves.wav
  lame --quiet -V 0 halves.wav halves-vbr.mp3
  rm quiet.wav loud.wav halves.wav
  tone -r 22050 -c 1 -b 16 short.wav synth 0.5 sine 880
  oggenc -Q -s 2 -o short.ogg short.wav
  cat tone440.ogg short.ogg > chained.ogg
  ;;
seeds)
  tone -r 8000 -c 1 -b 16 -e signed seed.wav synth 0.05 sine 440
  tone -r 8000 -c 2 -b 8 -e unsigned seed-u8.wav synth 0.02 sine 440
  tone -r 16000 -c 1 -b 16 seed-src.wav synth 0.2 sine 440
  lame --quiet -b 32 seed-src.wav seed.mp3
  lame --quiet -V 9 --id3v2-only --tt Seed seed-src.wav seed-id3.mp3
  oggenc -Q -s 3 -q 0 -o seed.ogg seed-src.wav
  rm seed-src.wav
  # Tags behind the frames: an APE tag (one text item, footer only), then ID3v1.
  {
    cat seed.mp3
    printf "$(le32 4)$(le32 0)"; printf 'Title\0Seed'
    printf 'APETAGEX'; printf "$(le32 2000)$(le32 50)$(le32 1)$(le32 0)"; printf '\0%.0s' 1 2 3 4 5 6 7 8
    printf 'TAGSeed'; printf '\0%.0s' $(seq 1 121)
  } > seed-tags.mp3
  # An odd-sized chunk (padded) before the data and a chunk behind it.
  {
    printf 'RIFF'; printf "$(le32 192)"; printf 'WAVEfmt '; printf "$(le32 16)"
    printf "$(le16 1)$(le16 1)$(le32 8000)$(le32 16000)$(le16 2)$(le16 16)"
    printf 'LIST'; printf "$(le32 3)"; printf 'abc\0'
    printf 'data'; printf "$(le32 128)"
    for i in $(seq 0 63); do printf "$(le16 $(( (i * 997) % 20000 )))"; done
    printf 'junk'; printf "$(le32 8)"; printf 'trailing'
  } > odd-chunk.wav
  ;;
bench)
  tone -r 44100 -c 2 -b 16 -e signed sweep.wav synth 60 sine 200-4000 vol 0.5
  lame --quiet -b 128 sweep.wav sweep.mp3
  oggenc -Q -s 4 -q 3 -o sweep.ogg sweep.wav
  ;;
*)
  echo "usage: make-fixtures.sh tests|seeds|bench OUTDIR" >&2
  exit 2
  ;;
esac
