#!/usr/bin/env bash
# lesson-controls-test.sh PROGRAM DEMO_FOLDER OUTDIR LANGTOOL: a lesson's own controls used
# as a learner uses them, under openbox, the player bar's with the real pointer and keys
# (the script's "locate" lines only say where a control is; xdotool clicks and types there
# through the X server). Texts come from the copy's language file.
#  - The player bar of the text "My family", its sound written to files: Mute silences
#    what is heard until "Sound on"; a click on the volume slider sets the volume where it
#    lands, Home on the slider silences the sound and End gives it back; Play after the
#    end plays it again, and a click three quarters along the position slider goes on from
#    there: the line lit next is the one the sound went on in, and the part skipped is not
#    heard (OUTDIR/lesson-player-muted.png).
#  - Mute across lessons: the volume slider set, Mute, the tree to another lesson (which
#    starts silent), Sound on: that lesson is heard at the level set before the mute, sample
#    for sample against the same lesson heard at the full volume before; the slider stands
#    at that level and the speaker shows unstruck (OUTDIR/lesson-mute-next-lesson.png).
#  - The page's study switches reach the program: "Always show translation" holds for the
#    next lesson shown. The cards of a lesson: a card remembered, "Clear all marks" asked
#    and answered Cancel (the mark stays), asked again and answered Ok (the mark goes); the
#    next lesson picked in the tree opens on its cards (OUTDIR/lesson-clear-marks.png).
#  Each run ends with the window manager's close.
set -euo pipefail
program=$1 demo=$2 out=$3 langtool=$4
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "lesson controls test" lessoncontrols
mkdir -p "$out"
# The sound's moments are taken from the trace as the lines appear.
wait_hz=20
start_wm

text() { "$langtool" --config "$work/home/config.xml" get "$work/home/Language/english.lang" "$1"; }
# run NAME SCRIPT [VAR=VALUE...]: the program on a fresh copy with the script, in the
# background; its trace in $work/NAME.log, its pages in $work/NAME/.
run() {
  local name=$1
  log="$work/$name.log"
  fresh_home
  mkdir "$work/$name"
  printf '%s\n' "$2" >"$work/$name.script"
  : >"$log"
  shift 2
  start_program MORLUNE_AUTOMATE="$work/$name.script" MORLUNE_PAGE_DUMP="$work/$name" "$@"
}
finish() {
  wm_close_all
  reap
  check_end --script
}
# volume: the last volume the player was given; volumes: how many it was given.
volume() { grep "^Player volume: " "$log" | tail -n 1 | grep -oE '[0-9]+$' || true; }
volumes() { grep -c "^Player volume: " "$log" || true; }
# until_true TEXT COMMAND...: until COMMAND succeeds; TEXT says what did not come.
until_true() {
  local what=$1 deadline=$((SECONDS + limit))
  shift
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before: $what"
    [ $SECONDS -lt $deadline ] || fail "not within ${limit}s: $what"
    nap 0.05
  done
}
volume_is() { [ "$(volume)" = "$1" ]; }
more_volumes() { [ "$(volumes)" -gt "$1" ]; }
lit_count() { grep -c "^Highlight: line " "$log" || true; }
more_lit() { [ "$(lit_count)" -gt "$1" ]; }
# since LINE: the trace after the script line LINE.
since() { awk -v from="Automate: $1" 'index($0, from) == 1 { on = 1; next } on' "$log"; }
lesson="wait 1500
click Reading
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
click Spring
wait-page"

# --- The player bar ---
fresh_home
mute=$(text 0x10f004) unmute=$(text 0x10f005) play=$(text 0x10f001)
mkdir "$work/audio"
# The text "My family" plays as its page opens; the position slider is clicked once the
# learner has played it again with Play (its button shows once the sound has ended).
run player "wait 1500
click Reading
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
click My family
wait-page
locate $mute
locate $unmute
locate #1091
locate $play
locate #1090
wait 600000" TONVALE_AUDIO="file:$work/audio"
wait_for "Highlight: line 1 at"
point "$mute"
click_point
until_true "Mute silencing the sound" volume_is 0
# The learner keeps the sound muted a while: longer than any pause of the recording.
point "$unmute"
screenshot "$out/lesson-player-muted.png"
sleep 2.5
lit_before=$(lit_count)
click_point
until_true "Sound on giving the volume back" volume_is 100
# Sound is heard again before the volume slider is touched: a line lit after Sound on,
# and a second of it. Otherwise, on a quick machine, the slider's Home can land in the
# same pause of the recording as Sound on, and the two silences run into one.
until_true "a line lit after Sound on" more_lit "$lit_before"
sleep 1
# The volume slider: a click in its middle, then its keys.
point "#1091"
given=$(volumes)
click_point 0.5
until_true "a click on the volume slider" more_volumes "$given"
middle=$(volume)
[ "$middle" -ge 40 ] && [ "$middle" -le 60 ] || fail "a click in the middle of the volume slider set $middle"
xdotool key Home
until_true "Home on the volume slider silencing the sound" volume_is 0
sleep 2.5
xdotool key End
until_true "End on the volume slider giving the full volume" volume_is 100
# Play once the sound has ended, then a click three quarters along the position slider.
point "$play"
click_point
replayed() { since "locate #1090" | grep -q "^Highlight: line 1 at"; }
until_true "Play playing the text again" replayed
point "#1090"
click_point 0.75
until_true "the click on the position slider" grep -q "^Player seek: " "$log"
read -r at length < <(grep "^Player seek: " "$log" | head -n 1 | sed 's/^Player seek: [0-9]*%, \([0-9]*\) s of \([0-9]*\)$/\1 \2/')
[ "$length" -gt 0 ] && [ "$at" -ge $((length * 6 / 10)) ] || fail "the click on the position slider went to $at s of $length"
# The line lit next is the one the sound went on in, past those before it.
lit() { awk '/^Highlight: line / { line = $3; at = $5 } /^Player seek: / { exit } END { print line }' "$log"; }
next_lit() { awk '/^Player seek: / { on = 1 } on && /^Highlight: line / { print $3, $5; exit }' "$log"; }
lit_after_seek() { [ -n "$(next_lit)" ]; }
until_true "a line lit after the seek" lit_after_seek
before=$(lit)
read -r next start < <(next_lit)
[ "$next" -ge $((before + 2)) ] && [ "$start" -le "$at" ] ||
  fail "line $next (from $start s) was lit after the seek to $at s from line $before"
# The rest of the sound plays out.
sleep $((length - at + 1))
finish
python3 - "$work/audio" "$length" <<'PY' || fail "what was heard does not follow the player bar"
import array, os, sys, wave
folder, length = sys.argv[1], int(sys.argv[2])
heard, runs = 0.0, []
for name in sorted((f for f in os.listdir(folder) if f.startswith("play-")), key=lambda f: int(f[5:-4])):
    with wave.open(os.path.join(folder, name)) as w:
        rate, channels, frames = w.getframerate(), w.getnchannels(), w.getnframes()
        samples = array.array("h")
        samples.frombytes(w.readframes(frames))
    heard += frames / rate
    # The stretches of exact silence, each with whether sound came after it.
    start = None
    for f in range(frames + 1):
        quiet = f < frames and not any(samples[f * channels:(f + 1) * channels])
        if quiet and start is None:
            start = f
        elif not quiet and start is not None:
            runs.append(((f - start) / rate, f < frames))
            start = None
print("heard %.2f s of a %d s sound played twice; silent stretches %s" %
      (heard, length, [round(r, 2) for r, _ in runs if r > 0.3]))
# The recording's own pauses are under 1.5 s: two stretches of 2 s and more, each with
# sound after it, are the mute and the volume at 0.
if sum(1 for r, more in runs if r >= 2 and more) < 2:
    sys.exit("the sound was not silent while muted and while the volume was at 0, or not heard again")
if heard > 2 * length - 2:
    sys.exit("the seek skipped nothing of the sound")
PY

# --- Mute across lessons ---
# The conversation "Where are you from" heard at the full volume first, as the reference of
# what it sounds like; then "Hello", where the learner sets the volume slider (the level)
# and mutes; the tree back to "Where are you from", which starts silent; Sound on: the rest
# of it is heard at the level set before the mute, the slider stands there, and the speaker
# shows unstruck (OUTDIR/lesson-mute-next-lesson.png).
# frames FILE: the frames of sound written to a play-N.wav so far (16-bit mono).
frames() { local size; size=$(stat -c %s "$1" 2>/dev/null || echo 44); echo $(((size - 44) / 2)); }
has_frames() { [ "$(frames "$1")" -ge "$2" ]; }
mkdir "$work/audio-mute"
run mute "wait 1500
click Conversations
wait-page
wait 1000
tree Where are you from
wait-page
locate Hello
wait-page
locate #1091
locate $mute
locate $unmute
locate Where are you from
wait-page
locate $unmute
locate $mute
wait 600000" TONVALE_AUDIO="file:$work/audio-mute"
rate=22050
# The reference: eight seconds of the conversation at the full volume.
point Hello
until_true "eight seconds of \"Where are you from\"" has_frames "$work/audio-mute/play-1.wav" $((8 * rate))
click_point
point "#1091"
read -r sx sy sw sh <<<"$px $py $pw $ph"
given=$(volumes)
click_point 0.6
until_true "a click on the volume slider" more_volumes "$given"
level=$(volume)
[ "$level" -ge 45 ] && [ "$level" -le 75 ] || fail "a click at 0.6 of the volume slider set $level"
point "$mute"
click_point
until_true "Mute silencing the sound" volume_is 0
point "$unmute"
point "Where are you from"
click_point
# Sound on once the lesson has been silent a second.
point "$unmute"
until_true "the next lesson playing, muted" has_frames "$work/audio-mute/play-3.wav" "$rate"
click_point
point "$mute"
until_true "the next lesson heard after Sound on" has_frames "$work/audio-mute/play-3.wav" $((4 * rate))
screenshot "$out/lesson-mute-next-lesson.png"
heard=$(volume)
finish
[ "$heard" = "$level" ] || fail "Sound on in the next lesson gave the volume $heard, not the $level set before the mute"
# The volume slider where the learner left it: the middle of its thumb's light fill.
slider=$(convert "$out/lesson-mute-next-lesson.png" -crop "${sw}x1+$sx+$((sy + sh / 2))" +repage rgb:- |
  python3 -c '
import sys
row = sys.stdin.buffer.read()
light = [x for x in range(len(row) // 3) if min(row[3 * x:3 * x + 3]) >= 190 and len(set(row[3 * x:3 * x + 3])) == 1]
width = len(row) // 3
print(-1 if not light else round(((min(light) + max(light)) / 2 - 7) * 100 / (width - 14)))')
[ "$slider" -ge $((level - 3)) ] && [ "$slider" -le $((level + 3)) ] ||
  fail "after Sound on the volume slider stands at $slider, not at the $level set before the mute"
ls "$work/audio-mute" | grep -q '^play-4\.wav$' && fail "more sounds were played than the three lessons"
python3 - "$work/audio-mute/play-1.wav" "$work/audio-mute/play-3.wav" "$level" <<'PY' ||
import array, math, sys, wave
def samples(name):
    with wave.open(name) as w:
        data = array.array("h")
        data.frombytes(w.readframes(w.getnframes()))
        return data, w.getframerate()
reference, rate = samples(sys.argv[1])
muted, _ = samples(sys.argv[2])
level = int(sys.argv[3])
first = next((i for i, s in enumerate(muted) if s), None)
if first is None:
    sys.exit("the next lesson was silent after Sound on")
if first < rate:
    sys.exit("the next lesson was heard %.2f s into it, while muted" % (first / rate))
# From a moment after Sound on (the volume is applied a block at a time) to the end of
# the reference, sample by sample the same sound.
start, end = first + rate * 3 // 10, min(len(reference), len(muted))
if end - start < rate:
    sys.exit("too little of the next lesson after Sound on to compare: %d frames" % (end - start))
rms = lambda data: math.sqrt(sum(s * s for s in data[start:end]) / (end - start))
ratio = rms(muted) / rms(reference)
print("after Sound on the next lesson is heard at %.3f of the full volume (level %d)" % (ratio, level))
if abs(ratio - level / 100) > 0.03:
    sys.exit("the next lesson was heard at %.3f of the full volume after Sound on, not at the level %d" % (ratio, level))
PY
  fail "the next lesson after Sound on was not heard at the level before the mute"

# --- Study switches, cards and their marks ---
question=$(text 0x10009f) clear=$(text 0x10e02c)
run cards "$lesson
wait 1000
click Page settings
wait 500
click $(text 0x10e024)
wait 500
click ▣
wait 1000
click ✔
wait 1000
click $clear
locate Cancel
wait-idle
click $clear
locate Ok
wait-idle
locate My family
wait-page
wait 600000"
point Cancel
dialog_shot "$out/lesson-clear-marks.png"
click_point
point Ok
click_point
point "My family"
click_point
wait_for "Automate: wait 600000"
opened_on_cards() { since "locate My family" | grep -qF 'Script: switchtab("index","1","2")'; }
until_true "the next lesson opening on its cards" opened_on_cards
finish
# remembered FROM TO: the remembered count the cards showed last between two script lines.
remembered() { between "$1" "$2" | sed -n 's/^Script: updatestatics(".*","\([0-9]*\)")$/\1/p' | tail -n 1; }
[ "$(remembered "click ✔" "click $clear")" = 1 ] || fail "the card was not remembered"
[ "$(grep -cxF "Question box: $question" "$log")" -eq 2 ] || fail "Clear all marks did not ask before each clearing"
[ -z "$(remembered "locate Cancel" "locate Ok")" ] || fail "Clear all marks answered Cancel changed the cards"
[ "$(remembered "locate Ok" "locate My family")" = 0 ] || fail "Clear all marks answered Ok did not clear the mark"
holds "Automate: locate My family" "" "alwaysshow: 1" "My family" ||
  fail "the next lesson did not keep \"Always show translation\""
echo "lesson controls test: passed (pictures in $out/lesson-*.png)"
