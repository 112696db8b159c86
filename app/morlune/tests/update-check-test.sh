#!/usr/bin/env bash
# update-check-test.sh PROGRAM SERVICE DEMO_FOLDER OUTDIR: the update check of the main
# window against the loopback stand-in service (plain HTTP, one package offered), under a
# real window manager (openbox) on the X server run-gui-test.sh provides. The scheduled
# check runs at start on its own thread ("date" 0 is long past): the update box shows
# (OUTDIR/update-box.png) centred on the main window, though the report comes before the
# window manager has placed the window; "update.dat" is written and the date of the check
# is saved; the check on demand ("Check for updates" in the system menu) asks the service
# again. With the service gone, the check on demand tells the learner in the message bar
# what the network answered: the service's address refused the connection
# (OUTDIR/update-check-refused.png). The window closes with
# status 0. First, a window the window manager keeps minimised from its start: the box
# waits for it, and the window manager's close drops the box.
set -euo pipefail
program=$1 service=$2 demo=$3 out=$4
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "update check test" update
mkdir -p "$out"
spid=""
cleanup_pids="pid spid wm"
mkdir "$work/packages"
head -c 4096 /dev/urandom >"$work/packages/newlessons.pkg"

fail_more() {
  [ -f "$work/service.log" ] && { echo "--- service ---"; cat "$work/service.log"; }
}

# Three requests: the minimised window's check, the scheduled check and the first check on
# demand. Then the service ends by itself, so the second check on demand finds it gone
# however late this shell runs on a busy machine.
"$service" --config "$work/home/config.xml" --packages "$work/packages" --data-version 1206 --requests 3 \
  >"$work/service.log" 2>&1 &
spid=$!
wait_in "$work/service.log" "listening on "
address=$(sed -n 's/^listening on \(http[^ ]*\).*/\1/p' "$work/service.log" | head -1)
[ -n "$address" ] || fail "the service printed no address"
sed -i "s#</BasicSet>#  <Service BaseAddress=\"$address\"/>\n  </BasicSet>#" "$work/home/config.xml"

# A window minimised from its start is never placed: the update box waits until the learner
# brings it up, and the close drops it (no box opens once the close has started). On a
# copy of the folder: the check saves its date.
cp -r "$work/home" "$work/minimised-home"
cat >"$work/minimised.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications>
    <application class="Morlune" type="normal"><iconic>yes</iconic></application>
  </applications>
</openbox_config>
XML
start_wm "$work/minimised.xml"
main_log=$log log="$work/minimised.log"
start_program MORLUNE_HOME="$work/minimised-home"
wait_for "Update box held until the main window is placed"
window=$(wmctrl -lp | awk -v p="$pid" '$3 == p { print $1; exit }')
[ -n "$window" ] || fail "the window manager holds no window of the program"
! shown "$window" || fail "the window was not kept minimised"
wm_close "$window"
wait_end
check_end
grep -qxF "Boxes dropped: the main window is closing (1 held)" "$log" || fail "the close did not drop the update box"
! grep -qE "^(Update box|Message box window): " "$log" || fail "a box opened while the window was minimised or closing"
kill "$wm" && wait "$wm" 2>/dev/null || true
log=$main_log

start_wm

cat >"$work/script" <<'SCRIPT'
wait 3000
wait 4001
press Cancel
wait 2001
press Morlune
wait 500
press Check for updates
wait 3000
press Cancel
wait 500
wait 4002
press Morlune
wait 500
press Check for updates
wait 3003
close
SCRIPT
: >"$log"
start_program MORLUNE_AUTOMATE="$work/script"

wait_for "Automate: wait 4001"
# The update box once it is drawn, and the window once it has gone: a box never drawn shows
# black, or there what the window shows without it, and fails here.
dialog_shot "$out/update-box.png" Information
# Over the main window, whose place the window manager chose after the check had started.
centred_on "$(main_window)" "the update box"
wait_for "Automate: wait 2001"
plain_shot "$work/no-box.png"
unlike_at "$out/update-box.png" "$work/no-box.png" "the update box"
# The service has gone after its third request: the next check on demand cannot reach it.
wait_for "Automate: wait 4002"
wait "$spid" 2>/dev/null || true
spid=""
# The message bar saying what the network answered (OUTDIR/update-check-refused.png).
shot_at "wait 3003" 1 "$out/update-check-refused.png"
wait_end
check_end --script

grep -qE "^Update check \(scheduled\): outcome 0" "$log" || fail "the scheduled check found no update"
grep -qF "Update box: " "$log" || fail "no update box"
grep -qF "newlessons.pkg" "$work/home/update.dat" || fail "update.dat does not offer the package"
grep -qE 'date="[1-9][0-9]*"' "$work/home/config.xml" || fail "the date of the scheduled check was not saved"
[ "$(grep -c "^Update check (on demand): outcome 0" "$log")" -eq 1 ] || fail "the check on demand found no update"
grep -qE "^Update check \(on demand\): outcome 2" "$log" || fail "the check without a service did not fail"
service_at=${address#http://}
service_at=${service_at%/}
refused="Message bar: Error: The update check failed: the update service at $service_at refused the connection"
awk -v bar="$refused" '/^Update check \(on demand\): outcome 2/ { on = 1 } on && index($0, bar) == 1 { found = 1 }
     END { exit !found }' "$log" || fail "the failed check did not say in the message bar that the service refused"
[ "$(grep -c "getupload" "$work/service.log")" -eq 3 ] || fail "the service was not asked three times"
echo "update check test: passed"
