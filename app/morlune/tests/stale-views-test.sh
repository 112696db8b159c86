#!/usr/bin/env bash
# stale-views-test.sh PROGRAM DEMO_FOLDER OUTDIR: what the panes and the tree show follows
# the page shown, under a real window manager (openbox), driven by MORLUNE_AUTOMATE with a
# learner's clicks on a copy of the demo folder:
#  - a list page's entry selects its node in the course tree (OUTDIR/stale-tree-follows.png);
#  - the record pane's sentence goes when its lesson is left for another page
#    (stale-record-pane.png, then stale-record-cleared.png);
#  - the stroke pane shows the character of each character card (stale-cards-strokes.png);
#  - the items of a record table's course row come into view when it is clicked
#    (stale-record-row.png);
#  - a tree caption the column cuts is shown whole in a tip when the mouse rests on it
#    (stale-tree-tip.png), and the tip goes when the mouse rests elsewhere in the tree
#    (stale-tree-tip-gone.png).
set -euo pipefail
program=$1 demo=$2 out=$3
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "stale views test" stale
limit=${MORLUNE_SMOKE_SECONDS:-300}
trace_skip="^Page \(dumped\|served\): "
mkdir -p "$out"
start_wm

script="$work/stale.script"
cat >"$script" <<'EOF'
wait 1500
click Reading
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
click My family
wait-page
wait 5001
click ◉
wait 1000
wait 5002
tree Spring
wait-page
wait 1000
wait 5003
click Characters
wait-page
wait 1000
tree HSK level 1
wait-page
wait 1000
click 的
wait-page
wait 1000
tree Characters by HSK level
wait 2000
tree HSK level 1
wait-page
wait 1000
click ▣
wait 1000
click ▶
wait 1000
wait 5004
click ◀
wait 1000
wait 5005
click Progress
wait-page
wait 2000
wait 5006
click-last Reading
wait 2000
wait 5007
click Characters
wait-page
wait 1000
wait 5008
wait 600000
EOF
start_program TONVALE_AUDIO=null MORLUNE_AUTOMATE="$script"
wait_for "Automate: wait 1500"
main=$(program_window)
[ -n "$main" ] || fail "no window of the program"

# checked FROM TO TEXT: once the script has reached its action TO, the trace between the
# actions FROM and TO holds TEXT (what an action brings may come after the waits behind it).
checked() {
  local deadline=$((SECONDS + limit))
  until awk -v from="Automate: $1" -v to="Automate: $2" 'index($0, from) == 1 { on = 1; next }
        on && index($0, to) == 1 { found = 1; exit } END { exit !found }' "$log"; do
    [ $SECONDS -ge $deadline ] && fail "the script did not reach $2 after $1"
    nap 0.2
  done
  between "$1" "$2" | grep -qF -- "$3"
}
# The list page's entry: the tree selects the lesson shown, not the list it came from.
shot_at "wait 5001" 1 "$out/stale-tree-follows.png"
checked "click My family" "click ◉" "Tree selection: My family" ||
  fail "the tree did not select the lesson opened from the list page"
# The record pane takes the first sentence; another lesson leaves it empty.
shot_at "wait 5002" 1 "$out/stale-record-pane.png"
checked "click ◉" "tree Spring" "Record pane shown: 我叫李明" || fail "the record pane did not open"
shot_at "wait 5003" 1 "$out/stale-record-cleared.png"
checked "tree Spring" "click Characters" "Record pane text cleared" ||
  fail "the record pane kept the sentence of the lesson left"
# The stroke pane follows the cards: 点 after next, 的 again after previous.
shot_at "wait 5004" 1 "$out/stale-cards-strokes.png"
checked "click ▶" "click ◀" "Strokes of 点 shown" || fail "the stroke pane did not follow the next card"
wait_for "Automate: wait 5005"
checked "click ◀" "click Progress" "Strokes of 的 shown" ||
  fail "the stroke pane did not follow the previous card"
# The record tables: the items of the course row clicked come into view. The page area
# (within the window, without its scroll bar) must change.
read -r wx wy < <(xdotool getwindowgeometry "$main" | sed -n 's/^ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
crop="420x380+$((wx + 220))+$((wy + 150))"
shot_at "wait 5006" 1 "$work/before-row.png"
shot_at "wait 5007" 1 "$out/stale-record-row.png"
checked "click-last Reading" "click Characters" "Script: AddClassifyDetailRow(" ||
  fail "the course row listed no items"
convert "$work/before-row.png" -crop "$crop" +repage "$work/before-crop.png"
convert "$out/stale-record-row.png" -crop "$crop" +repage "$work/after-crop.png"
changed=$(compare -metric AE "$work/before-crop.png" "$work/after-crop.png" null: 2>&1 || true)
[ "${changed%% *}" -gt 1000 ] 2>/dev/null ||
  fail "the items of the course row clicked are not in view ($changed pixels of the page changed)"

# A caption cut at the column's width: the mouse rests on the character courses' rows
# until the tree offers a tip of a whole caption.
wait_for "Automate: wait 5008"
for dy in $(seq 90 6 220); do
  xdotool mousemove "$((wx + 150))" "$((wy + dy))"
  nap 0.2
  grep -qF "Tree tip: " "$log" && break
done
wait_for "Tree tip: "
# The tip is a window of its own once shown.
deadline=$((SECONDS + limit))
until xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qvx "$main"; do
  [ $SECONDS -ge $deadline ] && fail "the tree's tip was not shown"
  nap 0.2
done
screenshot "$out/stale-tree-tip.png"
grep -E "^Tree tip: (Common characters by|Less common characters by|Characters by HSK level)" "$log" >/dev/null ||
  fail "the tip did not hold a whole caption: $(grep -F "Tree tip: " "$log" | head -n 1)"
# The pointer glides left off the caption, along its row, and rests there a few seconds
# (the toolkit shows a window's tip half a second after the pointer stops): no tip.
read -r px py < <(xdotool getmouselocation | sed -n 's/^x:\([0-9]*\) y:\([0-9]*\).*/\1 \2/p')
for x in $(seq "$px" -4 "$((wx + 12))"); do
  xdotool mousemove "$x" "$py"
  nap 0.02
done
sleep 3
screenshot "$out/stale-tree-tip-gone.png"
if xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qvx "$main"; then
  fail "the tree's tip stayed over the tree once the pointer left its caption"
fi
grep -qF "Tree tip gone" "$log" || fail "the tip's caption was not left"

close_windows
wait_end
check_end --script
echo "stale views test: passed (pictures in $out/stale-*.png)"
