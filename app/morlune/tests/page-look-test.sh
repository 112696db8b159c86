#!/usr/bin/env bash
# page-look-test.sh PROGRAM DEMO_FOLDER OUTDIR: the page settings and the character cards
# as a learner uses them, under a real window manager (openbox), driven by MORLUNE_AUTOMATE
# with a learner's clicks on a copy of the demo folder whose "config.xml" was edited by
# hand with values no page can show (a font of 99999 pixels, a colour that is no number).
# Each "probe" line reads what the page shows as its own script sees it (computed sizes and
# colours), traced as "Probe: ... => ...", with the lesson's recording stopped: a
# highlight's page script call must not meet a probe.
#  - the hand-edited values are refused: the lesson is drawn at the built-in size and
#    colours, and the next save writes those back;
#  - each colour swatch of Page settings sets its own row's colour (background, Chinese
#    text, English text), in the page and in "config.xml", and no other
#    (OUTDIR/look-colours.png);
#  - a character card shows its meaning once revealed, and at once with "Always show
#    translation" (OUTDIR/look-card.png); it is read aloud while "Auto read" is on, and
#    only then.
set -euo pipefail
program=$1 demo=$2 out=$3
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "page look test" look
limit=${MORLUNE_SMOKE_SECONDS:-300}
trace_skip="^Page \(dumped\|served\): "
mkdir -p "$out"
start_wm

config="$work/home/config.xml"
sed -i -e 's/ FontSize="[0-9]*"/ FontSize="99999"/' -e 's/ LineHeight="[0-9]*"/ LineHeight="99999"/' \
  -e 's/ BgColor="[0-9]*"/ BgColor="NaN"/' -e 's/ ColorCh="[0-9]*"/ ColorCh="16777216"/' \
  -e 's/ ColorEng="[0-9]*"/ ColorEng="8388608"/' -e 's/ cycle="[0-9]*"/ cycle="-1"/' "$config"
grep -qF 'FontSize="99999"' "$config" || fail "the settings file could not be edited"

# What the lesson looks like: font size, line height, background, Chinese and English
# text of its first line.
look='[document.body, document.querySelector(".sentences .chinese"), document.querySelector(".sentences .english")].map(function (e, i) { var s = getComputedStyle(e); return i ? s.color : [s.fontSize, s.lineHeight, s.backgroundColor].join(" | "); }).join(" | ")'
# What the character card shows: whether its meaning is seen, the meaning, the character.
card='[getComputedStyle(document.getElementById("card-english")).visibility, document.getElementById("card-english").textContent, document.getElementById("card-chinese").textContent].join(" | ")'
# The switches "Auto read" and "Always show translation" as the panel shows them.
switches='["autoread", "alwaysshow"].map(function (n) { return document.getElementById("sw-" + n).classList.contains("on"); }).join(" | ")'

cat >"$work/script" <<SCRIPT
wait 1500
click Reading
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
click Spring
wait-page
wait 1500
press Stop
wait 500
probe $look
wait 1000
click Page settings
wait 500
click ●
wait 1000
probe $look
wait 1000
click 汉
wait 1000
probe $look
wait 1000
click Aa
wait 1000
probe $look
wait 1000
click A+
wait 1000
probe $look
wait 1000
wait 5001
click Characters
wait-page
wait 1000
tree HSK level 1
wait-page
wait 1000
click ▣
wait 1500
probe $card
wait 1000
click Show translation
wait 500
probe $card
wait 1000
wait 5002
click Page settings
wait 500
probe $switches
wait 500
click Always show translation
wait 500
click Auto read
wait 500
probe $switches
wait 500
click ▶
wait 2000
probe $card
wait 1000
click Auto read
wait 500
click ▶
wait 2000
wait 5003
close
SCRIPT
start_program TONVALE_AUDIO=null MORLUNE_AUTOMATE="$work/script"
shot_at "wait 5001" 0.5 "$out/look-colours.png"
shot_at "wait 5002" 0.5 "$out/look-card.png"
wait_end
check_end --script

# probes: the answers of the probe lines, in order.
probes() { sed -n 's/^Probe: .* => //p' "$log"; }
expect() {
  local n=$1 want=$2 got
  got=$(probes | sed -n "${n}p")
  [ "$got" = "$want" ] || fail "probe $n: \"$got\", expected \"$want\""
}
white="rgb(255, 255, 255)" cream="rgb(255, 248, 230)" ink="rgb(31, 41, 51)" navy="rgb(0, 0, 128)"
# The hand-edited values were refused: the built-in size, line height and background.
expect 1 "14px | 24px | $white | $ink | $navy"
# Each swatch sets its own row and nothing else.
expect 2 "14px | 24px | $cream | $ink | $navy"
expect 3 "14px | 24px | $cream | rgb(51, 51, 51) | $navy"
expect 4 "14px | 24px | $cream | rgb(51, 51, 51) | rgb(96, 125, 139)"
expect 5 "15px | 24px | $cream | rgb(51, 51, 51) | rgb(96, 125, 139)"
# The settings file holds what the swatches set, and the refused values are gone.
for pair in BgColor=15137023 ColorCh=3355443 ColorEng=9141600 FontSize=15 LineHeight=24; do
  grep -qF " ${pair%=*}=\"${pair#*=}\"" "$config" || fail "config.xml lacks ${pair%=*}=${pair#*=}: $(grep '<ContentCfg' "$config")"
done
# The card's meaning is hidden until revealed, then seen; "Always show translation" shows
# the next card's meaning at once.
first=$(probes | sed -n 6p)
case "$first" in "hidden | "?*" | "?*) ;; *) fail "the first card: \"$first\"" ;; esac
[ "$(probes | sed -n 7p)" = "visible${first#hidden}" ] || fail "the revealed card: \"$(probes | sed -n 7p)\""
next=$(probes | sed -n 10p)
case "$next" in "visible | "?*" | "?*) ;; *) fail "the next card with its meaning always shown: \"$next\"" ;; esac
[ "$next" != "$(probes | sed -n 7p)" ] || fail "the next card is the first one again"
# Auto read as the switch shows it: a card is spoken when it is on, and not when it is off.
read_at_start=$(probes | sed -n 8p | cut -d' ' -f1)
case "$(probes | sed -n 8p) / $(probes | sed -n 9p)" in
  "true | false / false | true" | "false | false / true | true") ;;
  *) fail "the switches did not follow the clicks: $(probes | sed -n 8p) / $(probes | sed -n 9p)" ;;
esac
# Each card shown (its character) and whether it was spoken before the next one came.
cards=$(awk '/^Script: updatecard\(/ { if (c != "") print c, s; split($0, f, "\""); c = f[6]; s = "false" }
  c != "" && index($0, "Speak: " c " by ") == 1 { s = "true" }
  END { if (c != "") print c, s }' "$log" | tr '\n' ' ')
opposite=$([ "$read_at_start" = true ] && echo false || echo true)
set -- $cards
[ $# -eq 6 ] && [ "$2" = "$read_at_start" ] && [ "$4" = "$opposite" ] && [ "$6" = "$read_at_start" ] ||
  fail "cards and their speech: $cards(auto read at first: $read_at_start)"
echo "page look test: passed (pictures $out/look-colours.png $out/look-card.png)"
