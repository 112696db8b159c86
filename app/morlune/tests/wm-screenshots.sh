#!/usr/bin/env bash
# wm-screenshots.sh PROGRAM DEMO_FOLDER OUTDIR [small]: Morlune under a real window manager
# (openbox) on the X server run-gui-test.sh provides, driven by a learner's lines: the first
# window must fit the screen, title bar included, with the main page's link row, the
# player bar and the status bar's buttons on it; screenshots of the main page
# (OUTDIR/main-page.png), of a course with its tree open (OUTDIR/course-tree.png), of the
# text "Spring" of course 5048 with its player toolbar once its recording plays
# (OUTDIR/lesson-page.png; the sound goes to files), the page at its top while the first
# line is lit and following a later line lit, and of the first lesson of course 5037
# on its card tab (OUTDIR/flash-card.png); then the window manager's close must end the
# program with status 0. With "small" (an 800x600 screen): the same up to the lesson, its
# pictures named small-*.png.
set -euo pipefail
program=$1 demo=$2 out=$3 mode=${4:-}
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "window manager test${mode:+ ($mode)}" wm
mkdir -p "$out"
prefix=${mode:+$mode-}
start_wm

# Each "wait 400N" marks a screenshot: the shell takes it while the program waits. The
# link row lies wholly in the page view.
link_row="(function(){var r=document.querySelector('.nav').getBoundingClientRect();return r.top>=0&&r.left>=0&&r.bottom<=innerHeight&&r.right<=innerWidth?'link row shown':'link row cut: '+JSON.stringify(r)+' in '+innerWidth+'x'+innerHeight;})()"
# The lesson follows its lit line: with none or the first lit the page is at its top; a later
# one is wholly in view, the page at its top, at its end or with a line starting at the view's
# top (where a line brought into view is put): never a few pixels down, the link row cut across.
follow="(function(){var n=document.querySelector('.nav').getBoundingClientRect(),s=document.querySelector('tr.selected');var first=!s||s===document.querySelector('[data-sentence]');var r=s?s.getBoundingClientRect():n;var end=scrollY+innerHeight>=document.documentElement.scrollHeight-1;var atRow=[].some.call(document.querySelectorAll('[data-sentence]'),function(e){return Math.abs(e.getBoundingClientRect().top)<1;});var ok=first?scrollY===0:r.top>-1&&r.bottom<innerHeight+1&&(scrollY===0||atRow||end);return (ok?'page follows':'page misplaced')+': line '+(s?s.getAttribute('data-sentence'):'none')+' lit at '+Math.round(r.top)+' to '+Math.round(r.bottom)+', scrolled '+scrollY+', link row '+Math.round(n.top)+' to '+Math.round(n.bottom)+' in '+innerHeight;})()"
cat >"$work/script" <<SCRIPT
wait 3001
probe $link_row
click Reading
wait-page
wait 1000
tree Short texts
wait-page
wait 4001
click Spring
wait-page
locate Stop
locate #1052
wait 4002
probe $follow
wait 3000
probe $follow
SCRIPT
if [ -z "$mode" ]; then
  cat >>"$work/script" <<'SCRIPT'
click Everyday words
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
SCRIPT
fi
echo "wait 600000" >>"$work/script"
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
read -r frame_left frame_right frame_top frame_bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS |
  awk -F'[=,]' '{ print $2 + 0, $3 + 0, $4 + 0, $5 + 0 }')
echo "window: ${fw}x${fh} at ${fx},${fy} (frame ${frame_left} ${frame_right} ${frame_top} ${frame_bottom}) on ${sw}x${sh}"
[ $((fx - frame_left)) -ge 0 ] && [ $((fy - frame_top)) -ge 0 ] && [ $((fx + fw + frame_right)) -le "$sw" ] &&
  [ $((fy + fh + frame_bottom)) -le "$sh" ] || fail "the window does not fit the screen"
screenshot "$out/${prefix}main-page.png"
wait_for "Probe: "
grep -qF " => link row shown" "$log" || fail "the main page's link row is not wholly shown: $(grep -m1 "^Probe: " "$log")"

shot_at "wait 4001" 2 "$out/${prefix}course-tree.png"

# The player bar's Stop and the status bar's main page button lie on the screen.
on_screen() {
  point "$1"
  [ "$px" -ge 0 ] && [ "$py" -ge 0 ] && [ $((px + pw)) -le "$sw" ] && [ $((py + ph)) -le "$sh" ] ||
    fail "$2 is not on the screen: ${pw}x${ph} at ${px},${py}"
}
on_screen Stop "the player bar's Stop button"
on_screen "#1052" "the status bar's main page button"

wait_for "Automate: wait 4002"
# The recording plays: its sound reaches the output (more than the WAV header), at most
# $limit s after the click.
deadline=$((SECONDS + limit))
until [ "$(stat -c %s "$work/audio/play-1.wav" 2>/dev/null || echo 0)" -gt 44 ]; do
  [ $SECONDS -lt $deadline ] || fail "the recording of Spring did not start"
  nap 0.2
done
sleep 1  # the player toolbar's time has moved on for the picture
screenshot "$out/${prefix}lesson-page.png"
shots="main-page.png course-tree.png lesson-page.png"

if [ -z "$mode" ]; then
  shot_at "wait 4003" 2 "$out/flash-card.png"
  shots="$shots flash-card.png"
fi
wait_for "Automate: wait 600000"
# The page at its top while the first line was lit, then following a later line lit.
[ "$(grep -c " => page follows: " "$log")" -eq 2 ] ||
  fail "the lesson page does not follow its lit line: $(grep -F " => page " "$log" | sed 's/.* => //')"

# The window manager's close (as its close button does). Every line of the script found
# what it acts on: their answers have all come once the program has ended.
wmctrl -i -c "$window"
reap
check_end --script
echo "window manager test: passed; screenshots in $out:$(printf " $prefix%s" $shots)"
