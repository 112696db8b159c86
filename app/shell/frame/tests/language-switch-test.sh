#!/usr/bin/env bash
# language-switch-test.sh PROGRAM DEMO_FOLDER OUTDIR LANGTOOL: the interface language switched
# in the options sheet, to Chinese and back to English, as a learner does it (the system
# button, Options, the language, Apply, OK), under openbox with the stroke and record
# panes open. After each switch every pane caption, menu caption and tool tip the window
# holds is the new language's text at once (LANGTOOL reads the demo's compiled language
# files), and so are the character page's texts and the About box; pictures
# OUTDIR/language-*.png. The settings' save removes the temporary a killed save left.
set -euo pipefail
program=$1 demo=$2 out=$3 langtool=$4
. "$(dirname "$0")/gui-test-lib.sh"
setup "language switch test" language
limit=${MORLUNE_SMOKE_SECONDS:-300}
trace_skip="^Page \(dumped\|served\): "
mkdir -p "$out"
start_wm

script="$work/switch.script"
cat >"$script" <<'EOF'
wait 1500
click Reading
wait-page
tree Short texts
wait-page
click Spring
wait-page
wait 1000
click 春
wait-page
wait 1000
tree Spring
wait-page
wait 1000
click ◉
wait 1000
press Morlune
wait 500
press Options
wait 800
choose 中文
press Apply
wait 800
press OK
wait 1000
wait 2001
tree 春天
wait-page
wait 1000
click 春
wait-page
wait 1000
wait 2002
press Morlune
wait 500
press 关于
wait 1000
wait 2003
press 确定
wait 500
press Morlune
wait 500
press 选项
wait 800
choose english
press 应用
wait 800
press 确定
wait 1000
wait 2004
tree Spring
wait-page
wait 1000
click 春
wait-page
wait 1000
press Morlune
wait 500
press About
wait 1000
press OK
wait 500
close
EOF
# A settings save killed before its rename left its temporary: the next save removes it.
echo half >"$work/home/.config.xml.Kill01"
start_program TONVALE_AUDIO=null MORLUNE_AUTOMATE="$script" MORLUNE_PAGE_DUMP="$work/pages"
mkdir -p "$work/pages"
shot_at "wait 2001" 1 "$out/language-chinese-panes.png"
# The character page once settled, then the About box over it once drawn.
wait_for "Automate: wait 2002"
plain_shot "$out/language-chinese-character.png"
wait_for "Automate: wait 2003"
unlike="$out/language-chinese-character.png" \
  dialog_shot "$out/language-chinese-about.png" "$(sed -n 's/^About box: //p' "$log" | tail -n 1)"
shot_at "wait 2004" 1 "$out/language-english-panes.png"
wait_end
check_end --script
[ ! -e "$work/home/.config.xml.Kill01" ] || fail "the settings' save left the temporary a killed save left"

# text LANGUAGE ID: the compiled language file's text of ID.
text() { "$langtool" get "$work/home/Language/$1.lang" "$2"; }

# check LANGUAGE FROM TO: the texts the window traced after the switch between the script
# lines FROM and TO are those of LANGUAGE, each where it belongs, and nothing else is traced
# there but the tool plug-in's own tip.
check() {
  local language=$1 block expected="" line
  block=$(between "$2" "$3" | grep "^Interface text: " | sort -u || true)
  [ -n "$block" ] || fail "nothing traced its texts after the switch to $language"
  while read -r line; do
    expected+="Interface text: ${line% *}: $(text "$language" "${line##* }")"$'\n'
  done <<'TEXTS'
pane 5092 0x100031
pane 5091 0x100032
help button 32789
help description 327890
menu 32790 32790
menu 32774 32774
menu 32791 32791
menu 57664 57664
menu 32816 32816
menu 32773 32773
menu 57665 57665
tip content 1007 0x100025
tip content 1008 0x100026
tip content 1012 0x100028
tip player 1085 0x10f001
tip player 1086 0x10f002
tip player 1087 0x10f003
tip player 1089 0x10f004
tip player 1088 0x10f005
tip status 5087 32790
tip status 1052 0x10e001
tip status 1141 0x10e105
tip stroke 1007 0x100029
tip stroke 1008 0x10002a
tip stroke 1009 0x10002b
tip stroke 1010 0x10002c
tip stroke 1011 0x10002d
tip record 1007 0x100052
tip record 1010 0x100055
tip record 1011 0x100057
tip record 1012 0x100056
TEXTS
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    grep -qxF -- "$line" <<<"$block" || fail "after the switch to $language: not traced: $line"
  done <<<"$expected"
  # Anything else traced is a text left behind.
  local rest
  rest=$(grep -vxF -f <(printf '%s' "$expected") <<<"$block" | grep -v "^Interface text: tip status 109[3-9]: " || true)
  [ -z "$rest" ] || fail "after the switch to $language, texts not of it: $rest"
}
check chinese "press Apply" "press OK"
check english "press 应用" "press 确定"

# The character page follows the language: its stroke count and its pictures' titles.
holds "Automate: click 春" "Automate: press Morlune" "$(text chinese 0x10e106)</div>" \
  "title=\"$(text chinese 0x10e107)\"" "title=\"$(text chinese 0x10e10b)\"" ||
  fail "the character page after the switch to Chinese kept English texts"
# The About box's caption is the Chinese file's dialog text, then the English one.
between "press 关于" "press 确定" | grep -qxF "About box: 关于 Morlune" || fail "the About box was not in Chinese"
between "press About" "press OK" | grep -qxF "About box: About Morlune" || fail "the About box was not in English again"
# Back in English: the character page opened after the switch back.
back=$(grep -n "^Automate: press 确定$" "$log" | tail -n 1 | cut -d: -f1)
english_page=""
for page in $(awk -v from="$back" 'NR > from && /^Page dumped: / { print $3 }' "$log"); do
  grep -qF "$(text english 0x10e106)</div>" "$page" && grep -qF "title=\"$(text english 0x10e107)\"" "$page" &&
    english_page=$page
done
[ -n "$english_page" ] || fail "the character page after the switch back to English kept Chinese texts"
echo "language switch test: passed"
