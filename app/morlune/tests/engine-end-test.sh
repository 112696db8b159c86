#!/usr/bin/env bash
# engine-end-test.sh PROGRAM DEMO_FOLDER OUTDIR: the page engine's process ends under the
# page (killed by its PID, as a crash or the system's memory killer ends it; the engine's
# web process is a child of Morlune), under openbox, driven by a learner's lines.
# 1. The list page of "Short texts" comes back by itself.
# 2. Ended again right after it came back: a notice takes its place
#    (OUTDIR/engine-notice.png), whose main page link leads home.
# 3. Ended once more, on the main page: after a notice the page comes back again
#    (OUTDIR/engine-back.png), and the link row and Back (with the real pointer) work
#    after it.
# The script's "locate" lines are the moments the shell kills the process: the line after
# each waits for the page that comes once it has ended.
set -euo pipefail
program=$1 demo=$2 out=$3
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "engine end test" engineend
mkdir -p "$out"
start_wm

# The page's own text, as its script reads it.
text_of="document.body.innerText.replace(/\\s+/g,' ').slice(0,300)"
cat >"$work/script" <<SCRIPT
wait 1500
click Reading
wait-page
wait 1000
tree Short texts
wait-page
locate #1052
wait-page
probe $text_of
locate #1052
wait-page
probe $text_of
wait 4002
click Main page
wait-page
probe $text_of
locate #1052
wait-page
probe $text_of
wait 4001
click Reading
wait-page
wait 1000
tree Short texts
wait-page
click Spring
wait-page
locate Back
wait-page
probe $text_of
wait 600000
SCRIPT
: >"$log"
start_program MORLUNE_AUTOMATE="$work/script"

# kill_engine: ends every web process of the program's page engine at once, by its PID.
kill_engine() {
  local engines
  engines=$(pgrep -P "$pid" -f WebKitWebProcess || true)
  [ -n "$engines" ] || fail "no web process of the page engine among the program's children"
  # shellcheck disable=SC2086
  kill -KILL $engines
}
# probed N: the answer of the script's Nth probe.
probed() { sed -n 's/^Probe: .* => //p' "$log" | sed -n "$1p"; }
# count TEXT: the trace lines that start with TEXT.
count() { grep -c "^$1" "$log" || true; }
ended="The page engine's process ended: "
back="Page shown again after the page engine's process ended"

# --- 1. The page comes back.
point "#1052"
kill_engine

# --- 2. Ended again right after it came back (the next locate line runs once it has): the
# notice, and its way home.
point "#1052"
after "locate #1052" "The page shown is asked for again: " || fail "the page shown was not asked for again"
[ "$(count "$ended")" -eq 1 ] && [ "$(count "$back")" -eq 1 ] || fail "the page did not come back after the end"
probed 1 | grep -qF "My family" || fail "the list page of Short texts did not come back: $(probed 1)"
kill_engine
wait_for "Automate: wait 4002"
[ "$(count "$ended")" -eq 2 ] && [ "$(count "$back")" -eq 1 ] || fail "the page was shown again after the second end"
grep -qF "a notice takes its place" "$log" || fail "no notice after the end right after the page came back"
probed 2 | grep -qF "The page stopped" || fail "the view does not show the notice: $(probed 2)"
screenshot "$out/engine-notice.png"

# --- 3. After the notice, an end shows the page again; the link row and Back work.
point "#1052"
after "click Main page" "Course command 5035" || fail "the notice's main page link did not lead home"
probed 3 | grep -qF "Welcome" || fail "the main page did not come from the notice: $(probed 3)"
kill_engine
wait_for "Automate: wait 4001"
[ "$(count "$back")" -eq 2 ] || fail "the main page did not come back after the notice"
probed 4 | grep -qF "Welcome" || fail "the main page that came back does not show: $(probed 4)"
screenshot "$out/engine-back.png"
point Back
# The second "Reading" of the link row, after the page came back.
[ "$(count "Course command 5048")" -eq 2 ] || fail "the link row led nowhere after the page came back"
click_point
wait_for "Automate: wait 600000"
after "locate Back" "Page loaded: " || fail "Back did not load a page after the page came back"
probed 5 | grep -qF "My family" || fail "Back did not lead to the list page: $(probed 5)"

# The window manager's close, as the learner closes it.
wm_close_all
reap
check_end --script
echo "engine end test: passed; screenshots in $out: engine-back.png engine-notice.png"
