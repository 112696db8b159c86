#!/usr/bin/env bash
# expose-test.sh PROGRAM DEMO_FOLDER OUTDIR: under openbox (no compositing manager) and
# with the web engine left to choose how it draws, as on a learner's desktop: where a
# message box covered the main page, the page is drawn again once the box has closed
# (OUTDIR/box-over-page.png while it is open, OUTDIR/page-after-box.png after).
set -euo pipefail
program=$1 demo=$2 out=$3
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "expose test" expose
mkdir -p "$out"
start_wm

cat >"$work/script" <<'SCRIPT'
wait 2000
wait 4001
app://nosuchverb/?x=1
wait 1500
wait 4002
press Ok
wait 500
wait 4003
wait 60000
SCRIPT
# run-gui-test.sh turns the engine's compositing off for every test; the program decides here.
unset WEBKIT_DISABLE_COMPOSITING_MODE
start_program MORLUNE_AUTOMATE="$work/script"

wait_for "Automate: wait 4001"
# The page as drawn before the box (it loaded before the script started).
screenshot "$work/before.png"
wait_for "Automate: wait 4002"
# The box as drawn over the page: a box never drawn shows black, or the page through it,
# and fails here. $X $Y $WIDTH $HEIGHT: its place.
unlike="$work/before.png" dialog_shot "$out/box-over-page.png" Information
before=$(pixels "$work/before.png" "$X" "$Y" "$WIDTH" "$HEIGHT")
wait_for "Automate: wait 4003"
# Drawn again means: that rectangle holds what it held before the box.
waited=0
until [ "$(screenshot "$work/after.png"; pixels "$work/after.png" "$X" "$Y" "$WIDTH" "$HEIGHT")" = "$before" ]; do
  waited=$((waited + 1))
  [ $waited -ge $((limit * 2)) ] && { cp "$work/after.png" "$out/page-after-box.png"; fail "the page was not drawn again where the box was"; }
  nap 0.5
done
cp "$work/after.png" "$out/page-after-box.png"
grep -qF "Pages drawn without compositing: the screen has no compositing manager" "$log" ||
  fail "the program did not choose its drawing for a screen without compositing"
close_windows
wait_end
check_end --script
echo "expose test: passed; screenshots in $out: box-over-page.png page-after-box.png"
