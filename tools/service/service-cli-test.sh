#!/usr/bin/env bash
# service-cli-test.sh MORLUNE_SERVICE LEXMORA_TOOL: runs the stand-in service as a developer
# would, with its keys from a config.xml, posts one enciphered form with curl and checks
# the logged line (UTF-8, fields decoded, no key) and the scripted, enciphered reply.
set -euo pipefail
service=$1 tool=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/morlune-service.XXXXXX")
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "service test: $*" >&2; cat "$work/log" >&2 2>/dev/null; exit 1; }
cat >"$work/config.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Settings><BasicSet><Service ClientKey="c0ffee00c0ffee00c0ffee00c0ffee00" OuterKey="outerkeytest" CipherKey="CliCipher"/></BasicSet></Settings>
XML
"$service" --config "$work/config.xml" --requests 1 --reply zymanage/interface.php "x=1&result=103" >"$work/log" 2>&1 &
pid=$!
for _ in $(seq 50); do grep -q "^listening on " "$work/log" && break; sleep 0.1; done
base=$(sed -n 's/^listening on //p' "$work/log")
[ -n "$base" ] || fail "the service did not start"
# 你好 in GBK, percent-encoded; an "&" inside the content.
form="key=c0ffee00c0ffee00c0ffee00c0ffee00&type=FB&v=30001&s=Linux&subject=%C4%E3%BA%C3&email=a%40b.cc&content=1%262"
data=$("$tool" encrypt 32 99 CliCipher "$form")
reply=$(curl -s --max-time 10 -d "key=outerkeytest&data=$data" "${base}zymanage/interface.php")
plain=$("$tool" encrypt 32 100 CliCipher "$reply")
[ "$plain" = "x=1&result=103" ] || fail "reply deciphers to: $plain"
wait "$pid" || fail "the service did not end after one request"
pid=""
line=$(grep "^POST " "$work/log") || fail "no request logged"
expected=$'POST /zymanage/interface.php\touter key matched\tclient key matched\ttype=FB\tv=30001\ts=Linux\tsubject=你好\temail=a@b.cc\tcontent=1&2'
[ "$line" = "$expected" ] || fail "logged: $line"
grep -q "c0ffee00\|outerkeytest\|CliCipher" "$work/log" && fail "a key was logged"
echo "service test: passed"
