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
work=$(mktemp -d "${TMPDIR:-/tmp}/morlune-wm.XXXXXX")
mkdir -p "$out"
log="$work/trace.log"
limit=${MORLUNE_SMOKE_SECONDS:-180}
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -r "$demo" "$work/home"

fail() {
  echo "window manager test: $*" >&2
  [ -f "$log" ] && { echo "--- trace ---" >&2; cat "$log" >&2; }
  exit 1
}
wait_for() {
  local waited=0
  until grep -qF -- "$1" "$log"; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before: $1"
    [ $waited -ge $((limit * 5)) ] && fail "not seen within ${limit}s: $1"
    sleep 0.2
    waited=$((waited + 1))
  done
}

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
tries=0
until wmctrl -m >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ $tries -gt 100 ] && fail "the window manager did not start"
  sleep 0.1
done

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
MORLUNE_HOME="$work/home" MORLUNE_TRACE=1 TONVALE_AUDIO="file:$work/audio" MORLUNE_AUTOMATE="$work/script" "$program" 2>"$log" &
pid=$!

wait_for "Automate: wait 3001"
sleep 2
window=$(xdotool search --onlyvisible --pid "$pid" | head -1)
[ -n "$window" ] || fail "no window of the program"
# The whole frame, title bar included, lies on the screen.
read -r sw sh < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
eval "$(xwininfo -id "$window" -frame | awk '
  /Absolute upper-left X/ { print "fx=" $4 } /Absolute upper-left Y/ { print "fy=" $4 }
  /^ *Width:/ { print "fw=" $2 } /^ *Height:/ { print "fh=" $2 }')"
frame_top=$(xprop -id "$window" _NET_FRAME_EXTENTS | awk -F'[=,]' '{ print $4 + 0 }')
echo "window: ${fw}x${fh} at ${fx},${fy} (title bar ${frame_top}) on ${sw}x${sh}"
[ $((fy - frame_top)) -ge 0 ] && [ $((fy + fh)) -le "$sh" ] && [ $((fx + fw)) -le "$sw" ] ||
  fail "the window does not fit the screen"
import -window root "$out/main-page.png"

wait_for "Automate: wait 4001"
sleep 2
import -window root "$out/course-tree.png"

wait_for "Automate: wait 4002"
sleep 2
# The recording plays: its sound has reached the output.
[ "$(stat -c %s "$work/audio/play-1.wav" 2>/dev/null || echo 0)" -gt 44 ] || fail "the recording of Spring did not start"
import -window root "$out/lesson-page.png"

wait_for "Automate: wait 4003"
sleep 2
grep -qF "Automate error" "$log" && fail "a line of the script found nothing to act on"
import -window root "$out/flash-card.png"

wait_for "Automate: wait 60000"

# The window manager's close (as its close button does).
wmctrl -i -c "$window"
status=0
wait "$pid" || status=$?
[ $status -eq 0 ] || fail "exit status $status"
grep -qF "Main window closing" "$log" || fail "the window did not close through its own handler"
if grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:" "$log"; then fail "sanitizer report"; fi
echo "window manager test: passed; screenshots in $out: main-page.png course-tree.png lesson-page.png flash-card.png"
