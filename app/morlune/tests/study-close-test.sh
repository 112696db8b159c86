#!/usr/bin/env bash
# study-close-test.sh PROGRAM DEMO_FOLDER OUTDIR: the close keeps every mark whoever else
# writes the program folder, under openbox, with a learner's clicks and the window
# manager's close, on a copy of the demo folder.
#  - An import holds the data folder's lock ("data/dicdata.lock", for 20 s): Remember on a
#    picture, then the close. The program ends while the import still holds the lock, the
#    mark is in the record file in place, and the lesson's seconds there agree with the
#    course's in "recorddata.dat".
#  - Another program writes the study records (it holds "record/record.lock"): Remember on
#    the character 的, then closed again with the box up, by the box's close; then a run
#    that studies nothing, closed again by the main window's close: the program ends at
#    once each time, the study kept.
#  - Still held: the start leaves the kept files where they are and reads them; Remember on
#    the picture and on the character 爱, then the close. The box says why the window stays
#    (OUTDIR/study-close-busy.png), and a few seconds later the program ends by itself, its
#    study kept in "record/pending" beside what the earlier runs kept there, and nothing in
#    place changed.
#  - Once it is free, the next start puts the kept files in place and shows every mark of
#    both studying runs.
set -euo pipefail
program=$1 demo=$2 out=$3
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "study close test" studyclose
mkdir -p "$out"
holder=""
cleanup_pids="pid wm holder"
record=$work/home/record
start_wm

# hold FILE SECONDS: another program holds FILE's lock (flock, as the writers take it) for
# that long, one process ($holder) whose end lets it go.
hold() {
  mkdir -p "$(dirname "$1")"
  python3 -c 'import fcntl, sys, time
lock = open(sys.argv[1], "a")
fcntl.flock(lock, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(float(sys.argv[2]))' "$1" "$2" >"$work/holder.out" &
  holder=$!
  wait_in "$work/holder.out" held
}
release() {
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  holder=""
}

# run NAME SCRIPT [VAR=VALUE...]: the program on the copy with the script, which waits at
# its end for the window manager's close; its trace in $work/NAME.log, its pages in
# $work/NAME/.
run() {
  log="$work/$1.log"
  mkdir "$work/$1"
  printf '%s\nwait 600000\n' "$2" >"$work/$1.script"
  local name=$1
  shift 2
  start_program MORLUNE_AUTOMATE="$work/$name.script" MORLUNE_PAGE_DUMP="$work/$name" "$@"
  wait_for "Automate: wait 600000"
}

# The study a record folder holds as a start reads it (each file kept in its "pending"
# folder in place of the one of its name: the kept ones here are the newer): the picture's
# mark (record 1 of course 5048's items), 的 and 爱 in the character record, and whether
# the lesson's seconds in the items' heads agree with course 5048's in the statistics.
study() {
  python3 - "$1" <<'EOF'
import os, struct, sys
folder = sys.argv[1]
files = {}
for where in (folder, os.path.join(folder, "pending")):
    if os.path.isdir(where):
        for name in os.listdir(where):
            if os.path.isfile(os.path.join(where, name)):
                files[name] = os.path.join(where, name)
picture, item_seconds = 0, 0
for name, path in files.items():
    if not (name.startswith("5048_") and name.endswith(".dat")):
        continue
    data = open(path, "rb").read()
    item_seconds += sum(s for s in struct.unpack_from("<30i", data, 180 + 24) if s > 0)
    count = struct.unpack_from("<I", data, 576)[0]
    for i in range(count):
        key, _, _, status = struct.unpack_from("<4i", data, 580 + 80 * i + 8)
        if key == 1 and status == 1:
            picture = 1
marks = {"的": 0, "爱": 0}
if "studyrecord_001.dat" in files:
    data = open(files["studyrecord_001.dat"], "rb").read()
    for character in marks:
        b1, b2 = character.encode("gb2312")
        at = 180 + 4 + ((b1 - 0xB0) * 94 + (b2 - 0xA1)) * 84
        marks[character] = struct.unpack_from("<i", data, at + 4 + 20)[0]
total_seconds = -1
if "recorddata.dat" in files:
    data = open(files["recorddata.dat"], "rb").read()
    total_seconds = sum(s for s in struct.unpack_from("<30i", data, 17 * 1132 + 12) if s > 0)
print("picture=%d 的=%d 爱=%d item_seconds=%d total_seconds=%d agree=%d" %
      (picture, marks["的"], marks["爱"], item_seconds, total_seconds, item_seconds == total_seconds))
EOF
}

pictures="wait 1500
click Reading
wait-page
wait 1000
tree Picture stories
wait-page
wait 1000
click Remember
wait-page
wait 1000"
characters="click Characters
wait-page
wait 1000
tree HSK level 1
wait-page
wait 1000
click 的
wait-page
wait 1000"

# --- An import holds the data folder: the close does not wait for it ---
hold "$work/home/data/dicdata.lock" 20
run import "$pictures"
wm_close "$(main_window)"
wait_end
check_end --script
kill -0 "$holder" 2>/dev/null || fail "import: the close lasted as long as the import held the data folder"
release
held=$(study "$record")
echo "after the close beside the import: $held"
[[ $held == "picture=1 "* ]] || fail "import: the picture's mark was lost: $held"
[[ $held == *" agree=1" ]] || fail "import: the lesson's seconds and the course's disagree: $held"
[ ! -e "$record/pending" ] || fail "import: the study was kept aside though the records were free"
in_place=$(cd "$record" && md5sum ./*.dat)

# --- Another writer of the study records: a second close ends the wait at once, the
# study kept (a mark on 的, then a run that studies nothing) ---
hold "$record/record.lock" 600
for again in box window; do
  marks="wait 1500"
  [ "$again" = window ] || marks="$characters
click Remember
wait-page
wait 1000"
  run "again-$again" "$marks" MORLUNE_CLOSE_WAIT_SECONDS=600
  wm_close "$(main_window)"
  dialog_shot "$work/again-$again.png" Information
  if [ "$again" = box ]; then wm_close "$dialog"; else wm_close "$(main_window)"; fi
  wait_end
  check_end --script
  grep -q "^Study kept for the next start (closed again): " "$log" ||
    fail "again-$again: the second close did not end the wait"
done
[ -s "$record/pending/recorddata.dat" ] || fail "the closes while it was held kept nothing"

# --- Still held past the close's wait: the box, then the study kept beside what was kept
# before (the start could not put it in place, and read it) ---
run busy "$pictures
${characters/click 的/click 爱}
click Remember
wait-page
wait 1000"
grep -qF "Loading the study kept at the last close: The study records are busy" "$log" ||
  fail "busy: the start did not leave the kept study to the other writer"
wm_close "$(main_window)"
dialog_shot "$out/study-close-busy.png" Information
centred_on "$(main_window)" "the box of the busy close"
wait_end
check_end --script
grep -qF "Message box window: Information [Ok]" "$log" || fail "busy: no box said why the window stayed"
grep -q "^Study kept for the next start: " "$log" || fail "busy: the study was not kept after the wait"
[ "$in_place" = "$(cd "$record" && md5sum ./*.dat)" ] || fail "busy: a file in place changed while another wrote them"
kept=$(study "$record")
echo "kept at the busy close: $kept"
[[ $kept == "picture=1 的=1 爱=1 "* ]] || fail "busy: the study kept lost a mark: $kept"
[[ $kept == *" agree=1" ]] || fail "busy: the lesson's seconds and the course's kept disagree: $kept"

release

# --- Free again: the next start puts the kept study in place and shows it ---
run next "wait 1500
$characters"
wm_close "$(main_window)"
wait_end
check_end --script
grep -qF "Pending recorddata.dat put in place" "$log" || fail "next: the kept statistics were not put in place"
holds "Automate: click 的" next 'id="marks" data-status="1"' || fail "next: 的 is not shown remembered"
held=$(study "$record")
echo "after the next start: $held"
[[ $held == "picture=1 的=1 爱=1 "* ]] || fail "next: a mark kept at a busy close is not in place: $held"
[[ $held == *" agree=1" ]] || fail "next: the lesson's seconds and the course's disagree: $held"
[ -z "$(ls -A "$record/pending")" ] || fail "next: files stayed in pending: $(ls -A "$record/pending")"
[ -z "$(find "$record" -name '.*')" ] || fail "a write left a temporary file: $(find "$record" -name '.*')"
echo "study close test: passed"
