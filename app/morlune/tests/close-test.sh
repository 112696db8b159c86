#!/usr/bin/env bash
# close-test.sh PROGRAM DEMO_FOLDER: the main window closes, and the program ends with
# status 0 and no sanitizer report, whatever is open when the close comes: the box of a
# page link with a second link waiting behind it; the tree view's warning shown while a
# flash card moves (its caller goes on with the page once the box returns); a tool
# plug-in's message box (the toolkit's own); the first box of a burst of links; a page script call still waiting for the engine's answer; the
# lesson's sound monitor lighting a line (its timer and workers stop as the close starts).
set -euo pipefail
program=$1 demo=$2
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "close test" close

# run NAME SCRIPT: the program on a fresh copy with the script; its trace in $work/NAME.log.
run() {
  log="$work/$1.log"
  fresh_home
  printf '%s\n' "$2" >"$work/$1.script"
  run_program MORLUNE_AUTOMATE="$work/$1.script"
  check_end --script
  grep -qF "Main window closing after its dialogs" "$log" || fail "$1: the close did not wait for what was open"
}

run stacked "wait 1500
app://nosuchverb/?n=1
wait 500
app://nosuchverb/?n=2
wait 500
close"
# The second link waits for the first's box (commands never run inside one another),
# and the close drops it.
[ "$(grep -c '^Message box: .*app://nosuchverb/' "$log")" -eq 1 ] || fail "stacked: the boxes were stacked"
grep -qF "Page command waits for the one running: app://nosuchverb/?n=2" "$log" || fail "stacked: the second link did not wait"
grep -qF "Page commands dropped: 1" "$log" || fail "stacked: the waiting link was not dropped at the close"

# Previous on the first card: the warning box, then the card is updated by the caller.
run card "wait 1500
command frame:5037
wait-page
wait 500
tree Everyday words
wait-page
wait 500
click Greetings
wait-page
wait 1000
click ▣
wait 500
app://courseaction?method=gotopre
wait 800
close"
# The box's caller updated the card after the box had ended, before the window went.
awk '/^Main window closing after its dialogs$/ { on = 1 } on && /^Script: updatecard\(/ { card = 1 }
     card && /^Main window closing$/ { found = 1 } END { exit !found }' "$log" ||
  fail "card: the warning's caller did not go on with the card before the window closed"

burst="wait 1500"
for n in $(seq 1 150); do burst="$burst
app://nosuchverb/?burst=$n"; done
run burst "$burst
close"
grep -qF "Page commands dropped: 149" "$log" || fail "burst: the links waiting behind the first box were not dropped"

# The sample tool's message box, a box of the toolkit's own that a plug-in shows, open
# when the close comes: it is ended too, and its caller returns before the window goes.
run tool "wait 1500
press Sample tool: a word of encouragement
wait 1000
close"
grep -qF "Tool plug-in command 1094" "$log" || fail "tool: the status bar's tool button did not run the tool"

# The close lands while the analysis page's first chart call waits for its answer.
run script "wait 1500
command frame:5048
wait-page
during-script ShowMapSwf
close"
awk '/^Automate: close$/ { on = 1 } on && /^Script: ShowMapSwf\(/ { found = 1 } END { exit !found }' "$log" ||
  fail "script: the call was not waiting when the close came"

# The close lands while the sound monitor's call lighting a line waits: the workers stop
# there, under their own tick, and light nothing more.
run monitor "wait 1500
command frame:5048
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
click Spring
during-script selectitem
close"
awk '/^Automate: close$/ { on = 1 } on && /^Course tree workers stopped$/ { found = 1 } END { exit !found }' "$log" ||
  fail "monitor: the tree's workers did not stop as the close started"
awk '/^Course tree workers stopped$/ { on = 1 } on && /^Script: selectitem\(/ { n++ } END { exit n > 1 }' "$log" ||
  fail "monitor: a line was lit after the workers stopped"
if awk '/^Main window closing$/ { on = 1 } on && /^(Script: |Page command )/ { found = 1 } END { exit !found }' "$log"; then
  fail "monitor: a page script or command ran after the window had closed"
fi

echo "close test: passed"
