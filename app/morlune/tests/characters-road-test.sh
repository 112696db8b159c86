#!/usr/bin/env bash
# characters-road-test.sh PROGRAM DEMO_FOLDER OUTDIR: the character courses and the
# learning record as a learner meets them, under a real window manager (openbox) on the
# X server run-gui-test.sh provides, on a copy of the demo program folder, driven by
# MORLUNE_AUTOMATE and checked on the trace and the pages dumped through MORLUNE_PAGE_DUMP.
#  - After more than 70 s on the text "Spring" of course 5048 and a page switch, the
#    analysis page writes "analysismap.xml" with its ten points, today's holding at least
#    one minute, and draws the chart (photographed into OUTDIR as analysis-chart.png).
#  - The record tables name the courses ("Conversations", not its first unit's title); their
#    rows lead on: a course row lists its items, an item's row opens it (switching to its
#    course first when another is shown).
#  - A character course (HSK level 1 of course 5033) lists thirty characters, each with a
#    picture of "Temp" that the page loads through the page scheme.
#  - Temporaries of the atomic replace that killed writers left in the program folder
#    (".analysismap.xml.*", "Halvane/.EMPTY.HTML.*") are gone after the run.
set -euo pipefail
program=$1 demo=$2 out=$3
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "characters road test" characters
limit=${MORLUNE_SMOKE_SECONDS:-240}
trace_skip="^Page served: "
mkdir -p "$out"
mkdir "$work/pages"
start_wm

# "wait 4001" is the moment the chart is photographed.
cat >"$work/script" <<'SCRIPT'
wait 1500
command frame:5048
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
click Spring
wait 71000
tree My family
wait-page
wait 500
command frame:5048
wait-page
wait 4001
click-last Reading
wait 1500
click Spring
wait-page
wait 1000
command frame:5048
wait-page
wait 1500
click-last Conversations
wait 1500
click Where are you from
wait-page
wait 1000
command frame:5033
wait 1500
tree HSK level 1
wait-page
wait 2000
close
SCRIPT
# What writers killed before their renames left in the program folder and the page store:
# the next writer of each file removes it; another file's temporary stays.
leftovers=".analysismap.xml.Kill02 Halvane/.EMPTY.HTML.Kill03"
for f in $leftovers .update.xml.Kill04; do echo half >"$work/home/$f"; done
: >"$log"
started=$(date +%-d/%-m)
start_program MORLUNE_AUTOMATE="$work/script" MORLUNE_PAGE_DUMP="$work/pages"

shot_at "wait 4001" 2 "$out/analysis-chart.png"
# The chart file as the page drew it, before a later page writes it again.
cp "$work/home/analysismap.xml" "$work/chart.xml" 2>/dev/null || fail "no analysismap.xml"
wait_end
check_end --script
for f in $leftovers; do [ ! -e "$work/home/$f" ] || fail "the next writer left $f"; done
[ -e "$work/home/.update.xml.Kill04" ] || fail "a writer removed another file's temporary"

# The chart: ten points, today's (the last day of the record) at one minute or more, and
# the chart handed to the page once the page had loaded.
# (A run across midnight may draw its minutes on either day.)
python3 - "$work/chart.xml" "$started" "$(date +%-d/%-m)" <<'EOF' || fail "analysismap.xml does not hold today's minute"
import re, sys
chart = open(sys.argv[1], encoding="gbk").read()
rows = re.findall(r"<row>(.*?)</row>", chart, re.S)
labels = re.findall(r"<string>([^<]*)</string>", rows[0]) if rows else []
values = [float(v) for v in re.findall(r"<number tooltip='[^']*'>\s*([-0-9.]+)</number>", rows[1])] if len(rows) > 1 else []
print("chart:", list(zip(labels, values)))
if len(labels) != 10 or len(values) != 10:
    sys.exit("not ten points")
days = [d for d in sys.argv[2:] if d in labels]
if not days:
    sys.exit("no point for today " + sys.argv[-1])
if max(values[labels.index(d)] for d in days) < 1:
    sys.exit("today's point holds less than a minute")
EOF
between "command frame:5048" "click-last Reading" | grep -qF "Script: ShowMapSwf(" ||
  fail "the analysis page's chart was not handed to its script"
if grep -qF "Analysis chart not" "$log"; then fail "the analysis chart was not shown"; fi

# The record tables name each course as the row of course links does (not by its first
# unit), and lead on: a course row fills the detail table with keyed rows; a detail row
# opens its item, in the course shown or, switching first, in another one.
names=$(between "tree My family" "click-last Reading" | sed -n 's/^Script: AddClassifyItem("[^"]*","\([^"]*\)".*/\1/p' | paste -sd '|')
[ "$names" = "Everyday words|Conversations|Role play|Reading" ] || fail "the record table names the courses $names"
detail_row() {
  between "$1" "$2" | grep -E "^Script: AddClassifyDetailRow\(\"main\",\"$3\",[^)]*,\"$4\",\"[1-9a-f][0-9a-f]*\"\)" >/dev/null
}
detail_row "click-last Reading" "click Spring" Spring 5048 || fail "the course row did not list its items with their keys"
between "click Spring" "command frame:5048" | grep -qF "Enter Goto Item" || fail "the detail row did not open its item"
detail_row "click-last Conversations" "click Where are you from" "Where are you from" 5039 ||
  fail "the row of another course did not list its items with their keys"
between "click Where are you from" "command frame:5033" | grep -qF "Course command 5039" ||
  fail "the detail row of another course did not switch to it"
between "click Where are you from" "command frame:5033" | grep -qF "Enter Goto Item" ||
  fail "the detail row of another course did not open its item"

# The character course: thirty characters, each with its own picture, every one of them
# asked for by the page and served from "Temp".
page=$(pages "Automate: tree HSK level 1" "Automate: close" | tail -n 1)
[ -n "$page" ] || fail "the character course showed no page"
count=$(grep -c '<div class="character">' "$page" || true)
[ "$count" -eq 30 ] || fail "the character course page names $count characters, not thirty"
mapfile -t pictures < <(grep -oE 'res://Temp/[^"]+\.png' "$page" | sort -u)
[ "${#pictures[@]}" -eq 30 ] || fail "the character course page names ${#pictures[@]} pictures, not thirty"
served=$(between "tree HSK level 1" "close")
for address in "${pictures[@]}"; do
  [ -s "$work/home/Temp/${address#res://Temp/}" ] || fail "the picture $address is missing"
  grep -qxF "Page served: $address" <<<"$served" || fail "the page did not load $address"
done

echo "characters road test: passed (30 characters and pictures; chart in $out/analysis-chart.png)"
