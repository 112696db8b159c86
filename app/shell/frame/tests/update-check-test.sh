#!/usr/bin/env bash
# update-check-test.sh PROGRAM SERVICE DEMO_FOLDER OUTDIR: the update check of the main
# window against the loopback stand-in service (plain HTTP, one package offered), under a
# real window manager (openbox) on the X server run-gui-test.sh provides. The scheduled
# check runs at start on its own thread ("date" 0 is long past): the update box shows
# (OUTDIR/update-box.png), "update.dat" is written and the date of the check is saved; the
# check on demand (command 32774) asks the service again. With the service gone, the check
# on demand tells the learner in the message bar. The window closes with status 0.
set -euo pipefail
program=$1 service=$2 demo=$3 out=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/morlune-update.XXXXXX")
mkdir -p "$out"
log="$work/trace.log"
limit=${MORLUNE_SMOKE_SECONDS:-180}
wm="" pid="" spid=""
cleanup() {
  for p in "$pid" "$spid" "$wm"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cp -r "$demo" "$work/home"
mkdir "$work/packages"
head -c 4096 /dev/urandom >"$work/packages/newlessons.pkg"

fail() {
  echo "update check test: $*" >&2
  [ -f "$log" ] && { echo "--- trace ---" >&2; cat "$log" >&2; }
  [ -f "$work/service.log" ] && { echo "--- service ---" >&2; cat "$work/service.log" >&2; }
  exit 1
}
wait_for() {
  local file=$1 text=$2 waited=0
  until grep -qF -- "$text" "$file"; do
    [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null && fail "the program ended before: $text"
    [ $waited -ge $((limit * 5)) ] && fail "not seen within ${limit}s: $text"
    sleep 0.2
    waited=$((waited + 1))
  done
}

"$service" --config "$work/home/config.xml" --packages "$work/packages" --data-version 1206 \
  >"$work/service.log" 2>&1 &
spid=$!
wait_for "$work/service.log" "listening on "
address=$(sed -n 's/^listening on \(http[^ ]*\).*/\1/p' "$work/service.log" | head -1)
[ -n "$address" ] || fail "the service printed no address"
sed -i "s#</BasicSet>#  <Service BaseAddress=\"$address\"/>\n  </BasicSet>#" "$work/home/config.xml"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
tries=0
until wmctrl -m >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ $tries -gt 100 ] && fail "the window manager did not start"
  sleep 0.1
done

cat >"$work/script" <<'SCRIPT'
wait 3000
wait 4001
press Cancel
wait 500
command frame:32774
wait 3000
press Cancel
wait 500
wait 4002
command frame:32774
wait 3000
close
SCRIPT
: >"$log"
MORLUNE_HOME="$work/home" MORLUNE_TRACE=1 TONVALE_AUDIO=null MORLUNE_AUTOMATE="$work/script" \
  "$program" 2>"$log" &
pid=$!

wait_for "$log" "Automate: wait 4001"
sleep 1.5
import -window root "$out/update-box.png"
# The service goes: the next check on demand cannot reach it.
wait_for "$log" "Automate: wait 4002"
kill "$spid" 2>/dev/null || true
wait "$spid" 2>/dev/null || true
spid=""
status=0
timeout "$limit" tail --pid="$pid" -f /dev/null || fail "the program did not end"
wait "$pid" || status=$?
pid=""
[ $status -eq 0 ] || fail "exit status $status"
grep -qF "Main window closing" "$log" || fail "the window did not close through its own handler"
if grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:" "$log"; then fail "sanitizer report"; fi
if grep -qF "Automate error" "$log"; then fail "a line of the script found nothing to act on"; fi

grep -qE "^Update check \(scheduled\): outcome 0" "$log" || fail "the scheduled check found no update"
grep -qF "Update box: " "$log" || fail "no update box"
grep -qF "newlessons.pkg" "$work/home/update.dat" || fail "update.dat does not offer the package"
grep -qE 'date="[1-9][0-9]*"' "$work/home/config.xml" || fail "the date of the scheduled check was not saved"
[ "$(grep -c "^Update check (on demand): outcome 0" "$log")" -eq 1 ] || fail "the check on demand found no update"
grep -qE "^Update check \(on demand\): outcome 2" "$log" || fail "the check without a service did not fail"
awk '/^Update check \(on demand\): outcome 2/ { on = 1 } on && /^Message bar: Error: / { found = 1 }
     END { exit !found }' "$log" || fail "the failed check showed nothing in the message bar"
[ "$(grep -c "getupload" "$work/service.log")" -ge 2 ] || fail "the service was not asked twice"
echo "update check test: passed"
