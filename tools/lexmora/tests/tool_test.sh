#!/usr/bin/env bash
# Runs lexmora-tool's commands on a fresh program folder: authoring through the library's
# writers, then the listings, the cipher round trip and the failures.
set -euo pipefail
tool=$1
here=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prog=$work/prog
mkdir -p "$prog/data"

fail() { echo "FAIL: $*" >&2; exit 1; }
expect() {  # expected actual what
  if [ "$1" != "$2" ]; then
    printf 'expected:\n%s\nactual:\n%s\n' "$1" "$2" >&2
    fail "$3"
  fi
}

# Blowfish with the system's key, through Encrypt with hex flag 1.
hex=$("$tool" encrypt 32 99 QrimTaPlez ABCDEFG)
# Pinned: the language files and the web service rely on this very cipher.
expect "4C0E1F08CB1D4577" "$hex" "Blowfish hex"
expect "ABCDEFG" "$("$tool" encrypt 32 100 QrimTaPlez "$hex")" "Blowfish round trip"
expect "Zm9vYmFy" "$("$tool" encrypt 64 99 - foobar)" "Base64"
des=$("$tool" encrypt 21 99 QrimTaPlez 你好)
expect "你好" "$("$tool" encrypt 21 100 QrimTaPlez "$des")" "DES round trip of GBK text"
if "$tool" encrypt 11 100 - x 2>/dev/null; then fail "digest deciphering accepted"; fi

# A course file, the catalogue and the course sorts, written through the library.
"$tool" make-course "$prog/data/course5031.dat" 5031 "$here/course.txt"
"$tool" add-file "$prog" "$prog/data/course5031.dat"
"$tool" add-file "$prog" "$prog/data/course5031.dat"  # again: the entry is updated, not repeated
"$tool" set-version "$prog" 1234
"$tool" make-sorts "$prog/data/course.srt" "$here/sorts.txt"

expect "version	1234
1	0	6	5031	course5031.dat	course5031.dat" "$("$tool" catalogue "$prog")" "catalogue"
expect "5031	3	演示课程 Demo" "$("$tool" courses "$prog")" "courses"
expect "0	0	第一课 你好	TEMPLATE_CONTENT_5031.HTML
1	2	movie	
2	0	第二课	TEMPLATE_CONTENT_5031.HTML" "$("$tool" course "$prog" 5031)" "course items"
expect "0	0	第一课 你好	TEMPLATE_CONTENT_5031.HTML
1	2	movie	
2	0	第二课	TEMPLATE_CONTENT_5031.HTML
<Root><Text>再见</Text></Root>" "$("$tool" course "$prog" 5031 --content 2)" "content on demand"
expect "$(cat "$here/lesson1.xml")" "$("$tool" course "$prog" 5031 --content 0 | tail -n +4)" "first content"
expect "0	1	0	50310	1	0	3001	pic/chinese.png	
1	3	1	50311	1	0	0	lesson	
2	4	3	50312	1	0	0	deep	
1	2	1	50311	2	6	0	汉字	" "$("$tool" sorts "$prog")" "course-sort tree"
# Three bytes short: every node is still listed, and the damage is said.
mkdir -p "$work/cut/data"
head -c -3 "$prog/data/course.srt" >"$work/cut/data/course.srt"
expect "$("$tool" sorts "$prog")" "$("$tool" sorts "$work/cut" 2>"$work/err")" "course-sort tree cut short"
grep -q "cut short" "$work/err" || fail "no word of the cut course-sort file"
# 100,000 nodes in one chain: printed to the last, however deep.
mkdir -p "$work/chain/data"
awk 'BEGIN { for (i = 1; i <= 100000; i++) printf "[sort]\nnumber = %d\nparent = %d\nid = %d\n\n", i, i - 1, i }' \
  >"$work/chain.txt"
"$tool" make-sorts "$work/chain/data/course.srt" "$work/chain.txt"
"$tool" sorts "$work/chain" >"$work/chain.out"
[ "$(wc -l <"$work/chain.out")" -eq 100000 ] || fail "chain of course sorts: $(wc -l <"$work/chain.out") lines"
expect "99999	100000	99999	100000" "$(tail -1 "$work/chain.out" | cut -f1-4)" "deepest node of the chain"

# Failures: a message on standard error and a non-zero status.
if "$tool" catalogue "$work/none" 2>"$work/err"; then fail "missing folder accepted"; fi
grep -q "lexmora-tool catalogue:" "$work/err" || fail "no message for a missing folder"
if "$tool" course "$prog" 9999 2>/dev/null; then fail "unknown course accepted"; fi
if "$tool" set-version "$prog" 1000 2>/dev/null; then fail "version 1000 accepted"; fi
if "$tool" nonsense 2>/dev/null; then fail "unknown command accepted"; fi
"$tool" del-file "$prog" COURSE5031.DAT
expect "version	1234" "$("$tool" catalogue "$prog")" "entry deleted"

# Sounds, dictionary and strokes, then a package of them imported into an empty folder.
mkdir -p "$work/src" "$work/build"
printf 'RIFF-hello' > "$work/src/ni hao.wav"
head -c 3000 /dev/urandom > "$work/src/你好.mp3"
"$tool" make-sounds "$work/build/voice.dat" "$work/src/ni hao.wav" "$work/src/你好.mp3"
"$tool" make-dict "$work/build/dict.dat" "$here/dict.txt"
"$tool" make-strokes "$work/build/strokes.dat" "$here/strokes.txt"
"$tool" pkg-create "$work/data.pkg" --compress --tea "$work/build/voice.dat" "$work/build/voice.dat.idx" \
  "$work/build/dict.dat" "$work/build/dict.dat.idx" "$work/build/strokes.dat"
[ "$("$tool" pkg-list "$work/data.pkg" | cut -f1 | tr '\n' ' ')" = "voice.dat voice.dat.idx dict.dat dict.dat.idx strokes.dat " ] \
  || fail "pkg-list names"
mkdir -p "$work/out"
"$tool" pkg-extract "$work/data.pkg" "$work/out"
for f in voice.dat voice.dat.idx dict.dat dict.dat.idx strokes.dat; do
  cmp -s "$work/build/$f" "$work/out/$f" || fail "pkg-extract changed $f"
done

# Extraction that meets the file system's refusal reports it (status 1 and a message).
extract_fails() {  # package target what
  local status=0
  "$tool" pkg-extract "$1" "$2" 2>"$work/err" || status=$?
  [ "$status" -eq 1 ] || fail "$3: status $status"
  grep -q "lexmora-tool pkg-extract: cannot" "$work/err" || fail "$3: no message: $(cat "$work/err")"
}
printf 'f' > "$work/src/f"
"$tool" pkg-create "$work/nested.pkg" --name sub "$work/src/f" --name sub/f "$work/src/f"
expect "sub	1	76d32be0
sub/f	1	76d32be0" "$("$tool" pkg-list "$work/nested.pkg")" "named entities"
mkdir -p "$work/nested"
extract_fails "$work/nested.pkg" "$work/nested" "an entity below a file entity"
extract_fails "$work/data.pkg" "$work/src/f/out" "a target through a file"
extract_fails "$work/data.pkg" "/sys/lexmora-tool-test" "a target folder that cannot be made"

fresh=$work/fresh
mkdir -p "$fresh"
"$tool" import "$fresh" "$work/data.pkg"
expect "version	0
1	0	4	0	00000000.tmp	voice.dat
1	1	4	0	00000001.tmp	voice.dat.idx
1	0	1	0	00000002.tmp	dict.dat
1	1	1	0	00000003.tmp	dict.dat.idx
1	0	3	0	00000004.tmp	strokes.dat" "$("$tool" catalogue "$fresh")" "catalogue after import"
"$tool" sounds "$fresh" > "$work/sounds"
[ "$(cut -f1,2,4,5 "$work/sounds")" = "00000000.tmp	ni hao	wav	10
00000000.tmp	你好	mp3	3000" ] || fail "sounds: $(cat "$work/sounds")"
[[ $(cut -f3 "$work/sounds" | head -1) =~ ^[0-9a-f]{32}$ ]] || fail "sound key"
"$tool" sound "$fresh" 你好 > "$work/sound.out"
cmp -s "$work/sound.out" "$work/src/你好.mp3" || fail "sound bytes"
expect "position	0	啊
facts	level	1	hsk	3	strokes	10	alphabet	2
reading	1	a1	ā
explain	1	叹词	tàn cí	interjection
phrase	1	啊呀	a ya	oh
sentence	1	啊呀，下雨了。	a ya, xia yu le.	Oh, it rains.
reading	2	a5	" "$("$tool" dict "$fresh" 啊)" "dict"
expect "10	5221251212" "$("$tool" strokes "$fresh" 啊)" "strokes"
expect "22	1234512345123451234512" "$("$tool" strokes "$fresh" 齄)" "strokes of the last position"
if "$tool" import "$fresh" "$work/src/ni hao.wav.pkg" 2>/dev/null; then fail "missing package imported"; fi

# Two imports into one folder at once take turns: both start while another writer holds
# the folder's lock, and both packages come out whole. Each reads its package whole before
# it waits for the lock, and waits 3 s at most: two small packages.
both=$work/both
mkdir -p "$both/data"
"$tool" pkg-create "$work/course.pkg" "$prog/data/course5031.dat" "$prog/data/course5031.dat.idx"
"$tool" pkg-create "$work/small.pkg" "$work/build/voice.dat" "$work/build/voice.dat.idx" "$work/build/strokes.dat"
flock "$both/data/dicdata.lock" -c "touch '$work/held'; while [ ! -e '$work/release' ]; do sleep 0.02; done" &
holder=$!
while [ ! -e "$work/held" ]; do sleep 0.02; done
"$tool" import "$both" "$work/small.pkg" & first=$!
"$tool" import "$both" "$work/course.pkg" & second=$!
# The lock is given up once both imports have opened it (and so wait for it).
waits() {
  case "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" in "" | Z) return 0 ;; esac  # ended
  ls -l "/proc/$1/fd" 2>/dev/null | grep -qF "$both/data/dicdata.lock"
}
until waits "$first" && waits "$second"; do sleep 0.02; done
touch "$work/release"
wait "$first" || fail "first concurrent import"
wait "$second" || fail "second concurrent import"
wait "$holder"
expect "course5031.dat
course5031.dat.idx
strokes.dat
voice.dat
voice.dat.idx" "$("$tool" catalogue "$both" | tail -n +2 | cut -f6 | sort)" "both packages in the catalogue"
[ "$("$tool" catalogue "$both" | tail -n +2 | cut -f5 | sort -u | wc -l)" = 5 ] || fail "shared local names"
expect "5031	3	演示课程 Demo" "$("$tool" courses "$both")" "course of the second import"
expect "10	5221251212" "$("$tool" strokes "$both" 啊)" "strokes of the first import"
"$tool" sound "$both" 你好 | cmp -s - "$work/src/你好.mp3" || fail "sound of the first import"
if flock "$both/data/dicdata.lock" "$tool" import "$both" "$work/course.pkg" 2>"$work/err"; then
  fail "import while the folder is locked"
fi
grep -q "lexmora-tool import: The data folder is busy" "$work/err" || fail "no message for a locked folder: $(cat "$work/err")"
if "$tool" strokes "$fresh" x 2>/dev/null; then fail "strokes of a Latin letter"; fi

# A catalogue whose index-flag byte is set is damaged: every command that needs it says
# so and fails, none crashes.
damaged=$work/damaged
cp -r "$fresh" "$damaged"
printf '\001' | dd of="$damaged/data/dicdata.mg" bs=1 seek=148 conv=notrunc status=none
for command in "catalogue" "courses" "course 5031" "dict 啊" "strokes 啊" "sounds" "sound 你好" \
  "add-file $work/build/strokes.dat" "del-file 00000004.tmp" "set-version 2000" "import $work/data.pkg"; do
  read -r name rest <<<"$command"
  status=0
  # shellcheck disable=SC2086
  "$tool" "$name" "$damaged" $rest >/dev/null 2>"$work/err" || status=$?
  [ $status -eq 1 ] || fail "$name on a damaged catalogue: exit status $status"
  grep -q "^lexmora-tool $name: .*Damaged catalogue" "$work/err" || fail "$name on a damaged catalogue: $(cat "$work/err")"
done
cmp -s "$fresh/data/00000000.tmp" "$damaged/data/00000000.tmp" || fail "a damaged catalogue changed the data"
echo "lexmora-tool commands: ok"
