#!/usr/bin/env bash
# course-text-test.sh PROGRAM DEMO_FOLDER LEXMORA_TOOL: a course whose texts carry
# scripts, handlers and markup (a course file is outside input: data packages bring them)
# is opened as a learner opens it, on a copy of the demo folder whose course 5048 is
# replaced by one such text. Every handler and script of the text would follow a link to
# "app://scriptran/"; none reaches the program, the page shows the texts as written, and
# the text's own bold markup is still bold. Two more items name pages a stranger planted:
# one names "Temp" as its page library (pictures lie there, and a package could put a page
# beside them), the other a page of the page store that is a link to a page outside the
# program folder. Opened by a click, neither page is served: the learner sees that the
# template is missing, and none of their scripts runs.
# The text also carries links. The learner clicks one to "app://setconfig/" (every page
# black on black, and saved): it is shown as text, and no setting changes, neither
# "config.xml" nor the look of the next page. A link to a character page, which course
# texts may name, opens it. A sound position, which the template writes into attributes,
# brings a title that would end them and add a handler to the sentence's row and its play
# link; the learner clicks that link, and nothing runs (the handler would name the page).
# While the program runs it holds its data folder as a reader: an import that would give a
# number its catalogue may name to another file (the name counter at its end) is refused
# until it has closed.
set -euo pipefail
program=$1 demo=$2 tool=$3
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "course text test" coursetext
mkdir "$work/pages"

cat >"$work/hostile.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Root><Title>Hostile &lt;script&gt;location='app://scriptran/?n=1'&lt;/script&gt;</Title>
<Description>&lt;/textarea&gt;&lt;img src=x onerror="location='app://scriptran/?n=2'"&gt;
[[a href="app://gotochar/?data=学"]]The character 学[[/a]]</Description>
<SentenceList><Pinyin>"&gt;&lt;img src=x onerror="location='app://scriptran/?n=3'"&gt;</Pinyin>
<Chinese>[[img src=x onerror="location='app://scriptran/?n=4'"]]中文</Chinese>
<English>[[b]]Bold words[[/b]] [[script]]location='app://scriptran/?n=5'[[/script]]
[[a href="app://setconfig/?lheight=80&amp;fsize=40&amp;bgcolor=0&amp;desbgcolor=0&amp;fontchc=0&amp;fontengc=0"]]Next lesson[[/a]]</English>
<Start>[[span title="x onclick=event.preventDefault();document.title='scriptran' y"]]0[[/span]]</Start></SentenceList></Root>
XML
cat >"$work/course.txt" <<'TEXT'
description = A course text that tries to run scripts
[item]
type = 0
name = 敌意
second = Hostile
course-type = 504801
number = 1
content-file = hostile.xml
[item]
type = 0
name = 陌生
second = Stranger in Temp
course-type = 504801
number = 2
template-file = Temp
template = EVIL.HTML
content-file = hostile.xml
[item]
type = 0
name = 链接
second = Linked page
course-type = 504801
number = 3
template = LINKED.HTML
content-file = hostile.xml
TEXT
# The pages a stranger planted: each would run its script at once, and its handler when
# a picture fails.
mkdir -p "$work/home/Temp" "$work/outside"
planted='<html><body><script>location="app://scriptran/?n=7"</script><img src=x onerror="location='"'"'app://scriptran/?n=8'"'"'"></body></html>'
printf '%s\n' "$planted" >"$work/home/Temp/EVIL.HTML"
printf '%s\n' "$planted" >"$work/outside/LINKED.HTML"
ln -s "$work/outside/LINKED.HTML" "$work/home/Halvane/LINKED.HTML"
"$tool" make-course "$work/home/data/course5048.dat" 5048 "$work/course.txt" >/dev/null ||
  fail "the course file could not be written"

cat >"$work/script" <<'SCRIPT'
wait 1500
command frame:5048
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
tree Hostile
wait-page
click Next lesson
wait-idle
click-last ▶
wait-idle
probe document.title
click The character 学
wait-page
tree Hostile
wait-page
tree Stranger in Temp
wait-page
tree Linked page
wait-page
wait 600000
SCRIPT
cp "$work/home/config.xml" "$work/config-before.xml"
# The name counter (head offset 138) at its end: an import takes the free numbers below it.
printf '\377\177' | dd of="$work/home/data/dicdata.mg" bs=1 seek=138 conv=notrunc status=none
"$tool" pkg-create "$work/again.pkg" "$work/home/data/course5035.dat" "$work/home/data/course5035.dat.idx" >/dev/null
: >"$log"
start_program MORLUNE_AUTOMATE="$work/script" MORLUNE_PAGE_DUMP="$work/pages"
# The script waits (its last line) while the import runs, then the window is closed.
wait_for "Automate: wait 600000"
if "$tool" import "$work/home" "$work/again.pkg" 2>"$work/import.err"; then
  fail "an import took a number below the counter while the program ran"
fi
grep -qF "no file name left while a program reads the data folder" "$work/import.err" ||
  fail "the import while the program ran: $(cat "$work/import.err")"
close_windows
reap
check_end
# The one line that may find nothing: the setconfig link is text, no link to click.
if grep -F "Automate error" "$log" | grep -vqF "click Next lesson"; then
  fail "a line of the script failed: $(grep -F "Automate error" "$log" | grep -vF "click Next lesson" | head -1)"
fi
"$tool" import "$work/home" "$work/again.pkg" || fail "the import after the program closed"
entries=$("$tool" catalogue "$work/home")
grep -qF "00000000.tmp	course5035.dat" <<<"$entries" || fail "the import after the program closed: $entries"

# The images' errors and the page's scripts have all run once the page has loaded.
between "tree Hostile" "wait 600000" | grep -qF "Page loaded: " || fail "the course text's page did not load"
if grep -qF "scriptran" "$log"; then fail "a script or handler of the course text ran"; fi
holds "Automate: tree Hostile" "Automate: wait 600000" "Hostile &lt;script&gt;location=" "<b>Bold words</b>" \
  "&lt;/textarea&gt;&lt;img src=x onerror=" ||
  fail "the page does not show the course texts as written"
# The setconfig link: its label is text, traced, and nothing changed the settings.
holds "Automate: tree Hostile" "Automate: click Next lesson" "Next lesson" ||
  fail "the page does not show the label of the setconfig link"
if holds "Automate: tree Hostile" "Automate: click Next lesson" "app://setconfig"; then
  fail "the page holds the setconfig link"
fi
grep -qF 'Course text link shown as text ("setconfig" is no command for course texts): app://setconfig/' "$log" ||
  fail "the setconfig link was not traced"
# The page settings of "config.xml" (the run itself adds the voices and the check's date).
page_settings() { grep -o "<ContentCfg [^>]*>" "$1"; }
[ "$(page_settings "$work/config-before.xml")" = "$(page_settings "$work/home/config.xml")" ] ||
  fail "the page settings of config.xml changed: $(page_settings "$work/home/config.xml")"
# The allowed link opens its character page; the lesson shown again looks as before.
between "click The character 学" next | grep -qF "Page loaded: " || fail "the character link of the text opened no page"
# The look (the settings the page applies) of the first lesson page dumped after line $1
# and before line $2.
look() {
  local page
  for page in $(pages "Automate: $1" "Automate: $2"); do
    if grep -qF "Next lesson" "$page"; then
      grep -h -A1 -E "applyConfig\(\{fsize: -?[0-9]" "$page" || true
      return 0
    fi
  done
}
first=$(look "tree Hostile" "click Next lesson")
again=$(look "click The character" "tree Stranger in Temp")
[ -n "$first" ] && [ "$first" = "$again" ] || fail "the lesson's look changed: \"$first\" then \"$again\""
for item in "Stranger in Temp" "Linked page"; do
  between "tree $item" next | grep -qF "Page loaded: " || fail "the page of \"$item\" did not load"
  holds "Automate: tree $item" next "is missing" || fail "\"$item\" does not say that its template is missing"
done
grep -qF 'page library refused: "Temp" holds pictures, never pages' "$log" ||
  fail "the page library Temp was not refused with its reason"
grep -qF "page refused: $work/home/Halvane/LINKED.HTML is a link" "$log" || fail "the linked page was not refused"
if grep -qF "Page served: res://Temp/EVIL.HTML" "$log"; then fail "a page was served from Temp"; fi
exit 0
