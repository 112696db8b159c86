#!/usr/bin/env bash
# close-wm-test.sh PROGRAM DEMO_FOLDER: what close-test.sh closes with the script's close
# line, closed through the window manager (openbox) as the learner's click on the title
# bar's close button: the box of a page link with a second link waiting behind it, the
# tree view's warning shown while a flash card moves (its caller goes on with the card
# once the learner has closed the box), and a lesson whose sound monitor lights its lines.
# A box keeps the main window from closing until the learner has closed the box too; the
# program ends with status 0 and no sanitizer report.
set -euo pipefail
program=$1 demo=$2
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "close test through the window manager" closewm
start_wm

# run_wm NAME SCRIPT TEXT: the program on a fresh copy with the script (its last line holds
# it); once its trace holds TEXT and, with $box set, a box of it is open, the window manager
# closes each of its windows until it ends.
run_wm() {
  log="$work/$1.log"
  fresh_home
  printf '%s\n' "$2" >"$work/$1.script"
  : >"$log"
  start_program MORLUNE_AUTOMATE="$work/$1.script"
  wait_for "$3"
  local deadline=$((SECONDS + limit))
  while [ -n "${box:-}" ] && [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -lt 2 ]; do
    [ $SECONDS -lt $deadline ] || fail "$1: no box opened"
    nap 0.2
  done
  wm_close_all
  reap
  check_end --script
}

# A box of a page link open, a second link waiting behind it.
box=1 run_wm stacked "wait 1500
app://nosuchverb/?n=1
wait 500
app://nosuchverb/?n=2
wait 600000" "Page command waits for the one running: app://nosuchverb/?n=2"

# The warning box while a flash card moves: its caller goes on with the card once the
# learner has closed the box, before the window goes.
box=1 run_wm card "wait 1500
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
wait 600000" "Automate: wait 600000"
awk '/^Automate: app:\/\/courseaction/ { box = 1 } box && /^Script: updatecard\(/ { card = 1 }
     card && /^Main window closing$/ { found = 1 } END { exit !found }' "$log" ||
  fail "card: the warning's caller did not go on with the card before the window closed"

# The lesson's sound monitor lighting its lines.
run_wm monitor "wait 1500
command frame:5048
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
click Spring
wait 600000" "Highlight: line 2 at"
grep -qxF "Course tree workers stopped" "$log" || fail "monitor: the tree's workers did not stop at the close"
if awk '/^Main window closing$/ { on = 1 } on && /^(Script: |Page command )/ { found = 1 } END { exit !found }' "$log"; then
  fail "monitor: a page script or command ran after the window had closed"
fi

echo "close test through the window manager: passed"
