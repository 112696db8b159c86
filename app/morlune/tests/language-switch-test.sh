#!/usr/bin/env bash
# language-switch-test.sh PROGRAM DEMO_FOLDER OUTDIR LANGTOOL: the interface language switched
# in the options sheet, to Chinese and back to English, as a learner does it (the system
# button, Options, the language, Apply, OK), under openbox with the stroke and record
# panes open. After each switch every pane caption, menu caption and tool tip the window
# holds is the new language's text at once (LANGTOOL reads the demo's compiled language
# files), the tool plug-in's tip included, and no two controls of one bar share a tip;
# so are the character page's texts, the About box and the message bar with its button
# (a failed update check); "press 主页" reaches the main page button. Pictures
# OUTDIR/language-*.png. The settings' save removes the temporary a killed save left.
# Then a start on a damaged "config.xml": the file is kept as "config.xml.damaged", and
# the settings saved name the language the window shows.
set -euo pipefail
program=$1 demo=$2 out=$3 langtool=$4
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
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
locate Morlune
locate 关于 Morlune
locate 确定
locate 主页
press 主页
wait-page
wait 500
press Morlune
wait 500
press 检查更新
wait 3000
wait 2005
click 阅读
wait-page
tree 短文
wait-page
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
# The update check asks a service whose name no name server knows (".invalid", on any
# machine): it fails at once, and the learner reads what the network answered, in the
# interface language, in the message bar.
sed -i 's|<BasicSet>|<BasicSet><Service BaseAddress="http://service.invalid/"/>|' "$work/home/config.xml"
grep -qF '<Service BaseAddress="http://service.invalid/"/>' "$work/home/config.xml" || fail "no service address set"

# text LANGUAGE ID: the compiled language file's text of ID.
text() { "$langtool" get "$work/home/Language/$1.lang" "$2"; }
# The sample tool plug-in's own tip in each language.
tool_tip_english="Sample tool: a word of encouragement" tool_tip_chinese="示例工具：一句鼓励的话"

start_program TONVALE_AUDIO=null MORLUNE_AUTOMATE="$script" MORLUNE_PAGE_DUMP="$work/pages"
mkdir -p "$work/pages"
shot_at "wait 2001" 1 "$out/language-chinese-panes.png"
# The character page once settled, then the About box over it once drawn. The learner's
# pointer opens the system menu and its About item, and closes the box with its button:
# the script's next line waits on the window the click changed, not on a time.
wait_for "Automate: wait 2002"
plain_shot "$out/language-chinese-character.png"
point Morlune
click_point
point "$(text chinese 57664)"
click_point
point 确定
unlike="$out/language-chinese-character.png" \
  dialog_shot "$out/language-chinese-about.png" "$(sed -n 's/^About box: //p' "$log" | tail -n 1)"
click_point
wait_for "Automate: press 检查更新"
wait_for "Message bar: $(text chinese 0x10e200): "
screenshot "$out/language-chinese-message-bar.png"
shot_at "wait 2004" 1 "$out/language-english-panes.png"
wait_end
check_end --script
[ ! -e "$work/home/.config.xml.Kill01" ] || fail "the settings' save left the temporary a killed save left"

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
  # The tool plug-in's button (slot 1: the game sorts first).
  local tool_tip=tool_tip_$language
  expected+="Interface text: tip status 1094: ${!tool_tip}"$'\n'
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    grep -qxF -- "$line" <<<"$block" || fail "after the switch to $language: not traced: $line"
  done <<<"$expected"
  # Anything else traced is a text left behind.
  local rest
  rest=$(grep -vxF -f <(printf '%s' "$expected") <<<"$block" || true)
  [ -z "$rest" ] || fail "after the switch to $language, texts not of it: $rest"
  # No two controls of one bar share a tip: a learner could not tell them apart, nor could
  # a press by the tip.
  local same
  same=$(grep "^Interface text: tip " <<<"$block" | sed -E 's/^Interface text: tip ([a-z]+) [0-9]+: /\1 /' | sort |
    uniq -d || true)
  [ -z "$same" ] || fail "after the switch to $language, controls of one bar share a tip: $same"
}
check chinese "press Apply" "press OK"
check english "press 应用" "press 确定"

# The character page follows the language: its stroke count and its pictures' titles.
holds "Automate: click 春" "Automate: locate" "$(text chinese 0x10e106)</div>" \
  "title=\"$(text chinese 0x10e107)\"" "title=\"$(text chinese 0x10e10b)\"" ||
  fail "the character page after the switch to Chinese kept English texts"
# "主页" is the status bar's main page button (the "Morlune" label is the web site's): the
# main page, and no web page.
holds "Automate: press 主页" "Automate: press Morlune" "欢迎来学习中文" || fail "press 主页 did not show the main page"
if between "press 主页" "press 检查更新" | grep -q "^Web page: "; then fail "press 主页 opened the web site"; fi
# The message bar of the failed check: its text, naming the service's address, and its only
# button in Chinese (the toolkit's own button would read "Close").
bar=$(between "press 检查更新" "click 阅读" | grep "^Message bar: " || true)
no_such_host=$(text chinese 0x10e280 | sed 's/%s/service.invalid/')
grep -qxF "Message bar: $(text chinese 0x10e200): $no_such_host [$(text chinese 0x10e205)]" <<<"$bar" ||
  fail "the message bar of the failed update check was not all Chinese, or did not say that no such host exists: $bar"
# The About box's caption is the Chinese file's dialog text, then the English one.
between "locate 关于 Morlune" "locate 主页" | grep -qxF "About box: 关于 Morlune" || fail "the About box was not in Chinese"
between "press About" "press OK" | grep -qxF "About box: About Morlune" || fail "the About box was not in English again"
# Back in English: the character page opened after the switch back.
back=$(grep -n "^Automate: press 确定$" "$log" | tail -n 1 | cut -d: -f1)
english_page=""
for page in $(awk -v from="$back" 'NR > from && /^Page dumped: / { print $3 }' "$log"); do
  grep -qF "$(text english 0x10e106)</div>" "$page" && grep -qF "title=\"$(text english 0x10e107)\"" "$page" &&
    english_page=$page
done
[ -n "$english_page" ] || fail "the character page after the switch back to English kept Chinese texts"

# A damaged settings file (a stray control byte): the start takes the defaults, whose
# index 0 is the first language file, Chinese; the file is kept as "config.xml.damaged"
# before the scheduled update check's save replaces it, and the language saved is the one
# shown.
fresh_home
printf '<?xml version="1.0"?>\n<Settings><BasicSet><Service BaseAddress="http://127.0.0.1:9/" \001/>' \
  >"$work/home/config.xml"
cp "$work/home/config.xml" "$work/damaged.xml"
printf 'wait 1000\n' >"$script"
start_program TONVALE_AUDIO=null MORLUNE_AUTOMATE="$script"
wait_for "Update check (scheduled)"
close_windows
wait_end
check_end --script
grep -qF "kept as $work/home/config.xml.damaged" "$log" || fail "the trace does not say where the damaged file went"
cmp -s "$work/damaged.xml" "$work/home/config.xml.damaged" || fail "config.xml.damaged is not the damaged file"
grep -qxF "Interface text: menu 32790: $(text chinese 32790)" "$log" || fail "the start on defaults was not in Chinese"
grep -qF '<Language index="0" value="中文"/>' "$work/home/config.xml" ||
  fail "the settings saved another language than the one shown: $(grep -F '<Language' "$work/home/config.xml")"
echo "language switch test: passed"
