#!/usr/bin/env bash
# frame-clicks-test.sh PROGRAM DEMO_FOLDER OUTDIR LANGTOOL LEXMORA_TOOL: the main window's
# own controls clicked with the real pointer, as a learner's hand clicks them, under
# openbox (the script's "locate" lines only say where a control is; xdotool clicks there
# through the X server, so the toolkit's own events run). Texts come from the copy's
# language file.
#  - The status bar's main page button leads home from a course. The "M" button opens the
#    system menu; "About Morlune" shows the About box, closed with its OK; the ribbon's
#    Help button says why the help did not open (no opener on PATH), answered with Ok;
#    "Problem feedback" opens the feedback form with its code picture; the window
#    manager's close then ends the program with the form still open (OUTDIR/frame-*.png).
#  - The fold arrow of the course tree folds the tree away and back, and a course switch
#    brings a folded tree back. A film of a course (a course file written with
#    LEXMORA_TOOL) opens the row below the page, whose own arrow folds and unfolds it; a
#    text hides the row again.
set -euo pipefail
program=$1 demo=$2 out=$3 langtool=$4 tool=$5
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "frame clicks test" frameclicks
mkdir -p "$out"
start_wm
# A PATH that leads to no opener of the help file.
mkdir "$work/bin"

text() { "$langtool" --config "$work/home/config.xml" get "$work/home/Language/english.lang" "$1"; }
# run NAME SCRIPT [VAR=VALUE...]: the program on a fresh copy with the script, in the
# background; its trace in $work/NAME.log.
run() {
  local name=$1
  log="$work/$name.log"
  printf '%s\n' "$2" >"$work/$name.script"
  : >"$log"
  shift 2
  start_program PATH="$work/bin" MORLUNE_AUTOMATE="$work/$name.script" "$@"
}
# finish: the window manager closes what is open until the program has ended, with status 0.
finish() {
  wm_close_all
  reap
  check_end --script
}
# The dialogs of the program that are open now (its windows but the main one).
dialogs() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$main" || true; }

# --- The system menu, the ribbon's and the status bar's buttons ---
fresh_home
menu_tip=$(text 3) about=$(text 57664) feedback=$(text 32791) help=$(text 32789)
run menu "wait 1500
click Reading
wait-page
wait 1000
locate #1052
wait-page
locate $menu_tip
locate $about
locate OK
locate $help
locate Ok
locate $menu_tip
locate $feedback
wait 600000"
wait_for "Automate: wait 1000"
main=$(program_window)
point "#1052"
click_point
wait_for "Automate: locate $menu_tip"
after "locate #1052" "Course command 5035" || fail "the status bar's main page button did not lead home"

point "$menu_tip"
plain_shot "$work/main-page.png"
click_point
point "$about"
# The menu once its item is drawn where the script located it.
unlike="$work/main-page.png" shot_drawn "$out/frame-system-menu.png" "$px" "$py" "$pw" "$ph" "the system menu's item \"$about\""
click_point
point OK
[ -n "$(dialogs)" ] || fail "no About box opened"
unlike="$work/main-page.png" dialog_shot "$out/frame-about.png" "$(sed -n 's/^About box: //p' "$log" | tail -n 1)"
click_point

point "$help"
click_point
point Ok
grep -qF "Message box: Warning: The help file $work/home/help.html could not be opened" "$log" ||
  fail "the Help button did not say why the help did not open"
click_point

point "$menu_tip"
plain_shot "$work/main-page.png"
click_point
point "$feedback"
click_point
# The form shows the code picture it drew for the learner to copy.
deadline=$((SECONDS + limit))
until [ -n "$(dialogs)" ] && [ -s "$work/home/images/code.bmp" ]; do
  [ $SECONDS -lt $deadline ] || fail "the feedback form did not open with its code picture"
  kill -0 "$pid" 2>/dev/null || fail "the program ended before the feedback form opened"
  nap 0.2
done
unlike="$work/main-page.png" dialog_shot "$out/frame-feedback.png"
# The learner closes the main window with the form open: the form goes, then the window.
finish

# --- The fold arrows of the splitters ---
fresh_home
cat >"$work/spring.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Root><Title>春天</Title><Description>Spring</Description>
<SentenceList><Pinyin>Chūntiān lái le.</Pinyin><Chinese>春天来了。</Chinese><English>Spring has come.</English></SentenceList></Root>
XML
cat >"$work/film.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Root><Title>公园</Title><Description>A film of the park</Description>
<SentenceList><Pinyin>Wǒmen qù gōngyuán.</Pinyin><Chinese>我们去公园。</Chinese><English>We go to the park.</English></SentenceList></Root>
XML
cat >"$work/course.txt" <<'TEXT'
description = Reading with a film
[item]
type = 0
name = 春天
second = Spring text
course-type = 504801
number = 1
content-file = spring.xml
[item]
type = 2
name = 公园
second = Park film
path = park.avi
course-type = 504801
number = 2
content-file = film.xml
TEXT
"$tool" make-course "$work/home/data/course5048.dat" 5048 "$work/course.txt" >/dev/null ||
  fail "the course file with the film could not be written"
mkdir "$work/pages"
run splitters "wait 1500
click Reading
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
locate ◀
locate ▶
locate ◀
locate ▶
click Conversations
wait-page
locate ◀
click Reading
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
locate Park film
wait-page
locate ▼
locate ▲
locate ▼
locate Spring text
wait-page
wait 600000" MORLUNE_PAGE_DUMP="$work/pages"
wait_for "Automate: wait 1000"
main=$(program_window)
# tree_width: the width of the course tree's column, from its node's place on the screen.
point "◀"
tree_x=$px
click_point
point "▶"
[ "$px" -lt "$tree_x" ] || fail "the tree did not fold away: its arrow stayed at $px"
screenshot "$out/frame-tree-folded.png"
click_point
point "◀"
[ "$px" -eq "$tree_x" ] || fail "the tree came back at $px, not at its width $tree_x"
click_point
point "▶"
# Left folded: a course switch brings the tree back at its width.
point "◀"
[ "$px" -eq "$tree_x" ] || fail "the course switch brought the tree back at $px, not $tree_x"
after "click Conversations" "Course command 5039" || fail "the course link did not switch the course"

point "Park film"
click_point
point "▼"
row_y=$py
# The film's page is shown in the row below the view of the film.
deadline=$((SECONDS + limit))
until holds "Automate: locate Park film" "" "A film of the park"; do
  [ $SECONDS -lt $deadline ] || fail "the film's page was not shown"
  nap 0.2
done
screenshot "$out/frame-film-row.png"
click_point
point "▲"
[ "$py" -gt "$row_y" ] || fail "the row below the page did not fold away: its arrow stayed at $py"
click_point
point "▼"
[ "$py" -eq "$row_y" ] || fail "the row below the page came back at $py, not $row_y"
point "Spring text"
click_point
wait_for "Automate: wait 600000"
finish
echo "frame clicks test: passed (pictures in $out/frame-*.png)"
