#!/usr/bin/env bash
# smoke-test.sh PROGRAM DEMO_FOLDER SCREENSHOT: starts Morlune twice on a copy of the demo
# program folder (on the X server run-gui-test.sh provides). Each run must load, show
# the main window with the first page in the content view, close when the window is
# asked to, and end with status 0 and no sanitizer report. The first run's close writes
# the character study record, so the second run finds every kind of data and sets every
# load flag; it also leaves a screenshot of the screen. A third run on a damaged folder
# must start all the same and say what is missing; pipes planted under the names of the
# files it reads (settings, language file, course sorts, study records) never hold it.
set -euo pipefail
program=$1 demo=$2 shot=$3
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "smoke test" smoke

# run N [HOME]: the program on HOME (the copy of the demo folder if none), its trace in
# $work/trace-N.log, until its first page and course are shown.
run() {
  log="$work/trace-$1.log"
  start_program MORLUNE_HOME="${2:-$work/home}"
  wait_for "Main window shown"
  wait_for "Frame: tree column hidden 1, sub-view row hidden 1, stroke pane open 0, record pane open 0"
  # The black page the content view starts with may be replaced by the main page before it
  # has finished loading (the first-page timer is short): either page loaded will do.
  wait_for "Page loaded: res://Halvane.dll/"
  wait_for "Course command 5035"
}

close_and_check() {
  close_windows
  reap
  check_end
}

run 1
close_and_check
[ -s "$work/home/record/studyrecord_001.dat" ] || fail "closing did not write the study record"

run 2
wait_for "Loading reached 100: sound 1, character 1, stroke 1, course sort 1, character record 1"
# The window is on the screen: its ribbon is not black, and the content view shows the
# main page (white) in place of the black first page. The page is drawn a moment after it
# has loaded: pictures are taken until both show, for at most $limit s.
pixel() { convert "$shot" -format "%[pixel:p{$1,$2}]" info:; }
is_black() { case "$1" in black | "srgb(0,0,0)" | "gray(0)") return 0 ;; *) return 1 ;; esac; }
window=$(program_window)
eval "$(xdotool getwindowgeometry --shell "$window")"
deadline=$((SECONDS + limit))
while :; do
  screenshot "$shot"
  ribbon=$(pixel $((X + 400)) $((Y + 20))) content=$(pixel $((X + 600)) $((Y + 400)))
  is_black "$ribbon" || is_black "$content" || break
  if [ $SECONDS -ge $deadline ]; then
    is_black "$ribbon" && fail "no window on the screen"
    fail "the content view does not show the main page"
  fi
  nap 0.2
done
close_and_check

# The learner's marks in the character study record survive a start whose dictionary
# did not load (its index gone): that start must not count it loaded, and its close
# must not rewrite the record.
marked="$work/marked"
cp -r "$work/home" "$marked"
record="$marked/record/studyrecord_001.dat"
# Position 0's learn count and status (head 180, count 4, position 4, then the block).
printf '\003\000\000\000\002\000\000\000' | dd of="$record" bs=1 seek=$((180 + 4 + 4 + 16)) conv=notrunc status=none
cp "$record" "$work/record-before"
rm "$marked/data/dictionary.dat.idx"
run 5 "$marked"
wait_for "Loading reached 100: sound 1, character 0, stroke 1, course sort 1, character record 0"
close_and_check
cmp -s "$record" "$work/record-before" || fail "closing rewrote the character study record"
grep -qF "Load character info Failed!" "$log" || fail "the missing dictionary was not traced"

# A damaged program folder: unreadable settings, language file and catalogue. The
# program starts on its defaults and says that no data loaded.
broken="$work/broken"
mkdir -p "$broken/data" "$broken/Language" "$broken/Halvane"
printf '<Settings><BasicSet><Language index=' >"$broken/config.xml"
head -c 3000 /dev/urandom >"$broken/Language/english.lang"
head -c 500 /dev/urandom >"$broken/data/dicdata.mg"
cp "$work/home/Halvane/BLACK.HTML" "$broken/Halvane/"
mkdir "$broken/record"
for name in Language/chinese.lang data/course.srt record/studyrecord_001.dat record/recorddata.dat; do
  mkfifo "$broken/$name"
done
run 3 "$broken"
wait_for "config.xml missing or unreadable: using the default settings"
wait_for "Message bar: Error: No course data could be loaded"
wait_for "Message box: Error: Load Dic manage file Failed!"
close_and_check

# The whole demo folder with a catalogue whose index-flag byte is set: refused, and the
# program starts and says no data loaded (the course sorts outside it do not count). Its
# settings are a pipe: the program starts on its defaults (the interface in the first
# language, Chinese), without waiting for a writer.
flagged="$work/flagged"
cp -r "$demo" "$flagged"
printf '\001' | dd of="$flagged/data/dicdata.mg" bs=1 seek=148 conv=notrunc status=none
rm "$flagged/config.xml"
mkfifo "$flagged/config.xml"
run 4 "$flagged"
wait_for "config.xml missing or unreadable: using the default settings"
wait_for "Loading reached 100: sound 0, character 0, stroke 0, course sort 1, character record 0"
wait_for "Message bar: 错误: 无法从 $flagged/data 载入课程数据"
grep -qF "Damaged catalogue" "$log" || fail "the damaged catalogue was not named"
close_and_check
echo "smoke test: passed; screenshot $shot"
