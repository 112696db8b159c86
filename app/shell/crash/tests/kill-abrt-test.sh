#!/usr/bin/env bash
# kill-abrt-test.sh PROGRAM DEMO_FOLDER: starts Morlune on a copy of the demo program
# folder (on the X server run-gui-test.sh provides), sends it SIGABRT once its main
# window shows, and checks that it ended by that signal leaving REPORT.RPT and
# ERRORLOG.TXT in its program folder, naming the program and the abort, and that the
# crash-report program came up naming it.
set -uo pipefail
program=$1 demo=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/morlune-abrt.XXXXXX")
reporter_pid=""
cleanup() {
  [ -n "$reporter_pid" ] && kill "$reporter_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cp -r "$demo" "$work/home"
log="$work/trace.log"
limit=${MORLUNE_SMOKE_SECONDS:-180}
fail() {
  echo "crash report test: $*" >&2
  echo "--- trace ---" >&2
  tail -n 30 "$log" >&2
  exit 1
}

MORLUNE_HOME="$work/home" MORLUNE_TRACE=1 TONVALE_AUDIO=null "$program" 2>"$log" &
pid=$!
waited=0
until grep -qF "Main window shown" "$log"; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its window showed"
  [ $waited -ge $((limit * 5)) ] && fail "no main window within ${limit}s"
  sleep 0.2
  waited=$((waited + 1))
done
grep -qF "Crash reports go to: $work/home" "$log" || fail "the trace does not name the report folder"
sleep 1
kill -ABRT "$pid"
wait "$pid"
status=$?
[ "$status" -eq 134 ] || fail "exit status $status, expected 134 (SIGABRT)"
for file in REPORT.RPT ERRORLOG.TXT; do [ -s "$work/home/$file" ] || fail "no $file in the program folder"; done
first=$(iconv -f UTF-16LE -t UTF-8 "$work/home/ERRORLOG.TXT" | head -n 1)
[ "$first" = "Morlune caused an abort (0x40000015) "$'\r' ] || fail "first line of ERRORLOG.TXT: $first"
iconv -f UTF-16LE -t UTF-8 "$work/home/REPORT.RPT" | grep -qF "Exception code: 40000015 ABORT" || fail "REPORT.RPT has no abort section"

# The crash-report program shows its window; close it by its own process id.
for _ in $(seq 100); do
  window=$(xdotool search --name "Morlune crash report" 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  sleep 0.2
done
if [ -z "$window" ]; then
  xdpyinfo >/dev/null 2>&1 || echo "crash report test: the X server does not answer either" >&2
  fail "the crash-report program did not show its window"
fi
reporter_pid=$(xdotool getwindowpid "$window" 2>/dev/null)
echo "crash report test: passed"
