#!/usr/bin/env bash
# plugin-road-test.sh PROGRAM DEMO_FOLDER OUTDIR: the plug-ins, the character page and
# the settings pages as a learner meets them, under a real window manager (openbox) on
# the X server run-gui-test.sh provides, on a copy of the demo program folder, driven by
# MORLUNE_AUTOMATE and checked on the trace and the pages dumped through
# MORLUNE_PAGE_DUMP. The game list (course 5050) names the sample game; "rungame" starts
# it in the content view and a course switch stops it, showing the analysis page with its
# chart; the tool plug-in's button is on
# the status bar; the character page of 学 holds its reading, senses, phrases, level,
# strokes and five pictures of "Temp" that exist and are served; both settings pages
# open; an update check on demand reports its failure in the message bar. Screenshots
# of each go to OUTDIR.
set -euo pipefail
program=$1 demo=$2 out=$3
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "plug-in road test" plugins
mkdir -p "$out"
mkdir "$work/pages"
# shot LINE NAME: a picture of the screen once the script reached its line LINE.
shot() { shot_at "$1" 1.5 "$out/$2.png"; }
start_wm

# The waits of 4000 ms and more are the moments the pictures are taken.
cat >"$work/script" <<'SCRIPT'
wait 1500
command frame:5050
wait-page
wait 4001
app://rungame?data=0
wait 4002
command frame:5048
wait-page
wait 4006
app://gotochar?data=%E5%AD%A6
wait-page
wait 4003
command frame:32773
wait 4004
choose Speech setting
wait 4005
press Cancel
wait 500
command frame:32774
wait 5000
command frame:1094
wait 4007
wait 1500
close
SCRIPT
: >"$log"
start_program MORLUNE_AUTOMATE="$work/script" MORLUNE_PAGE_DUMP="$work/pages"

shot "wait 4001" game-list
shot "wait 4002" game-running
shot "wait 4006" analysis-page
shot "wait 4003" character-page
# The dialogs once drawn: the settings sheet, its speech page (drawn over the first), the
# tool's own message box, pressed away with the keyboard.
wait_for "Automate: wait 4004"
unlike="$out/character-page.png" dialog_shot "$out/settings-basic.png"
wait_for "Automate: wait 4005"
unlike="$out/settings-basic.png" dialog_shot "$out/settings-speech.png"
wait_for "Automate: wait 4007"
dialog_shot "$out/tool-message.png"
xdotool key Return
wait_end
check_end --script

# Plug-ins: the tool's button on the status bar; the game list names the sample game.
grep -qF "Tool plug-in 1 on the status bar" "$log" || fail "no tool button on the status bar"
after "command frame:1094" "Tool plug-in command 1094" || fail "command 1094 did not run the tool"
list=$(pages "Automate: command frame:5050" "Automate: app://rungame")
[ -n "$list" ] || fail "course 5050 showed no page"
grep -qF "Character quiz" $list || fail "the game list does not name the sample game"
grep -qF "rungame" $list || fail "the game list has no link that starts the game"
after "app://rungame?data=0" "Game plug-in 0 running in the content view" || fail "rungame did not start the game"
after "command frame:5048" "Game plug-in 0 stopped" || fail "the course switch did not stop the game"

# The analysis page of course 5048: its chart file written from the statistics and handed
# to the page's script.
[ -s "$work/home/analysismap.xml" ] || fail "no analysismap.xml"
grep -qF "<chart_data>" "$work/home/analysismap.xml" || fail "analysismap.xml holds no chart data"
grep -qF "Script: ShowMapSwf(" "$log" || fail "the analysis page's chart was not handed to its script"
if grep -qF "Analysis chart not" "$log"; then fail "the analysis chart was not shown"; fi

# The character page of 学 and its pictures.
page=""
for p in $(pages "Automate: app://gotochar" "Automate: command frame:32773"); do
  grep -qF "xué" "$p" && page=$p
done
[ -n "$page" ] || fail "no character page of 学 with its reading xué"
grep -qiE "learn|study" "$page" || fail "the character page has no English sense"
grep -qE "学[^<\"]|[^<\">]学" "$page" || fail "the character page has no phrase with 学"
flat=$(tr -s '\r\n\t' '   ' <"$page")
grep -qE '<span id="hsk-level">(<[^>]*>)? *HSK *: *1 *<' <<<"$flat" || fail "the character page has no HSK level 1"
grep -qE '<span id="stroke-count"> *8 *</span>' <<<"$flat" || fail "the character page has no stroke count 8"
mapfile -t pictures < <(grep -oE "res://Temp/[^\"' )]+" "$page" | sort -u)
[ "${#pictures[@]}" -ge 5 ] || fail "the character page names ${#pictures[@]} pictures, not five"
for address in "${pictures[@]}"; do
  file=${address#res://Temp/}
  [ -s "$work/home/Temp/$file" ] || fail "the picture $file is missing"
done
if grep -qF "Page refused: Temp" "$log"; then fail "the page scheme refused the pictures"; fi
if grep -qE "page not found: Temp/" "$log"; then fail "a picture of the page was not found"; fi

# The update check on demand (32774) runs on a worker: the demo's service address is not
# reachable here, so the learner reads the failure in the message bar.
grep -qE "^Update check \(on demand\): outcome 2" "$log" || fail "the update check on demand did not report"
awk '/^Update check \(on demand\)/ { on = 1 } on && /^Message bar: Error: / { found = 1 } END { exit !found }' "$log" ||
  fail "the failed update check showed nothing in the message bar"

echo "plug-in road test: passed (${#pictures[@]} pictures; screenshots in $out)"
