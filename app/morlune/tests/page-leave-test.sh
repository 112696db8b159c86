#!/usr/bin/env bash
# page-leave-test.sh PROGRAM DEMO_FOLDER OUTDIR: what a page was doing ends when the
# learner leaves it, by the tree or by Back, under a real window manager (openbox),
# driven by MORLUNE_AUTOMATE with a learner's clicks on a copy of the demo folder and the
# sound written to files (TONVALE_AUDIO=file:DIR):
#  - after character cards, a lesson's Next sentence moves through its sentences;
#  - cycle read of a sentence does not go on in the next lesson's sound;
#  - Back to the lesson before stops the sound of the lesson left, which lights nothing
#    more, and the tree's node still selected shows its lesson again when clicked
#    (OUTDIR/leave-back.png);
#  - cycle read of a lesson's last sentence goes back to its start again and again
#    (leave-cycle-last.png);
#  - Back during a role play read aloud ends the reading;
#  - the player bar goes with the page whose sound it plays, whatever road leaves it (left
#    while muted, it keeps only the speaker, which turns the sound on again), and comes back
#    with the next page that has a sound of its own, or with a lesson shown again by Back
#    or Forward, whose Play and sentences' play links play its own sound (leave-bar-*.png).
set -euo pipefail
program=$1 demo=$2 out=$3
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "page leave test" leave
limit=${MORLUNE_SMOKE_SECONDS:-300}
trace_skip="^Page \(dumped\|served\): "
mkdir -p "$out" "$work/audio" "$work/pages"
start_wm

script="$work/leave.script"
cat >"$script" <<'EOF'
wait 1500
click Characters
wait-page
wait 1000
tree HSK level 1
wait-page
wait 1000
click ▣
wait 1000
click ☰
wait 1000
click Reading
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
click Spring
wait-page
wait 2000
click Next sentence
wait 1000
click Next sentence
wait 1000
wait 5001
click ⟳
wait 3000
tree My family
wait-page
wait 15000
wait 5002
tree Spring
wait-page
wait 3000
press Back
wait 1500
wait 5003
wait 3000
wait 5004
tree Spring
wait 2000
wait 5005
tree My family
wait-page
wait 1000
tree Spring
wait-page
wait 1000
click-last ⟳
wait 25000
wait 5006
click Role play
wait-page
wait 1000
tree Around town
wait-page
wait 1000
click At the restaurant
wait-page
wait 1000
click Read the roles aloud
wait 3000
press Back
wait 1500
wait 5007
wait 8000
wait 5008
close
EOF
start_program TONVALE_AUDIO="file:$work/audio" MORLUNE_AUTOMATE="$script" MORLUNE_PAGE_DUMP="$work/pages"
# The trace lines from FROM to TO once the page a Back between them asked for has loaded:
# the key reaches the program after the script line, and the page left goes on until then
# (a line lit just before is the lesson's own).
after_back() {
  between "$1" "$2" | awk '/^Automate: press Back$/ { back = 1; next } back && /^Page loaded: / { on = 1; next } on'
}
# Whether the page a Back between FROM and TO asked for has loaded.
back_loaded() {
  between "$1" "$2" | awk '/^Automate: press Back$/ { back = 1 } back && /^Page loaded: / { loaded = 1 } END { exit !loaded }'
}
# The sizes of the sound files written so far.
sizes() { (cd "$work/audio" && stat -c '%n %s' play-*.wav 2>/dev/null || true); }
# The picture and the first sizes once Back's page has loaded: the lesson left is shown and
# heard until then.
wait_for "Automate: wait 5003"
waited=0
until back_loaded "wait 5002" "wait 5004"; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended before the page Back asked for loaded"
  [ $waited -lt $((limit * 5)) ] || fail "the page Back asked for did not load within ${limit}s"
  nap 0.2
  waited=$((waited + 1))
done
screenshot "$out/leave-back.png"
sizes >"$work/sizes-1"
wait_for "Automate: wait 5004"
sizes >"$work/sizes-2"
shot_at "wait 5006" 0 "$out/leave-cycle-last.png"
wait_end
check_end --script

# What an action brings is read up to the next action: it may come after the waits behind it.
# Next sentence after character cards: the lesson's card and counters follow.
next=$(between "click Next sentence" "click ⟳" | grep -c "^Script: updatestatics(" || true)
[ "$next" -ge 2 ] || fail "Next sentence after character cards moved the lesson's sentence $next times"
# Cycle read of Spring's first line ends with Spring: My family is heard and lit, never
# sought back.
between "tree My family" "wait 5002" | grep -q "^Highlight: line " || fail "the next lesson's lines were not lit"
if between "tree My family" "wait 5002" | grep -q "^Cycle read: "; then
  fail "cycle read went on in the next lesson: $(between "tree My family" "wait 5002" | grep "^Cycle read: " | head -n 3)"
fi
# Back: the sound of the lesson left stops and lights nothing on the page shown.
between "press Back" "tree Spring" | grep -qF "Page dumped: " || fail "Back showed no page"
if after_back "wait 5002" "wait 5004" | grep -q "^Highlight: "; then
  fail "the lesson left still lit lines after Back: $(after_back "wait 5002" "wait 5004" | grep "^Highlight: " | head -n 3)"
fi
cmp -s "$work/sizes-1" "$work/sizes-2" ||
  fail "a sound was still heard after Back: $(diff "$work/sizes-1" "$work/sizes-2" | tr '\n' ' ')"
# The node still selected shows its lesson again.
between "wait 5004" "tree My family" | grep -qF "Page sound playing: " || fail "the tree's selected node did not show its lesson"
# Cycle read of the last sentence: its sound ends inside the sentence and starts there again.
back=$(between "click-last ⟳" "wait 5006" | grep -c "^Cycle read: back to " || true)
[ "$back" -ge 3 ] || fail "cycle read of the last sentence went back $back times"
# Back during a role play read aloud: nothing more is read.
between "click Read the roles aloud" "press Back" | grep -q "^Speak: " || fail "the role play was not read aloud"
if after_back "click Read the roles aloud" "wait 5008" | grep -q "^Speak: "; then
  fail "the role play was still read aloud after Back"
fi
# --- The player bar of the page left ---
# The bar belongs to the page whose sound it plays: whatever road leaves that page (the
# link row, a character link, a double click on a word, the tree, Back, Forward, the status
# bar's main page button), the bar has nothing left to play and goes, and it comes back with
# the next page that has a sound of its own (the picture stories' list plays its first
# entry's) or with that page shown again by Back or Forward (never another page's sound).
# Left while muted, it keeps the speaker and the volume slider only, and Sound on works
# there. Each road is checked on the screen, where the bar stood, before the learner's
# next click with the real pointer, which the script waits for: the script cannot run
# ahead of the look. Before a road the script itself takes, the learner's Mute and Sound on
# are that click.
fresh_home
log="$work/bar.log"
: >"$log"
rm -rf "$work/audio" "$work/pages"
mkdir "$work/audio" "$work/pages"
script="$work/bar.script"
cat >"$script" <<'EOF'
wait 1500
click Reading
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
click Spring
wait-page
locate #1092
locate Mute
locate Sound on
locate Mute
click Progress
wait-page
press Play
locate Short texts
wait-page
wait 1000
tree Spring
wait-page
locate Mute
locate Sound on
click 春
wait-page
locate Sound on
locate Mute
locate Back
wait-page
locate #1085
locate #1086
locate My family
wait-page
locate Mute
locate Sound on
locate Mute
dblclick 家
wait-page
locate Spring
wait-page
locate My family
wait-page
locate Back
wait-page
click-last ▶
locate Forward
wait-page
locate Spring
wait-page
locate #1052
wait-page
locate Welcome
wait-page
wait 1000
click Reading
wait-page
wait 1000
tree Spring
wait-page
wait 1000
tree Picture stories
wait-page
locate The kitten
wait-page
close
EOF
start_program TONVALE_AUDIO="file:$work/audio" MORLUNE_AUTOMATE="$script" MORLUNE_PAGE_DUMP="$work/pages"
# bar_black FILE: how much of the place where the bar stood in the first lesson is black,
# per mille (its left part, where the play controls are, and which a stroke pane opened at
# the right never covers).
bar_black() {
  convert "$1" -crop "${bw}x${bh}+$bx+$by" +repage rgb:- | python3 -c '
import sys
d = sys.stdin.buffer.read()
n = len(d) // 3
print(sum(1 for i in range(n) if max(d[3 * i:3 * i + 3]) < 16) * 1000 // max(n, 1))'
}
# bar_is whole|empty|hidden FILE WHAT: looks at the screen until the bar's place shows the
# bar with its play controls, the bar without them (all black), or the page (hardly any
# black), at most $limit s; the last look in FILE.
bar_is() {
  local want=$1 file=$2 what=$3 deadline=$((SECONDS + limit)) black
  while :; do
    screenshot "$file"
    black=$(bar_black "$file")
    case $want in
      whole) [ "$black" -ge 700 ] && [ "$black" -lt 980 ] && return 0 ;;
      empty) [ "$black" -ge 990 ] && return 0 ;;
      hidden) [ "$black" -le 200 ] && return 0 ;;
    esac
    [ $SECONDS -lt $deadline ] || fail "$what: the player bar is not $want ($black per mille of its place black)"
    nap 0.3
  done
}
point "#1092"
bx=$px by=$py bw=$((pw < 250 ? pw : 250)) bh=$ph
point Mute
bar_is whole "$out/leave-bar-lesson.png" "the lesson Spring"
click_point
point "Sound on"
click_point
point Mute
point "Short texts"
bar_is hidden "$out/leave-bar-progress.png" "the link row to Progress"
click_point
# Muted, then a character link: the speaker stays, and turns the sound on.
point Mute
bar_is whole "$work/shot.png" "the lesson Spring shown again by the tree"
click_point
point "Sound on"
point "Sound on"
bar_is empty "$out/leave-bar-muted.png" "a character link while muted"
click_point
point Mute
# Back to the lesson: its sound and its bar come back with it, stopped; Play plays it.
point Back
click_point
point "#1085"
bar_is whole "$out/leave-bar-back-to-lesson.png" "Back to the lesson whose sound it is"
click_point
point "#1086"
point "My family"
click_point
point Mute
bar_is whole "$work/shot.png" "the lesson My family after a character page"
click_point
point "Sound on"
click_point
point Mute
point Spring
bar_is hidden "$out/leave-bar-character.png" "a double click on a word"
click_point
point "My family"
bar_is whole "$work/shot.png" "the lesson Spring after a character page"
click_point
point Back
bar_is whole "$work/shot.png" "the lesson My family after Spring"
click_point
point Forward
bar_is whole "$out/leave-bar-back.png" "Back to the lesson Spring, whose own sound comes back with it"
click_point
point Spring
bar_is whole "$work/shot.png" "Forward to the lesson whose sound it is"
click_point
point "#1052"
bar_is whole "$work/shot.png" "the lesson Spring after Forward"
click_point
point Welcome
bar_is hidden "$out/leave-bar-main-page.png" "the status bar's main page button"
click_point
point "The kitten"
bar_is whole "$out/leave-bar-picture-stories.png" "the picture stories' list, whose first entry has a sound"
click_point
wait_end
check_end
# Over Progress there was no Play to press, and nothing was played but the pages' own sounds
# (one of them again by Play).
grep -qxF "Automate error: nothing to act on: press Play" "$log" || fail "Play could be pressed over the Progress page"
errors=$(grep -F "Automate error" "$log" | grep -vxF "Automate error: nothing to act on: press Play" || true)
[ -z "$errors" ] || fail "a line of the script found nothing to act on: $errors"
sounds=$(grep -c "^Page sound playing\( again\)\?: " "$log" || true)
files=$(ls "$work/audio" | grep -c '^play-' || true)
[ "$files" -le "$sounds" ] || fail "$files sounds were heard for $sounds pages' sounds"
# Sound on over the character page gave back the volume of before the mute.
between "click 春" "locate My family" | grep -qxF "Player volume: 100" ||
  fail "Sound on over the character page did not give the volume back"
# A sentence's play link on a lesson shown again by Back after another lesson plays the
# lesson's own sound, which came back with it. (The click's effect may come after the next
# line has started: up to the wait for the page the pointer's Forward asks for.)
between "click-last ▶" "wait-page" | grep -qxF "Page sound playing again: lesson5048_2" ||
  fail "a sentence's play link on the lesson shown again by Back did not play its own sound"
if between "click-last ▶" "wait-page" | grep -qxF "Sentence not played: this page's sound is not held"; then
  fail "a sentence's play link on the lesson shown again by Back was refused"
fi
between "locate #1085" "locate My family" | grep -qxF "Page sound playing again: lesson5048_2" ||
  fail "Play on the lesson shown again by Back did not play its own sound"
between "tree Picture stories" "locate The kitten" | grep -qxF "Page sound playing: 我家有一只小猫" ||
  fail "the picture stories' list did not play the sound of its first entry"
echo "page leave test: passed (pictures in $out/leave-*.png)"
