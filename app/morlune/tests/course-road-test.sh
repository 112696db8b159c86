#!/usr/bin/env bash
# course-road-test.sh PROGRAM DEMO_FOLDER: the course road as a learner walks it, on a
# copy of the demo program folder (on the X server run-gui-test.sh provides), driven by
# MORLUNE_AUTOMATE and checked on the pages dumped through MORLUNE_PAGE_DUMP: the main
# page of course 5035 with its welcome; short texts (5048) fill the tree and show the
# analysis page of the content courses; the sort "Short texts" shows its list page with
# its texts; the character courses (5033) fill the tree; the window closes as the window
# manager closes it and the program ends with status 0; the interface language chosen in
# the options sheet applies at once, is saved and holds at the next start.
set -euo pipefail
program=$1 demo=$2
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "course road test" road

# run NAME SCRIPT: the program on the copy with the script; its trace in $work/NAME.log
# and its pages in $work/NAME/. From "Loading reached 100" the pages begin with the main
# page, which loads while the main window is built, before it shows.
run() {
  log="$work/$1.log"
  mkdir "$work/$1"
  printf '%s\n' "$2" >"$work/$1.script"
  run_program MORLUNE_AUTOMATE="$work/$1.script" MORLUNE_PAGE_DUMP="$work/$1"
  check_end --script
}

# In English (the demo folder's language): pages name the items by their English names.
run english "# the main page (course 5035) comes by itself after start-up
wait 1500
command frame:5048
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
click Spring
wait 1000
app://nosuchverb/?x=<b>1</b>
wait 500
press Ok
wait 300
command content:1007
wait-page
wait 300
command frame:5033
wait 1500
tree Common characters by strokes
wait 500
close"
holds "Loading reached 100" "Automate: command frame:5048" "Welcome to learning Chinese!" ||
  fail "no main page of course 5035 with its welcome"
holds "Automate: command frame:5048" "Automate: tree Short texts" 'id="chart"' "type=refcurcourse" ||
  fail "course 5048 did not show the analysis page"
holds "Automate: tree Short texts" "Automate: click Spring" "My family" "Spring" ||
  fail "the sort \"Short texts\" did not show its list page with its texts"
after "click Spring" "Enter Goto Item" || fail "a click on a list entry did not reach the tree"
after "app://nosuchverb/?x=<b>1</b>" "Message box: app://nosuchverb/?x=<b>1</b>" ||
  fail "an unknown page command did not show its address"
after "command content:1007" "Page dumped: " || fail "the content view's Back button showed no page"
grep -qF "Automate: tree Common characters by strokes" "$log" || fail "the script did not reach the character courses"
english_pages=$(pages "Loading reached 100" "" | wc -l)
[ "$(stat -c %s "$work/home/record/recorddata.dat")" -eq 35092 ] || fail "the close did not write the statistics"
[ -s "$work/home/record/studyrecord_001.dat" ] || fail "the close did not write the character study record"

# In Chinese, chosen in the options sheet (Apply, then OK): the same road, the items under their Chinese
# names. The statistics cannot be written this time (a folder stands in their place):
# the close goes on all the same.
rm "$work/home/record/recorddata.dat"
mkdir -p "$work/home/record/recorddata.dat/kept"
run chinese "wait 1500
command frame:32773
wait 800
choose 中文
press Apply
wait 800
press OK
wait 1000
command frame:1052
wait-page
wait 800
command frame:5048
wait-page
wait 1000
tree 短文
wait-page
wait 1000
close"
grep -qF 'value="中文"' "$work/home/config.xml" || fail "the options sheet did not keep the language"
after "press Apply" "Settings message 1080" || fail "Apply did not reach the frame as its settings message"
after "press Apply" "Interface language: 中文" || fail "Apply in the options sheet did not apply the language"
grep -qF "Settings message 1080 not taken" "$log" && fail "the frame found no sheet for Apply"
holds "Automate: command frame:1052" "Automate: command frame:5048" "欢迎来学习中文" ||
  fail "no main page of course 5035 with its welcome in Chinese"
holds "Automate: tree 短文" "Automate: close" "我的家" "春天" ||
  fail "the sort 短文 did not show its list page with its texts"
grep -qF "Save Study date failed!" "$log" || fail "the failed write of the statistics was not traced"
[ -d "$work/home/record/recorddata.dat/kept" ] || fail "the failed write touched what stood there"
# A second start keeps the language chosen: the main page comes in Chinese by itself.
chinese_pages=$(pages "Loading reached 100" "" | wc -l)
rm -rf "$work/home/record/recorddata.dat"
run restart "wait 1500
close"
grep -qF "chosen 中文" "$log" || fail "the second start did not read the language chosen"
holds "Loading reached 100" "" "欢迎来学习中文" || fail "the second start did not show the main page in Chinese"
echo "course road test: passed ($english_pages pages in English, $chinese_pages in Chinese, then a start in Chinese)"
