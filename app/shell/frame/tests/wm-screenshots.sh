#!/usr/bin/env bash
# wm-screenshots.sh PROGRAM DEMO_FOLDER OUTDIR: Morlune under a real window manager
# (openbox) on the X server run-gui-test.sh provides: the first window must fit the
# screen's work area; screenshots of the main page (OUTDIR/main-page.png), of a course
# with its tree open (OUTDIR/course-tree.png), of the text "Spring" of course 5048 with
# its player toolbar once its recording plays (OUTDIR/lesson-page.png; the sound goes to
# files) and of the first lesson of course 5037 on its card tab (OUTDIR/flash-card.png); then the
# window manager's close must end the program with status 0.
set -euo pipefail
program=$1 demo=$2 out=$3
. "$(dirname "$0")/gui-test-lib.sh"
setup "window manager test" wm
mkdir -p "$out"
start_wm

# Each "wait 400N" marks a screenshot: the shell takes it while the program waits.
cat >"$work/script" <<'SCRIPT'
wait 3001
command frame:5048
wait 1500
tree Short texts
wait 1500
wait 4001
click Spring
wait-page
wait 1500
wait 4002
command frame:5037
wait-page
wait 1000
tree Everyday words
wait-page
wait 1000
click Greetings
wait-page
wait 1000
click ▣
wait 1500
wait 4003
wait 60000
SCRIPT
: >"$log"
mkdir "$work/audio"
start_program TONVALE_AUDIO="file:$work/audio" MORLUNE_AUTOMATE="$work/script"

wait_for "Automate: wait 3001"
window=$(program_window)
[ -n "$window" ] || fail "no window of the program"
# The window manager has framed the window once it names the frame's extents.
deadline=$((SECONDS + limit))
until xprop -id "$window" _NET_FRAME_EXTENTS | grep -q "="; do
  [ $SECONDS -lt $deadline ] || fail "the window manager did not frame the window"
  nap 0.2
done
# The whole frame, title bar included, lies on the screen.
read -r sw sh < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
eval "$(xwininfo -id "$window" -frame | awk '
  /Absolute upper-left X/ { print "fx=" $4 } /Absolute upper-left Y/ { print "fy=" $4 }
  /^ *Width:/ { print "fw=" $2 } /^ *Height:/ { print "fh=" $2 }')"
frame_top=$(xprop -id "$window" _NET_FRAME_EXTENTS | awk -F'[=,]' '{ print $4 + 0 }')
echo "window: ${fw}x${fh} at ${fx},${fy} (title bar ${frame_top}) on ${sw}x${sh}"
[ $((fy - frame_top)) -ge 0 ] && [ $((fy + fh)) -le "$sh" ] && [ $((fx + fw)) -le "$sw" ] ||
  fail "the window does not fit the screen"
screenshot "$out/main-page.png"

shot_at "wait 4001" 2 "$out/course-tree.png"

wait_for "Automate: wait 4002"
# The recording plays: its sound reaches the output (more than the WAV header), at most
# $limit s after the click.
deadline=$((SECONDS + limit))
until [ "$(stat -c %s "$work/audio/play-1.wav" 2>/dev/null || echo 0)" -gt 44 ]; do
  [ $SECONDS -lt $deadline ] || fail "the recording of Spring did not start"
  nap 0.2
done
sleep 1  # the player toolbar's time has moved on for the picture
screenshot "$out/lesson-page.png"

wait_for "Automate: wait 4003"
sleep 2
grep -qF "Automate error" "$log" && fail "a line of the script found nothing to act on: $(grep -m1 -F "Automate error" "$log")"
screenshot "$out/flash-card.png"

wait_for "Automate: wait 60000"

# The window manager's close (as its close button does).
wmctrl -i -c "$window"
reap
check_end
echo "window manager test: passed; screenshots in $out: main-page.png course-tree.png lesson-page.png flash-card.png"
