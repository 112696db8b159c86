#!/usr/bin/env bash
# kill-abrt-test.sh PROGRAM DEMO_FOLDER: starts Morlune on a copy of the demo program
# folder (on the X server run-gui-test.sh provides), sends it SIGABRT once its main
# window shows, and checks that it ended by that signal leaving REPORT.RPT and
# ERRORLOG.TXT in its program folder, naming the program and the abort, and that the
# crash-report program came up naming it.
set -uo pipefail
program=$1 demo=$2
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "crash report test" abrt
reporter_pid=""
cleanup_pids="pid reporter_pid"
trace_tail=30

start_program
wait_for "Main window shown"
grep -qF "Crash reports go to: $work/home" "$log" || fail "the trace does not name the report folder"
# The web engine is up (its own handlers installed) once the first page has loaded.
wait_for "Page loaded: "
kill -ABRT "$pid"
wait "$pid"
status=$?
pid=""
[ "$status" -eq 134 ] || fail "exit status $status, expected 134 (SIGABRT)"
for file in REPORT.RPT ERRORLOG.TXT; do [ -s "$work/home/$file" ] || fail "no $file in the program folder"; done
first=$(iconv -f UTF-16LE -t UTF-8 "$work/home/ERRORLOG.TXT" | head -n 1)
[ "$first" = "Morlune caused an abort (0x40000015) "$'\r' ] || fail "first line of ERRORLOG.TXT: $first"
# Read whole first: grep -q leaving early would fail the pipeline through iconv's SIGPIPE.
report=$(iconv -f UTF-16LE -t UTF-8 "$work/home/REPORT.RPT") || fail "REPORT.RPT is not UTF-16LE"
grep -qF "Exception code: 40000015 ABORT" <<<"$report" || fail "REPORT.RPT has no abort section"

# The crash-report program shows its window; close it by its own process id.
deadline=$((SECONDS + limit))
while :; do
  window=$(xdotool search --name "Morlune crash report" 2>/dev/null | head -n 1)
  [ -n "$window" ] || [ $SECONDS -ge $deadline ] && break
  sleep 0.2
done
if [ -z "$window" ]; then
  xdpyinfo >/dev/null 2>&1 || echo "crash report test: the X server does not answer either" >&2
  fail "the crash-report program did not show its window"
fi
reporter_pid=$(xdotool getwindowpid "$window" 2>/dev/null)
echo "crash report test: passed"
