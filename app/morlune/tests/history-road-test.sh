#!/usr/bin/env bash
# history-road-test.sh PROGRAM DEMO_FOLDER OUTDIR: Back and Forward bring a page back whole,
# under a real window manager (openbox), on a copy of the demo folder, driven by
# MORLUNE_AUTOMATE with a learner's clicks only (the tree, the page's links and cards, the
# Back, Forward and Play buttons, and Mute with the real pointer), the sound written to
# files:
#  - Back from Progress (a page opened by address, not kept in the history) shows the
#    lesson it was opened from, with the tree on it (history-back-progress.png);
#  - Back to a lesson: Play lights its lines (history-back-play.png);
#  - one Back after the link "Main page" leaves the main page (history-main-back.png);
#  - Forward, after a course switch, to a lesson of the course left: the lesson with its
#    player bar, stopped, and Play plays it (history-forward-bar.png);
#  - after a course switch and Back, a card of the list shown opens its lesson
#    (history-card.png);
#  - a lesson's first line is lit once its page has loaded, however late the page loads
#    after its sound started (a call made before would reach the page left and be lost);
#  - a character's page reached by Forward after a course switch is built again: its link
#    to the next character of its course opens that page (history-character.png);
#  - the cards of a lesson left at its fourth card come back there, shown as cards, after
#    a course switch and Back (history-cards.png).
set -euo pipefail
program=$1 demo=$2 out=$3
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "history road test" history
limit=${MORLUNE_SMOKE_SECONDS:-300}
trace_skip="^Page \(dumped\|served\): "
mkdir -p "$out" "$work/audio" "$work/pages"
start_wm

script="$work/history.script"
cat >"$script" <<'LINES'
wait 1500
click Reading
wait-page
tree Short texts
wait-page
click Spring
wait-page
tree My family
wait-page
locate Pause
locate Play
probe Array.from(document.querySelectorAll('[data-sentence].selected')).map(function (r) { return r.getAttribute('data-sentence'); }).join()
click Progress
wait-page
press Back
wait-page
wait 4001
tree Short texts
wait-page
press Back
wait-page
press Play
locate Mute
locate Sound on
locate Mute
click Main page
wait-page
press Back
wait-page
wait 4003
press Back
wait-page
press Back
wait-page
click Everyday words
wait-page
press Forward
wait-page
wait 4004
press Play
wait 1000
click Conversations
wait-page
tree Unit 1
wait-page
click Hello
wait-page
click Progress
wait-page
press Back
wait-page
press Back
wait-page
click Hello
wait-page
wait 4005
click Characters
wait-page
tree HSK level 1
wait-page
click 爱
wait-page
press Back
wait-page
click Conversations
wait-page
press Back
wait-page
press Forward
wait-page
wait 4006
click ▶
wait-page
press Back
wait-page
press Back
wait-page
click Everyday words
wait-page
tree Greetings
wait-page
click ▣
click-last ▶
click-last ▶
click-last ▶
click Reading
wait-page
press Back
wait-page
probe [document.getElementById('card-chinese').textContent, document.getElementById('stat-position').textContent, document.querySelector('[data-tab="1"]').className].join('|')
wait 4007
close
LINES
start_program TONVALE_AUDIO="file:$work/audio" MORLUNE_AUTOMATE="$script" MORLUNE_PAGE_DUMP="$work/pages"

# The n-th "press Back" line of the script, as `between` and `holds` name their ends.
nth_line() { grep -n -xF "Automate: $1" "$log" | sed -n "$2p" | cut -d: -f1; }
# The trace from the n-th line LINE to the next line that acts. Read as `nth A N | grep -q
# X`, as `between` is: a write after grep has left must not fail the pipeline (pipefail).
nth() {
  local at
  at=$(nth_line "$1" "$2")
  [ -n "$at" ] || return 0
  (
    trap '' PIPE
    tail -n "+$((at + 1))" "$log" 2>/dev/null | awk '/^Automate: / && !/^Automate: wait/ { exit } { print }' 2>/dev/null ||
      true
  )
}
# Whether some page dumped in that stretch holds every TEXT.
nth_holds() {
  local what=$1 n=$2 page text ok
  shift 2
  for page in $(nth "$what" "$n" | sed -n 's/^Page dumped: \([^ ]*\) .*/\1/p'); do
    ok=1
    for text in "$@"; do grep -qF -- "$text" "$page" || { ok=0; break; }; done
    [ $ok -eq 1 ] && return 0
  done
  return 1
}

# lit_between FROM TO WHAT: until a line is lit in the trace between the script lines FROM
# and TO; fails naming WHAT when the program ends first or after $limit s.
lit_between() {
  local waited=0
  until between "$1" "$2" | grep -q "^Highlight: line "; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before $3 lit a line"
    [ $waited -lt $((limit * 5)) ] || fail "$3 lit no line within ${limit}s"
    nap 0.2
    waited=$((waited + 1))
  done
}

# The lit line of My family: once a line is lit, the learner's Pause with the real pointer
# holds it (Play shows then) while the script reads the page.
wait_for "Automate: locate Pause"
point Pause
lit_between "tree My family" "probe" "My family"
click_point
point Play
shot_at "wait 4001" 1 "$out/history-back-progress.png"
# Play on the lesson shown again by Back lights its lines; the learner's Mute with the real
# pointer, once a line is lit, lets the script go on.
point Mute
lit_between "press Play" "locate Sound on" "Play on the lesson shown again by Back"
screenshot "$out/history-back-play.png"
click_point
point "Sound on"
click_point
# The pointer leaves the bar: its tip would cover the page in the pictures.
xdotool mousemove 1 1
point Mute
shot_at "wait 4003" 1 "$out/history-main-back.png"
shot_at "wait 4004" 1 "$out/history-forward-bar.png"
shot_at "wait 4005" 1 "$out/history-card.png"
shot_at "wait 4006" 1 "$out/history-character.png"
shot_at "wait 4007" 1 "$out/history-cards.png"
wait_end
check_end --script

# 1. Back from Progress: the lesson it was opened from (My family, not Spring before it),
# its node selected in the tree.
nth_holds "press Back" 1 "我叫李明" || fail "Back from Progress did not show My family: $(nth "press Back" 1 | head -20)"
nth "press Back" 1 | grep -qxF "Tree selection: My family" || fail "the tree did not follow the page Back showed"
# 4. Back to the lesson after the tree led to its list, then Play: its own sound, with its
# lines lit.
# (What the press brings about may come after the next line has started: up to the line
# the pointer's Mute lets run.)
between "press Play" "locate Sound on" | grep -qxF "Page sound playing again: lesson5048_1" ||
  fail "Play on the lesson shown again by Back did not play its sound"
# 2. The link "Main page" shows the main page once; one Back leaves it for the list before.
main=$(between "click Main page" "press Back" | grep -c "^Enter Goto Item:" || true)
[ "$main" -eq 1 ] || fail "the link Main page built the main page $main times"
nth_holds "press Back" 3 "Spring" "My family" || fail "one Back after Main page did not leave the main page"
# 5. Forward after a course switch: the lesson with its sound held, stopped, and its bar;
# its Play plays it.
forward=$(between "press Forward" "press Play")
grep -qxF "Page sound held: lesson5048_1" <<<"$forward" || fail "Forward did not bring the lesson's sound back"
grep -qxF "Player bar shown" <<<"$forward" || fail "Forward did not bring the lesson's player bar back"
if grep -q "^Page sound playing" <<<"$forward"; then fail "the lesson reached by Forward started its sound by itself"; fi
between "press Play" "click Conversations" | grep -qxF "Page sound playing again: lesson5048_1" ||
  fail "Play on the lesson reached by Forward did not play its sound"
# 3. After a course switch, Back shows the lesson Progress was opened from again, with its
# bar, and Back once more its list, whose card opens the lesson.
nth_holds "press Back" 6 "你叫什么名字" || fail "Back from Progress did not show Hello"
nth "press Back" 6 | grep -qxF "Player bar shown" || fail "Hello shown again after a course switch has no player bar"
nth_holds "press Back" 7 "Hello" "GotoCourse" || fail "the second Back did not show the list of Unit 1"
if grep -q "names no record of the tree" "$log"; then fail "a page shown again named records of an earlier tree"; fi
nth "click Hello" 2 | grep -qxF "Page sound playing: lesson5039_1" || fail "the card Hello did not open its lesson"
# 3'. The line lit last is the line the page shows lit: a call made while the page was
# still on its way waited for it.
lit=$(between "tree My family" "probe" | sed -n 's/^Script: selectitem("\([0-9]*\)",.*/\1/p' | tail -n 1)
[ -n "$lit" ] || fail "My family's lit line was never handed to its page"
probed=$(sed -n 's/^Probe: Array.from.* => //p' "$log")
[ "$probed" = "$lit" ] || fail "My family showed line \"$probed\" lit, not line $lit: $(between "tree My family" "probe" | grep -E "^(Highlight|Script|Page loaded)" | head)"
# 6. A character's page reached by Forward after a course switch: built again, its link to
# the next character (八 after 爱) opens that character's page.
nth "press Forward" 2 | grep -q "^History: building again the character 爱 of node " ||
  fail "the character page reached by Forward was not built again: $(nth "press Forward" 2 | head)"
nth_holds "click ▶" 1 "mark-remember" ">八<" || fail "the next character's link of the page built again opened nothing: $(nth "click ▶" 1 | head)"
# 7. The lesson left at its fourth card comes back there, shown as cards.
grep -qxF "Probe: [document.getElementById('card-chinese').textContent, document.getElementById('stat-position').textContent, document.querySelector('[data-tab=\"1\"]').className].join('|') => 对不起|4|" "$log" ||
  fail "Greetings did not come back at its fourth card: $(grep "^Probe: \[" "$log")"
echo "history road test: passed (pictures in $out/history-*.png)"
