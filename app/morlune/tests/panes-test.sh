#!/usr/bin/env bash
# panes-test.sh PROGRAM DEMO_FOLDER OUTDIR: the frame's two docking panes under a real
# window manager (openbox), driven by MORLUNE_AUTOMATE on a copy of the demo folder.
# Recording: with Tonvale's folder backend (the microphone hears a 2 s 440 Hz tone),
# "followread" opens the record pane on a sentence; record about 2 s, stop, play it back:
# the folder receives a sound of the recorded length holding the tone
# (OUTDIR/record-pane.png while recording), the pane floating beside the window where the
# screen has room. Strokes: "gotochar" opens the stroke pane on
# 永; two strokes stepped (OUTDIR/stroke-pane.png); writing mode shows the pad
# (OUTDIR/stroke-writing.png); the pane closed by the window manager comes back with the
# content view's strokes button, where the learner moved it. Each run ends with the window manager's close and
# status 0.
set -euo pipefail
program=$1 demo=$2 out=$3
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "panes test" panes
mkdir -p "$out"
# The recording's length is measured between two trace lines: they are looked for often.
wait_hz=20
main=""
# seen TEXT: wait_for TEXT, then the time it was seen.
seen() {
  wait_for "$1"
  date +%s.%N
}
# start NAME SCRIPT [ENV...]: the program on a fresh copy of the demo folder; its panes
# float (the learner left them floating), with $docked set they open docked as the demo's
# settings have them.
start() {
  fresh_home
  # No scheduled update check: it saves its date into the settings, which the last run
  # expects the close to leave as they were.
  sed -i 's/ cycle="[0-9-]*"/ cycle="-1"/' "$work/home/config.xml"
  local flag=1
  [ -n "${docked:-}" ] && flag=0
  sed -i -e "s/ stroke=\"[01]\"/ stroke=\"$flag\"/" -e "s/ record=\"[01]\"/ record=\"$flag\"/" "$work/home/config.xml"
  cp "$work/home/config.xml" "$work/config-before.xml"
  log="$work/$1.log"
  printf '%s\n' "$2" >"$work/$1.script"
  shift 2
  : >"$log"
  start_program "$@" MORLUNE_AUTOMATE="$work/$(basename "$log" .log).script"
  wait_for "Automate: wait 3001"
  main=$(program_window)
  [ -n "$main" ] || fail "no window of the program"
}
# floats PANE: "X Y W H WX WY WW WH", the last place pane PANE floated at and the window
# beside it, from the trace.
floats() {
  sed -n "s/^Pane $1 floats at \([-0-9]*\),\([-0-9]*\) \([0-9]*\)x\([0-9]*\) beside the window \([-0-9]*\),\([-0-9]*\) \([0-9]*\)x\([0-9]*\)$/\1 \2 \3 \4 \5 \6 \7 \8/p" "$log" | tail -1
}
# finish: the window manager closes the main window; status 0, no sanitizer report.
finish() {
  wmctrl -i -c "$main"
  reap
  check_end --script
}

start_wm

# --- Recording ---
sound="$work/sound"
mkdir -p "$sound"
sox -n -r 44100 -b 16 -c 2 "$sound/input.wav" synth 2 sine 440 vol 0.5
# 我们一起学习中文，每天读一句。 (the content pages hand the Chinese without spaces)
sentence='%E6%88%91%E4%BB%AC%E4%B8%80%E8%B5%B7%E5%AD%A6%E4%B9%A0%E4%B8%AD%E6%96%87%EF%BC%8C%E6%AF%8F%E5%A4%A9%E8%AF%BB%E4%B8%80%E5%8F%A5%E3%80%82'
start record "wait 3001
app://followread?data=$sentence
wait 1500
command record:1010
wait 2000
command record:1011
wait 500
command record:1012
wait 4000
wait 60000" TONVALE_AUDIO="file:$sound"
# The window at the screen's left edge leaves room on its right: the pane opens there, off
# the page.
xdotool windowmove --sync "$main" 0 0
wait_for "Record pane shown: "
read -r x y w h wx wy ww wh <<<"$(floats 5091)"
[ -n "${wh:-}" ] || fail "the record pane did not float"
[ "$x" -ge $((wx + ww)) ] || fail "the floating record pane covers the window: $(floats 5091)"
grep -qF "Record pane shown: 我们一起学习中文，每天读一句。" "$log" || fail "the record pane did not take the sentence"
# Both moments are taken as the lines appear (polled often), the stop's while the picture
# is taken, not after it.
started=$(wait_hz=50 seen "Automate: command record:1010")
(wait_hz=50 seen "Automate: command record:1011" >"$work/stopped-at") &
stamper=$!
sleep 1.2
screenshot "$out/record-pane.png"
wait "$stamper" || fail "the recording was not stopped"
stopped=$(cat "$work/stopped-at")
wait_for "Automate: wait 60000"
finish
recorded=$(echo "$stopped - $started" | bc -l)
python3 - "$sound" "$recorded" <<'PY' || fail "the played recording is wrong"
import os, struct, sys, wave
folder, recorded = sys.argv[1], float(sys.argv[2])
plays = [f for f in os.listdir(folder) if f.startswith("play-")]
if not plays:
    sys.exit("no sound was played")
def frames(name):
    with wave.open(os.path.join(folder, name)) as w:
        assert (w.getframerate(), w.getsampwidth(), w.getnchannels()) == (44100, 2, 2), name
        data = w.readframes(w.getnframes())
    return [struct.unpack_from("<h", data, i)[0] for i in range(0, len(data) - 3, 4)]
longest = max(plays, key=lambda f: os.path.getsize(os.path.join(folder, f)))
played, heard = frames(longest), frames("input.wav")
seconds = len(played) / 44100
print(f"recorded for {recorded:.3f} s, played {seconds:.3f} s ({longest})")
if abs(seconds - recorded) > 0.4:
    sys.exit("the played sound is not as long as the recording")
if played[:1000] != heard[:1000]:
    sys.exit("the played sound does not begin with the microphone's samples")
crossings = sum(1 for a, b in zip(played[:44100], played[1:44100]) if a < 0 <= b)
print(f"upward zero crossings in the first second: {crossings}")
if abs(crossings - 440) > 2:
    sys.exit("the played sound does not hold the 440 Hz tone")
PY

# --- Strokes ---
start strokes "wait 3001
app://gotochar?data=%E6%B0%B8
wait-page
wait 1500
command stroke:1008
wait 2500
command stroke:1008
wait 2500
wait 3002
command stroke:1011
wait 1500
wait 3003
wait 3000
wait 3004
command content:1012
wait 1500
command stroke:1009
command frame:32811
wait 500
wait 60000" TONVALE_AUDIO=null
wait_for "Stroke pane shown"
wait_for "Strokes of 永 shown"
wait_for "Automate: wait 3002"
sleep 0.5
screenshot "$out/stroke-pane.png"
wait_for "Automate: wait 3003"
sleep 0.5
screenshot "$out/stroke-writing.png"
# The learner moves the floating pane and closes it; the content view's strokes button
# opens it again where the learner left it.
pane=$(xdotool search --onlyvisible --pid "$pid" | grep -vx "$main" | head -1)
[ -n "$pane" ] || fail "the stroke pane is not a floating window of its own"
xdotool windowmove --sync "$pane" 40 60
wmctrl -i -c "$pane"
wait_for "Automate: wait 60000"
[ "$(grep -cF "Stroke pane shown" "$log")" -eq 2 ] || fail "the strokes button did not open the pane again"
read -r x y _ <<<"$(floats 5092)"
[ "${x:-999}" -le 80 ] && [ "${y:-999}" -le 120 ] || fail "the pane did not open where the learner left it: $(floats 5092)"
finish
# The outline switched off and the ink width 9 stay with the settings.
grep -qE '<System [^>]*showborder="0"[^>]*width="9"' "$work/home/config.xml" ||
  fail "the stroke options were not saved: $(grep '<System' "$work/home/config.xml")"
# Docked (the learner docked both panes last time): writing mode widens the stroke pane,
# and the record pane opens below it.
docked=1 start docked "wait 3001
app://gotochar?data=%E6%B0%B8
wait-page
wait 1500
command stroke:1008
wait 1500
command stroke:1011
wait 500
app://followread?data=%E6%88%91%E4%BB%AC
wait 1500
wait 3002
command stroke:1020
wait 3003
wait 60000" TONVALE_AUDIO=null
wait_for "Automate: wait 3002"
grep -qF "Stroke pane shown (docked)" "$log" || fail "the stroke pane did not open docked"
sleep 0.5
screenshot "$out/docked-panes.png"
# The ink width button opens the frame's width menu with the saved width (8) checked.
wait_for "Automate: wait 3003"
sleep 0.7
screenshot "$out/stroke-width-menu.png"
xdotool key Escape
finish
# Nothing the settings keep was changed: the close leaves the file as it was.
cmp -s "$work/config-before.xml" "$work/home/config.xml" || fail "the close rewrote unchanged settings"
echo "panes test: passed; screenshots $out/record-pane.png $out/stroke-pane.png $out/stroke-writing.png $out/docked-panes.png $out/stroke-width-menu.png"
