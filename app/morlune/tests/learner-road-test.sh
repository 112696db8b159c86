#!/usr/bin/env bash
# learner-road-test.sh PROGRAM DEMO_FOLDER OUTDIR SENDERS_TEST: the whole program as a
# learner reaches it, from a fresh start on a copy of the demo folder under a real window
# manager (openbox), driven by MORLUNE_AUTOMATE with nothing but what a learner does
# (clicks, double clicks, the course tree, buttons, waits and the close: no page addresses
# and no commands). Every course category, a list page, a lesson with its sound and
# highlighting, Play after the sound ended, cycle read of a sentence, a role play read
# aloud, the page settings (the font size kept over a restart), character pages from a
# double-clicked word and a character link, Remember on a character course's page, the
# stroke and record panes, character cards, the progress chart and a record-table row,
# the game list with the sample game started and ended by its own button, home again, and
# the picture stories (a list page of pictures with their marks and its entry's sound, and a
# text shown a page at a time with its page links).
# Each is photographed into OUTDIR (learner-*.png). Then SENDERS_TEST checks that every
# verb of the page commands has a sender in the pages the run showed.
set -euo pipefail
program=$1 demo=$2 out=$3 senders=$4
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "learner road test" learner
limit=${MORLUNE_SMOKE_SECONDS:-300}
trace_skip="^Page \(dumped\|served\): "
mkdir -p "$out"
start_wm

# run NAME SCRIPT: the program on the copy with the script; its trace in $work/NAME.log,
# its pages in $work/NAME/ and its sound in $work/NAME.audio/. A line "wait 4NNN" is the
# moment a picture is taken: `shots` names them.
declare -A shots=()
run() {
  log="$work/$1.log"
  mkdir "$work/$1" "$work/$1.audio"
  printf '%s\n' "$2" >"$work/$1.script"
  : >"$log"
  start_program TONVALE_AUDIO="file:$work/$1.audio" MORLUNE_AUTOMATE="$work/$1.script" MORLUNE_PAGE_DUMP="$work/$1"
  local line
  for line in $(grep -oE '^wait 4[0-9]{3}$' "$work/$1.script" | cut -d' ' -f2); do
    shot_at "wait $line" 1.5 "$out/learner-${shots[$line]}.png"
    # The sound files begun after Play again are those of the cycle read (a seek begins
    # a new one): their names, while the sentence is read again and again.
    if [ "$line" = 4012 ]; then played=$(ls "$work/$1.audio" | grep -c '^play-' || true); fi
    if [ "$line" = 4013 ]; then ls -v "$work/$1.audio"/play-*.wav | tail -n +$((played + 1)) >"$work/cycle.list"; fi
  done
  wait_end
  check_end --script
}
# seen FROM TO TEXT: the trace between the script lines FROM and TO holds TEXT.
seen() { between "$1" "$2" | grep -qF -- "$3"; }

shots=(
  [4001]=main-page [4002]=characters [4003]=everyday-words [4004]=conversations
  [4005]=role-play [4006]=reading [4007]=games [4010]=list-page [4011]=lesson
  [4012]=play-again [4013]=cycle-read [4014]=settings [4015]=word-character
  [4016]=character-link [4017]=record-pane [4020]=role-play-aloud
  [4030]=character-course [4031]=character-remembered [4032]=cards-next
  [4033]=cards-remembered [4034]=cards-previous [4040]=progress [4041]=record-row
  [4050]=game-list [4051]=game-running [4052]=game-ended [4053]=home
)
run road "wait 1500
wait 4001
click Characters
wait-page
wait 4002
click Everyday words
wait-page
wait 4003
click Conversations
wait-page
wait 4004
click Role play
wait-page
wait 4005
click Reading
wait-page
wait 4006
click Games
wait-page
wait 4007
click Reading
wait-page
wait 1000
tree Short texts
wait-page
wait 4010
click Spring
wait-page
wait 4011
wait 25000
press Play
wait 4012
wait 20000
click ⟳
wait 14000
wait 4013
click ⟳
wait 500
click Page settings
wait 500
click A+
wait 500
click A+
wait 4014
dblclick 公园
wait-page
wait 4015
tree Spring
wait-page
wait 1000
click 春
wait-page
wait 4016
tree My family
wait-page
wait 1000
click ◉
wait 4017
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
wait 15000
wait 4020
click Characters
wait-page
wait 1000
tree HSK level 1
wait-page
wait 4030
click 的
wait-page
wait 1000
click Remember
wait-page
wait 4031
tree Characters by HSK level
wait 2000
tree HSK level 1
wait-page
wait 1000
click ▣
wait 1000
click ▶
wait 4032
click ✔
wait 4033
click ◀
wait 4034
click Progress
wait-page
wait 4040
click-last Reading
wait 4041
click Games
wait-page
wait 4050
click ▶
wait 4051
press End game
wait 4052
click Main page
wait-page
wait 4053
close"

# Every course category answered its link.
for pair in "Characters 5033" "Everyday words 5037" "Conversations 5039" "Role play 5045" "Reading 5048" \
  "Games 5050"; do
  after "click ${pair% *}" "Course command ${pair##* }" || fail "the link \"${pair% *}\" did not open course ${pair##* }"
done
# The list page names the text; the lesson is heard with its lines lit in turn, and Play
# after the sound ended lights them again.
holds "Automate: tree Short texts" "Automate: click Spring" "Spring" "My family" ||
  fail "the list page of the short texts does not name them"
seen "click Spring" "press Play" "Highlight: line 1 at" || fail "the lesson's first line was not lit"
seen "click Spring" "press Play" "Highlight: line 5 at" || fail "the lesson's last line was not lit"
seen "press Play" "click ⟳" "Highlight: line 1 at" || fail "Play after the sound ended did not light the lines again"
# Cycle read of the first sentence: back to its start again and again, heard as often.
back=$(between "click ⟳" next | grep -c "^Cycle read: back to 0 s$" || true)
[ "$back" -ge 3 ] || fail "cycle read went back to the sentence's start $back times"
# The first sentence ends where the second is lit, in the first play or in the second (on a
# starved machine the first play, which starts while the page loads, can pass the second
# line before the page answers the first line's highlight: the page then lights the line
# playing, the third).
length=$(between "click Spring" "click ⟳" | sed -n 's/^Highlight: line 2 at \([0-9]*\) s$/\1/p' | head -n 1)
[ -n "$length" ] || fail "the second line of the lesson was not lit in either play"
python3 - "$work/cycle.list" "$length" <<'PY' || fail "the cycle read's sound is shorter than three sentences"
import sys, wave
files = open(sys.argv[1]).read().split()
heard = 0.0
for name in files:
    with wave.open(name) as w:
        heard += w.getnframes() / w.getframerate()
print("cycle read: %.2f s heard in %d files" % (heard, len(files)))
sys.exit(heard < 3 * float(sys.argv[2]))
PY
# The character page from a double-clicked word and from a line's character link.
seen "dblclick 公园" next "Double click on: 公园" || fail "the double click did not reach the program"
holds "Automate: dblclick 公园" next "app://characterfunc" || fail "the double click showed no character page"
seen "click 春" next "Strokes of 春 shown" || fail "the character link did not show 春"
seen "click ◉" next "Record pane shown: " || fail "the record pane did not open"
# A role play read aloud: its lines spoken one after another from the recordings.
spoken=$(between "click Read the roles aloud" next | grep -c "^Speak: .* by recording$" || true)
[ "$spoken" -ge 2 ] || fail "the role play read $spoken lines aloud"
# Remember on a character course's page marks the character and draws the page again.
seen "click Remember" next "enter Character action! 0x1" || fail "Remember did not reach the character"
holds "Automate: click Remember" next "app://characterfunc" || fail "the character page was not drawn again"
# Character cards: next shows the following character, remember marks it, previous goes back.
# A card's script calls wait for the web engine, so the wait line after a click may be
# traced among them: each click is checked up to the next click.
card() { between "$1" "$2" | grep -qF -- "$3" || fail "the character cards did not answer \"$1\" with $3"; }
card "click ▶" "click ✔" 'Script: updatestatics("158","15",'
card "click ✔" "click ◀" 'Script: updatecard("dot, speck, spot, point, degree","diǎn","点","1")'
card "click ◀" "click Progress" 'Script: updatestatics("158","14",'
# The progress chart and a row of the record tables listing its items.
seen "click Progress" "click-last Reading" "Script: ShowMapSwf(" || fail "the progress link showed no chart"
seen "click-last Reading" next "Script: AddClassifyDetailRow(" || fail "the record table's row listed nothing"
# The sample game started from the game list and ended by its own button; then home.
seen "wait 4050" "press End game" "Game plug-in 0 running in the content view" || fail "the sample game did not start"
seen "press End game" next "asks to end" || fail "the game's own button did not end it"
seen "press End game" next "stopped" || fail "the game was not stopped"
after "click Main page" "Course command 5035" || fail "the main page link did not lead home"

# The font size set on the page is kept over a restart.
fsize() { grep -ohE 'applyConfig\(\{fsize: [0-9]+' "$@" | head -n 1 | grep -oE '[0-9]+$'; }
road_log=$log
before=$(fsize $(pages "Automate: click Spring" "Automate: wait 4011"))
shots[4060]=font-kept
run restart "wait 1500
click Reading
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
click Spring
wait-page
wait 4060
close"
kept=$(fsize $(pages "Automate: click Spring" "Automate: wait 4060"))
[ -n "$before" ] && [ -n "$kept" ] && [ "$kept" -gt "$before" ] ||
  fail "the font size was ${before:-none} before A+ and ${kept:-none} after the restart"

# The picture stories: a list page of pictures that says its first entry's line, Remember
# on a picture (its item opens), and a text read two lines a page through its page links.
shots+=([4070]=picture-list [4071]=picture-remembered [4072]=next-page [4073]=previous-page)
run pictures "wait 1500
click Reading
wait-page
wait 1000
tree Picture stories
wait-page
wait 4070
click Remember
wait-page
wait 4071
click Next page
wait-page
wait 4072
click Previous page
wait-page
wait 4073
close"
seen "tree Picture stories" next "Page sound playing: 我家有一只小猫" ||
  fail "the list page of the picture stories did not ask for its entry's sound"
holds "Automate: tree Picture stories" next "res://Temp/Picture-kitten.png" "res://Temp/Picture-tree.png" \
  "app://imagefunc/?action=remember" || fail "the picture stories' list page shows no pictures with their marks"
for picture in kitten tree; do
  seen "tree Picture stories" next "Page served: res://Temp/Picture-$picture.png" ||
    fail "the list page did not load the picture $picture"
done
seen "click Remember" next "enter image action! 0x1" || fail "Remember on a picture did not reach its item"
holds "Automate: click Remember" next "The kitten" "Page 1 of 3" "app://gotocontent?data=" ||
  fail "Remember on the picture did not open its text"
holds "Automate: click Next page" next "Page 2 of 3" "id='previouspage'" "id='nextpage'" ||
  fail "the next page link did not show the text's second page"
holds "Automate: click Previous page" next "Page 1 of 3" || fail "the previous page link did not go back"

# Every verb of the page commands has a sender in the pages the learner was shown.
MORLUNE_SENDER_PAGES="$work/road:$work/restart:$work/pictures" "$senders" --gtest_filter='PageSenders.*' ||
  fail "a verb of the page commands has no sender in the pages shown"
echo "learner road test: passed (pictures in $out/learner-*.png)"
