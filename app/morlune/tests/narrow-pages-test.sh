#!/usr/bin/env bash
# narrow-pages-test.sh PROGRAM DEMO_FOLDER OUTDIR: what a learner sees in a large and in a
# small window (the window filling the 1280x800 screen, then 800x600), under a real window
# manager (openbox), driven by MORLUNE_AUTOMATE with a learner's clicks on a copy of the
# demo folder. In each:
#  - a character page with the stroke pane as a writing pad: its five script pictures and
#    its marks in view, no horizontal scroll (OUTDIR/narrow-<size>-character.png);
#  - a lesson beside that pane, its content column narrowed: the same for the page, and
#    the player bar keeps its sliders at their least widths or more (100 pixels for the
#    progress slider, 40 for the volume slider) (narrow-<size>-lesson.png);
#  - the paged text "The kitten" with its lesson links, a line stepped to with Previous
#    and Next sentence (narrow-<size>-kitten.png), and the next page past its last line;
#  - the sample game as it starts (narrow-<size>-game-start.png) and after a right answer:
#    its message stays until the learner asks for the next question
#    (narrow-<size>-game.png), and the game ends by its own button.
# "probe" lines read the page's own widths ("Probe: ... => ..." in the trace), with the
# recording stopped: a highlight's page script call must not meet a probe.
set -euo pipefail
program=$1 demo=$2 out=$3
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "narrow pages test" narrow
limit=${MORLUNE_SMOKE_SECONDS:-300}
trace_skip="^Page \(dumped\|served\): "
mkdir -p "$out"
start_wm

# The page's width, its scroll width, and the shown links, buttons, pictures and cells
# that reach past its right edge.
fits='(function () { var d = document.documentElement, over = []; document.querySelectorAll("a, button, img, td, .card, .head, .scripts").forEach(function (e) { var r = e.getBoundingClientRect(); if (r.width > 0 && r.right > d.clientWidth + 1) over.push(e.tagName + " " + (e.textContent || e.title || "").trim().slice(0, 12)); }); return "width " + d.clientWidth + ", scroll width " + d.scrollWidth + ", beyond its edge: " + over.length + (over.length ? " (" + over.join(", ") + ")" : ""); })()'
# Which page of the text is shown.
pageinfo='document.querySelector(".pager .muted").textContent'
# The line marked on the page.
marked='[].map.call(document.querySelectorAll("tr.selected .chinese"), function (e) { return e.textContent; }).join(",")'

cat >"$work/script" <<SCRIPT
wait 1500
wait 3001
wait 2000
click Characters
wait-page
wait 1000
tree HSK level 1
wait-page
wait 1000
click 的
wait-page
wait 1500
press Practise writing
wait 2000
probe $fits
wait 4001
press Main
wait-page
wait 1000
click Reading
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
click Spring
wait-page
wait 2500
wait 4002
press Stop
wait 500
probe $fits
tree Picture stories
wait-page
wait 1000
click The kitten
wait-page
wait 1500
press Stop
wait 500
click Previous sentence
wait 500
click Previous sentence
wait 500
click Next sentence
wait 1000
probe $marked
probe $fits
wait 4003
click Next sentence
wait-page
wait 2500
press Stop
wait 500
probe $marked
probe $pageinfo
click Games
wait-page
wait 1000
click ▶
wait 2000
wait 4005
press shuǐ
wait 1500
wait 4004
press Next question
wait 1000
press End game
wait 1500
close
SCRIPT

# run SIZE: the script in a window of SIZE ("max" fills the screen), pictures named by it.
run() {
  local size=$1
  log="$work/$size.log"
  : >"$log"
  fresh_home
  sed -i 's/ cycle="[0-9]*"/ cycle="-1"/' "$work/home/config.xml"
  start_program TONVALE_AUDIO=null MORLUNE_AUTOMATE="$work/script"
  wait_for "Automate: wait 3001"
  local window
  window=$(program_window)
  [ -n "$window" ] || fail "no window of the program"
  if [ "$size" = max ]; then
    wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
  else
    wmctrl -i -r "$window" -b remove,maximized_vert,maximized_horz
    xdotool windowsize --sync "$window" "${size%x*}" "${size#*x}"
  fi
  local shot
  for shot in 4001:character 4002:lesson 4003:kitten 4005:game-start 4004:game; do
    shot_at "wait ${shot%%:*}" 1 "$out/narrow-$size-${shot#*:}.png"
  done
  wait_end
  check_end --script
  # Nothing of a page past its right edge, and no horizontal scroll.
  local answer widths=0
  while read -r answer; do
    widths=$((widths + 1))
    read -r w sw n < <(sed -n 's/^width \([0-9]*\), scroll width \([0-9]*\), beyond its edge: \([0-9]*\).*/\1 \2 \3/p' <<<"$answer")
    [ -n "${n:-}" ] && [ "$sw" -le "$w" ] && [ "$n" -eq 0 ] || fail "$size: a page does not fit its width: $answer"
  done < <(sed -n 's/^Probe: .* => \(width .*\)/\1/p' "$log")
  [ $widths -eq 3 ] || fail "$size: $widths pages' widths were read, not 3"
  # The kitten's recording stopped, Previous sentence twice marks its first line whatever
  # line the recording had marked, Next sentence then its second; once more, the next page
  # opens, its recording playing from its own first line.
  grep -qF " => 它的名字叫咪咪。" "$log" || fail "$size: Next sentence did not mark the kitten's second line"
  grep -qF " => Page 2 of 3" "$log" || fail "$size: Next sentence after the page's last line did not open the next page"
  # The first line lit once the next page opened is its own first (a probe after a wait
  # would find a later line on a busy machine: the page's first line lasts 3 s).
  local first
  first=$(awk '/^Automate: wait 4003$/ { on = 1; next } on && /^Highlight: / { print; exit }' "$log")
  [[ $first == "Highlight: line 1 at "* ]] ||
    fail "$size: the second page's recording did not start with its first line (${first:-no line lit})"
  # The player bar beside the writing pad (as laid out last before the lesson's picture):
  # its sliders never below their least widths.
  local bar
  bar=$(awk '/^Automate: wait 4002$/ { exit } /^Player bar laid out: / { last = $0 } END { print last }' "$log")
  echo "$size: ${bar:-no player bar laid out}"
  read -r progress volume < <(sed -n 's/.*progress \([0-9]*\), volume \([0-9]*\)$/\1 \2/p' <<<"$bar")
  [ "${progress:-0}" -ge 100 ] && [ "${volume:-0}" -ge 40 ] || fail "$size: the player bar's sliders: $bar"
  # The game's message stood until the learner pressed Next question (a button shown only
  # after a right answer: check_end --script above has it found).
}

run max
run 800x600
echo "narrow pages test: passed (pictures $out/narrow-*.png)"
