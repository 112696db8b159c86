#!/usr/bin/env bash
# study-kept-test.sh PROGRAM DEMO_FOLDER: what a learner studied survives a kill, on a copy
# of the demo program folder (on the X server run-gui-test.sh provides), driven by
# MORLUNE_AUTOMATE with a learner's clicks only.
#  - Start-up reads "config.xml" once, even a large one (a long comment in it): every open
#    of the file is counted (inotify) from before the start to the main page.
#  - Two marks (Remember on a picture and on the character 的) and a lesson ("Spring")
#    studied for longer than the save interval (MORLUNE_SAVE_SECONDS, made short here);
#    then Morlune is killed with SIGKILL, as a crash or a power cut would end it. Both marks
#    and the lesson's time are in the files, and a second start shows the marks.
#  - At the default interval (a minute), a card of the lesson remembered and the course
#    switched (Reading again) before any timer save, then Morlune killed at once: the
#    course switch's own save holds the mark, and the next start shows it.
set -euo pipefail
program=$1 demo=$2
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "study kept test" studykept
limit=${MORLUNE_SMOKE_SECONDS:-240}
trace_skip="^Page \(dumped\|served\): "
interval=2
watcher=""
cleanup_pids="pid wm watcher"

# A large settings file: the demo's with a long comment. Its update check is due: the save
# that follows it (the date of the check) belongs to the start as well.
python3 - "$work/home/config.xml" <<'EOF'
import sys
path = sys.argv[1]
text = open(path, encoding="utf-8").read()
text = text.replace("<Settings>", "<!--" + "x" * (4 << 20) + "-->\n<Settings>", 1)
open(path, "w", encoding="utf-8").write(text)
EOF

# Every open of a file in the program folder, one line each ("OPEN NAME"), as it happens.
python3 -u - "$work/home" >"$work/opens.log" <<'EOF' &
import ctypes, os, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init()
IN_OPEN = 0x20
if fd < 0 or libc.inotify_add_watch(fd, sys.argv[1].encode(), IN_OPEN) < 0:
    sys.exit("inotify: %d" % ctypes.get_errno())
print("WATCHING")
while True:
    data = os.read(fd, 65536)
    at = 0
    while at < len(data):
        _, mask, _, length = struct.unpack_from("iIII", data, at)
        name = data[at + 16:at + 16 + length].rstrip(b"\0").decode(errors="replace")
        print("OPEN", name)
        at += 16 + length
EOF
watcher=$!
wait_in "$work/opens.log" "WATCHING"
# A file written a moment before it is read may be written again unseen (the file system's
# clock is coarse): the program reads such a file again to save it. The learner's file was
# written long before.
until [ $(($(date +%s) - $(stat -c %Z "$work/home/config.xml"))) -gt 3 ]; do nap 0.2; done

# run NAME SCRIPT: the program on the copy with the script, in the background, saving every
# $saves seconds (the short interval unless set; empty: the program's own); its trace in
# $work/NAME.log, its pages in $work/NAME/.
run() {
  log="$work/$1.log"
  mkdir "$work/$1"
  printf '%s\n' "$2" >"$work/$1.script"
  local every=${saves-$interval}
  start_program ${every:+MORLUNE_SAVE_SECONDS=$every} MORLUNE_AUTOMATE="$work/$1.script" MORLUNE_PAGE_DUMP="$work/$1"
}

run study "wait 1500
click Reading
wait-page
wait 1000
tree Picture stories
wait-page
wait 1000
click Remember
wait-page
wait 1000
click Characters
wait-page
wait 1000
tree HSK level 1
wait-page
wait 1000
click 的
wait-page
wait 1000
click Remember
wait-page
wait 1000
tree HSK level 1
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
wait $((3 * interval * 1000))
wait-idle
wait 600000"

# Start-up read the settings once: the opens of config.xml up to the main page and the save
# after the update check (its new file), which a mark file opened now follows in the
# watcher's order.
wait_for "Course command 5035"
wait_for "Automate: wait 1500"
wait_for "Update check (scheduled): outcome"
wait_in "$work/opens.log" "OPEN .config.xml."
: >"$work/home/opens-mark"
wait_in "$work/opens.log" "OPEN opens-mark"
opens=$(sed -n '1,/^OPEN opens-mark$/p' "$work/opens.log" | grep -cx "OPEN config.xml" || true)
[ "$opens" -eq 1 ] || fail "start-up opened config.xml $opens times"
grep -qF "Study saves every $interval s" "$log" || fail "the save interval was not taken"

# Once the lesson has been shown for three intervals, a save that followed (the time up to
# then and both marks written): then the kill.
wait_for "Automate: wait-idle"
saved_after_lesson() {
  awk '/^Automate: wait-idle$/ { on = 1 } on && /^Study saved:.*statistics/ { found = 1 } END { exit !found }' "$log"
}
deadline=$((SECONDS + limit))
until saved_after_lesson; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended before it saved the lesson's time"
  [ $SECONDS -lt $deadline ] || fail "no save of the lesson's time within ${limit}s"
  nap 0.2
done
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
pid=""
grep -qF "Main window closing" "$log" && fail "the program closed instead of being killed"
if grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:" "$log"; then fail "sanitizer report"; fi

# What the files hold after the kill: the picture's mark (record 1 of its item, remembered),
# 的 remembered in the character study record, and the lesson's time in course 5048's day.
INTERVAL=$interval python3 - "$work/home/record" <<'EOF' || fail "the kill lost what was studied"
import glob, os, struct, sys
record = sys.argv[1]
marks = []
for path in glob.glob(os.path.join(record, "5048_*.dat")):
    data = open(path, "rb").read()
    count = struct.unpack_from("<I", data, 576)[0]
    for i in range(count):
        key, _, _, status = struct.unpack_from("<4i", data, 580 + 80 * i + 8)
        marks.append((os.path.basename(path), key, status))
print("picture marks:", marks)
if not any(key == 1 and status == 1 for _, key, status in marks):
    sys.exit("no remembered picture")
data = open(os.path.join(record, "studyrecord_001.dat"), "rb").read()
b1, b2 = "的".encode("gb2312")
position = (b1 - 0xB0) * 94 + (b2 - 0xA1)
at = 180 + 4 + position * 84
assert struct.unpack_from("<I", data, at)[0] == position
status = struct.unpack_from("<i", data, at + 4 + 20)[0]
print("的 at position", position, "status", status)
if status != 1:
    sys.exit("的 is not remembered")
stats = open(os.path.join(record, "recorddata.dat"), "rb").read()
if len(stats) != 31 * 1132:
    sys.exit("recorddata.dat is %d bytes" % len(stats))
seconds = sum(s for s in struct.unpack_from("<30i", stats, 17 * 1132 + 12) if s > 0)
print("course 5048 learned", seconds, "s")
if seconds < 3 * int(os.environ["INTERVAL"]):
    sys.exit("the lesson's time was lost: %d s" % seconds)
EOF
[ -z "$(find "$work/home/record" -name '.*')" ] || fail "a killed write left a temporary file: $(ls -a "$work/home/record")"

# At the program's own interval: a card of the lesson remembered, the course switched, and
# the kill as soon as the switch's page is shown, within the minute.
saves="" run switch "wait 1500
click Reading
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
click Spring
wait-page
wait 1000
click ▣
wait 1000
click ✔
wait 1000
click Reading
wait-page
wait 600000"
wait_for "Automate: wait 600000"
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
pid=""
grep -qF "Study saves every 60 s" "$log" || fail "switch: the program's own interval was not taken"
# No timer save came between the mark and the switch: only the switch can have saved it.
awk '/^Automate: click ✔$/ { marked = 1 } marked && /^Course command 5048$/ { switched = 1 }
     marked && !switched && /^Study saved:/ { early = 1 }
     END { exit !(marked && switched && !early) }' "$log" ||
  fail "switch: a timer save came between the mark and the course switch (or neither was seen)"

# A second start shows the marks: 的 remembered on its page, and the card of the lesson.
run again "wait 1500
click Characters
wait-page
wait 1000
tree HSK level 1
wait-page
wait 1000
click 的
wait-page
wait 1000
tree HSK level 1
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
wait 1000
click ▣
wait 1000
close"
wait_end
check_end --script
holds "Automate: click 的" next 'id="marks" data-status="1"' || fail "的 is not shown remembered after the kill"
between "click ▣" "close" | grep -qE '^Script: updatestatics\(".*","1"\)$' ||
  fail "the card remembered before the course switch is not shown after the kill: $(between "click ▣" "close" | grep updatestatics)"
echo "study kept test: passed"
