#!/usr/bin/env bash
# page-race-test.sh PROGRAM DEMO_FOLDER: a page asked for while the page left is still
# busy loads, whichever road asked for it.
# 1. While the previous page's script calls wait for the engine's answer. The analysis
#    page of course 5048 fills its chart by script calls once it has loaded; the learner
#    picks "Short texts" in the tree while the first of them waits (made certain by the
#    automation's "during-script"). The list page loads and is the page the view shows (a
#    click on one of its texts reaches the tree), and no call meant for the analysis page
#    starts once the list has been handed over.
# 2. While the page left sends a link: the analysis page sends its record links on its
#    own, and one that comes while the engine checks the next page's address makes the
#    engine drop that page. Made certain by "during-check", which clicks a record link of
#    the analysis page right then, on each road to the next page (the tree, a character
#    link, a double click, the link row, Back), in the Chinese interface: the page asked
#    for loads all the same, and the chart call of the link, meant for the page left,
#    does not run.
set -euo pipefail
program=$1 demo=$2
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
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

# 2. The Chinese interface, on a fresh copy of the demo folder.
log="$work/roads.log"
fresh_home
sed -i 's|<Language index="1" value="english"/>|<Language index="0" value="中文"/>|' "$work/home/config.xml"
# road LINE: the analysis page, then LINE with the record link clicked during the check.
script=""
road() {
  script="$script
command frame:5048
wait-page
during-check click ◀◀
$1
wait-page
wait 500"
}
road "tree 短文"
road "app://gotochar/?data=学"
road "dblclick 汉字"
road "click 主页"
road "command content:1007"
printf '%s\n' "$script
close" >"$work/roads.script"
run_program MORLUNE_AUTOMATE="$work/roads.script" MORLUNE_PAGE_DUMP="$work/roads"
check_end --script
grep -qF "chosen 中文" "$log" || fail "the interface was not Chinese"
# check ROAD END TEXT...: from the line ROAD up to the line END, the record link came
# during the check, the page was asked for again and loaded, and it holds every TEXT;
# the link's chart call did not run, and none reached the page asked for.
check() {
  local road=$1 end=$2
  shift 2
  between "$road" "$end" >"$work/road.trace"
  grep -q "^Automate: click ◀◀ (during the check" "$work/road.trace" || fail "$road: the link did not come during the check"
  grep -q "^Page asked for again" "$work/road.trace" || fail "$road: the page dropped for the link was not asked for again"
  grep -q "^Script not run: ShowMapSwf: its page was left" "$work/road.trace" ||
    fail "$road: the chart call of the page left was not refused"
  grep -q "^Page loaded: " "$work/road.trace" || fail "$road: the page asked for never loaded"
  awk '/^Automate: click ◀◀/ { on = 1 } on && /^Page loaded: / { exit } on && /^Script: ShowMapSwf/ { bad = 1 } END { exit bad }' \
    "$work/road.trace" || fail "$road: the chart call of the page left ran"
  holds "Automate: $road" "Automate: $end" "$@" || fail "$road: the page asked for was not shown"
}
check "tree 短文" "command frame:5048" "我的家" "春天"
check "app://gotochar/?data=学" "command frame:5048" "xué"
check "dblclick 汉字" "command frame:5048" "hàn"
check "click 主页" "command frame:5048" "欢迎来学习中文"
check "command content:1007" "close" "欢迎来学习中文"
echo "page race test: passed"
