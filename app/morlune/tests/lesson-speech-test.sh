#!/usr/bin/env bash
# lesson-speech-test.sh PROGRAM DEMO_FOLDER LEXMORA_TOOL: lessons, flash cards and speech as
# a learner meets them, on a copy of the demo program folder (on the X server
# run-gui-test.sh provides), driven by MORLUNE_AUTOMATE, the pages dumped through
# MORLUNE_PAGE_DUMP and the sound captured through TONVALE_AUDIO=file:DIR.
#  - The text "Spring" of course 5048: its page holds every sentence the data library gives,
#    with pinyin and translation; its recording is heard whole (the captured WAV is as long
#    as the recording); each line is highlighted in order near its start time; the time on
#    the text is in the statistics after the next page switch and the close.
#  - A phrase that has no recording is spoken by the voice into DIR.
#  - Cycle read of one sentence plays it again and again.
#  - The flash cards of course 5037: next, remember, next, forget, previous show cards 2, 3
#    and 2 with their counters and one remembered card; a second start still knows which.
set -euo pipefail
program=$1 demo=$2 tool=$3
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "lesson and speech test" lesson
limit=${MORLUNE_SMOKE_SECONDS:-240}
trace_skip="^Page dumped"

# run NAME SCRIPT: the program on the copy with the script; its trace in $work/NAME.log,
# its pages in $work/NAME/ and its sound in $work/NAME.audio/.
run() {
  log="$work/$1.log"
  mkdir "$work/$1" "$work/$1.audio"
  printf '%s\n' "$2" >"$work/$1.script"
  run_program TONVALE_AUDIO="file:$work/$1.audio" MORLUNE_AUTOMATE="$work/$1.script" MORLUNE_PAGE_DUMP="$work/$1"
  check_end --script
}

# The seconds learned in course 5048 (record 17 of the statistics), all days together.
learned() {
  python3 - "$1" <<'EOF'
import struct, sys
try:
    data = open(sys.argv[1], "rb").read()
except OSError:
    data = b""
record = data[17 * 1132:18 * 1132]
seconds = struct.unpack_from("<30i", record, 12) if len(record) == 1132 else ()
print(sum(s for s in seconds if s > 0))
EOF
}
before=$(learned "$work/home/record/recorddata.dat")

phrase="你们今天去哪儿了"
run lesson "wait 1500
command frame:5048
wait-page
wait 1000
tree Short texts
wait-page
wait 1000
click Spring
wait 21000
tree My family
wait-page
wait 500
app://playsound?text=$phrase
wait 5000
tree Spring
wait-page
wait 1500
app://gotomusicpos?start=4&end=7
app://cycleread?value=true
wait 9000
app://cycleread?value=false
wait 300
close"

# The page of the text: every sentence of the data library with its pinyin and translation.
"$tool" course "$work/home" 5048 --content 1 >"$work/spring.xml" || fail "the data tool cannot read the text"
page=$(between "click Spring" "tree My family" | awk '/^Page dumped: / { print $3 }' | tail -n 1)
[ -n "$page" ] || fail "no page was shown for the text"
python3 - "$work/spring.xml" "$page" "$work/spring.times" <<'EOF' || fail "the page of the text misses sentences"
import html, re, sys
xml = open(sys.argv[1], encoding="utf-8").read()
page = html.unescape(open(sys.argv[2], encoding="utf-8").read())
missing, times = [], []
for block in re.findall(r"<SentenceList>(.*?)</SentenceList>", xml, re.S):
    field = lambda name: html.unescape(re.search(r"<%s>(.*?)</%s>" % (name, name), block, re.S).group(1))
    for name in ("Pinyin", "Chinese", "English"):
        if field(name) not in page:
            missing.append(field(name))
    times.append(int(field("Start")))
if missing or len(times) < 2:
    sys.exit("missing from the page: %s" % missing)
open(sys.argv[3], "w").write(" ".join(map(str, times)))
EOF

# The recording heard to its end: the first captured WAV is as long as the package's sound.
sound=$(sed -n 's:.*<Sound>\(.*\)</Sound>.*:\1:p' "$work/spring.xml" | head -n 1)
"$tool" sound "$work/home" "$sound" >"$work/spring.sound" || fail "the data tool cannot read the sound $sound"
python3 - "$work/spring.sound" "$work/lesson.audio/play-1.wav" <<'EOF' || fail "the recording was not heard whole"
import struct, sys, wave
data = open(sys.argv[1], "rb").read()
if data[:4] == b"OggS":
    rate = struct.unpack_from("<I", data, data.find(b"\x01vorbis") + 12)[0]
    last = data.rfind(b"OggS")
    length = struct.unpack_from("<q", data, last + 6)[0] / rate
else:
    with wave.open(sys.argv[1]) as w:
        length = w.getnframes() / w.getframerate()
with wave.open(sys.argv[2]) as w:
    heard = w.getnframes() / w.getframerate()
print("recording %.2f s, heard %.2f s" % (length, heard))
if abs(heard - length) > 0.3:
    sys.exit(1)
EOF

# Each line lit in order, at most 1 s from its start time.
between "click Spring" "tree My family" >"$work/spring.trace"
python3 - "$work/spring.times" "$work/spring.trace" <<'EOF' || fail "the lines were not highlighted in order at their times"
import re, sys
times = list(map(int, open(sys.argv[1]).read().split()))
lit = [(int(n), int(s)) for n, s in re.findall(r"^Highlight: line (\d+) at (\d+) s$", open(sys.argv[2]).read(), re.M)]
print("highlights:", lit)
if [n for n, _ in lit] != list(range(1, len(times) + 1)):
    sys.exit(1)
if any(abs(s - times[n - 1]) > 1 for n, s in lit):
    sys.exit(1)
EOF
between "click Spring" "tree My family" | grep -qF 'Script: selectitem("1",' || fail "the page was not told which line is heard"

# The time on the text, charged at the next page switch and written at the close.
after=$(learned "$work/home/record/recorddata.dat")
[ $((after - before)) -ge 20 ] || fail "the statistics hold $((after - before)) s for course 5048 (before $before, after $after)"

# A phrase without recording: the voice speaks it into DIR.
between "app://playsound?text=$phrase" next | grep -qF "Speak: $phrase by voice" ||
  fail "the phrase was not given to the voice"
# The sounds captured: Spring, My family, the phrase, Spring again.
python3 - "$work/lesson.audio/play-3.wav" <<'EOF' || fail "the voice wrote no speech"
import array, math, sys, wave
with wave.open(sys.argv[1]) as w:
    samples = array.array("h", w.readframes(w.getnframes()))
    seconds = w.getnframes() / w.getframerate()
# Loud blocks of 20 ms above -30 dBFS.
block = 441
loud = sum(1 for i in range(0, len(samples), block)
           if math.sqrt(sum(x * x for x in samples[i:i + block]) / max(1, len(samples[i:i + block]))) > 32768 * 10 ** (-30 / 20))
print("speech %.2f s, %.2f s loud" % (seconds, loud * block / 22050))
if seconds < 0.5 or loud * block / 22050 < 0.3:
    sys.exit(1)
EOF

# Cycle read of the second sentence: it is heard again and again.
repeats=$(between "app://gotomusicpos?start=4&end=7" "app://cycleread?value=false" | grep -c "^Highlight: line 2 at" || true)
[ "$repeats" -ge 2 ] || fail "cycle read played the sentence $repeats times"

# The flash cards of course 5037, then a second start that still knows the marks.
# The card moves are links of the card page: they come once it has loaded (before that
# they would belong to the list page, and their calls would not run).
cards="wait 1500
command frame:5037
wait-page
wait 1000
tree Everyday words
wait-page
wait 1000
click Greetings
wait-page
wait 1500
app://courseaction?method=gotonext
wait 300
app://courseaction?action=remember
wait 300
app://courseaction?method=gotonext
wait 300
app://courseaction?action=forget
wait 300
app://courseaction?method=gotopre
wait-idle
close"
run cards "$cards"
"$tool" course "$work/home" 5037 --content 0 >"$work/cards.xml" || fail "the data tool cannot read the cards"
card() { python3 - "$work/cards.xml" "$1" <<'EOF'
import re, sys
blocks = re.findall(r"<SentenceList>(.*?)</SentenceList>", open(sys.argv[1], encoding="utf-8").read(), re.S)
b = blocks[int(sys.argv[2]) - 1]
f = lambda n: re.search(r"<%s>(.*?)</%s>" % (n, n), b, re.S).group(1)
print('"%s","%s","%s"' % (f("English"), f("Pinyin"), f("Chinese")))
EOF
}
two=$(card 2) three=$(card 3)
count=$(grep -c "<SentenceList>" "$work/cards.xml")
grep '^Script: \(updatecard\|updatestatics\|setprogress\)' "$log" >"$work/cards.calls"
expected="Script: updatecard($two,\"0\")
Script: updatestatics(\"$count\",\"2\",\"$count\",\"0\")
Script: setprogress(\"0.00\")
Script: updatecard($two,\"1\")
Script: updatestatics(\"$count\",\"2\",\"$count\",\"1\")
Script: setprogress(\"$(awk -v n="$count" 'BEGIN { printf "%.2f", 1 / n }')\")
Script: updatecard($three,\"0\")
Script: updatestatics(\"$count\",\"3\",\"$count\",\"1\")"
[ "$(head -n 8 "$work/cards.calls")" = "$expected" ] ||
  { diff <(echo "$expected") <(head -n 8 "$work/cards.calls") >&2 || true; fail "the cards did not move as asked"; }
tail -n 3 "$work/cards.calls" | head -n 2 | tr '\n' ' ' |
  grep -qF "Script: updatecard($two,\"1\") Script: updatestatics(\"$count\",\"2\",\"$count\",\"1\")" ||
  fail "going back did not show card 2 remembered with one remembered card"

# The second start only looks: next and next again.
run again "$(printf '%s\n' "$cards" | sed -e '/action=\|method=gotopre/,+1d' -e 's/^close$/wait-idle\nclose/')"
grep -qF "Script: updatecard($two,\"1\")" "$log" || fail "card 2 was not remembered after a restart"
grep -qF "Script: updatecard($three,\"0\")" "$log" || fail "card 3 was remembered after a restart"
# Role play of course 5045: "roleplayauto" reads the lines of the item aloud, one after
# another. The item's handle is the one the tree gives it on this road (traced below).
run roleplay "wait 1500
command frame:5045
wait-page
wait 1000
tree Around town
wait-page
wait 1000
tree At the restaurant
wait-page
wait 1000
app://roleplayauto?data=00000006
wait 8000
close"
between "tree At the restaurant" "wait-page" | grep -qxF "Enter Goto Item:0x6" || fail "the role-play item has another handle"
"$tool" course "$work/home" 5045 --content 0 >"$work/roleplay.xml" || fail "the data tool cannot read the role play"
between "app://roleplayauto?data=00000006" "close" | sed -n 's/^Speak: \(.*\) by .*/\1/p' >"$work/roleplay.spoken"
python3 - "$work/roleplay.xml" "$work/roleplay.spoken" <<'EOF' || fail "role play did not read its lines in order"
import re, sys
lines = re.findall(r"<SentenceList>.*?<Chinese>(.*?)</Chinese>", open(sys.argv[1], encoding="utf-8").read(), re.S)
spoken = open(sys.argv[2], encoding="utf-8").read().split("\n")[:-1]
print("role play read %d of %d lines" % (len(spoken), len(lines)))
if len(spoken) < 3 or spoken != lines[:len(spoken)]:
    sys.exit(1)
EOF

# Without the Chinese voice (a name no voice has): the phrase brings the hint with
# "Download", whose command tells how to install the voice.
# The program may have written the voice names back already: replace them, never add a second.
sed -i -e 's: ChineseVoice="[^"]*"::' -e 's:<TTS :<TTS ChineseVoice="nosuchvoice" :' "$work/home/config.xml"
grep -qF 'ChineseVoice="nosuchvoice"' "$work/home/config.xml" || fail "the voice could not be unset in config.xml"
run novoice "wait 1500
app://playsound?text=$phrase
wait 800
command frame:35001
wait 500
press Ok
wait 300
close"
grep -qF "Speech: Didn't install chinese speech library!" "$log" || fail "the missing voice was not reported"
between "app://playsound?text=$phrase" "command frame:35001" | grep -q "^Message bar: .*" ||
  fail "no hint in the message bar without a voice"
between "command frame:35001" "press Ok" | grep -qE "^Message box: .*The Mandarin voice comes with" ||
  fail "Download did not tell how to install the voice"
echo "lesson and speech test: passed (learned $((after - before)) s, cycle read $repeats times)"
