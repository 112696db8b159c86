#!/usr/bin/env bash
# page-race-test.sh PROGRAM DEMO_FOLDER: a page asked for while the previous page's
# script calls wait for the engine's answer. The analysis page of course 5048 fills its
# chart by script calls once it has loaded; the learner picks "Short texts" in the tree
# while the first of them waits (made certain by the automation's "during-script"). The
# list page loads and is the page the view shows (a click on one of its texts reaches
# the tree), and no call meant for the analysis page starts once the list has been handed over.
set -euo pipefail
program=$1 demo=$2
. "$(dirname "$0")/gui-test-lib.sh"
setup "page race test" race

printf '%s\n' "wait 1500
command frame:5048
wait-page
during-script ShowMapSwf
tree Short texts
wait-page
wait 500
click Spring
wait-page
wait 500
close" >"$work/script"
run_program MORLUNE_AUTOMATE="$work/script" MORLUNE_PAGE_DUMP="$work/pages"
check_end --script

between "tree Short texts" "wait-page" | grep -q "^Page held until the page scripts return" ||
  fail "the list page was not asked for while the chart's call waited"
between "tree Short texts" "click Spring" | grep -q "^Page loaded: " || fail "the list page never loaded"
holds "Automate: tree Short texts" "Automate: click Spring" "My family" "Spring" ||
  fail "the list page was not handed to the view"
after "click Spring" "Enter Goto Item" || fail "the view did not show the list page"
# Calls already waiting when the list was asked for ran on the analysis page; none
# starts once the list page is handed over, until it has loaded (each would be traced
# after it returned, as "Script: ...").
awk '/^Page shown after the page scripts returned$/ { on = 1; next } on && /^Page loaded: / { exit }
     on && /^Script: / { print; bad = 1 } END { exit bad }' "$log" >"$work/late.calls" ||
  fail "calls for the analysis page reached the next: $(cut -c1-80 "$work/late.calls")"
echo "page race test: passed"
