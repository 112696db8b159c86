#!/usr/bin/env bash
# service-cli-test.sh MORLUNE_SERVICE LEXMORA_TOOL: runs the stand-in service as a developer
# would, with its keys from a config.xml, posts one enciphered form with curl and checks
# the logged line (UTF-8, fields decoded, no key) and the scripted, enciphered reply; then
# serves a package folder over HTTPS with a test certificate: a byte range of a package and
# the update query's list of packages.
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
for _ in $(seq 1200); do grep -q "^listening on " "$work/log" && break; sleep 0.1; done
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

# Packages over HTTPS with a test certificate.
command -v openssl >/dev/null || { echo "service test: passed (openssl missing: no HTTPS part)"; exit 0; }
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj /CN=localhost -addext subjectAltName=DNS:localhost >"$work/openssl.log" 2>&1 || fail "openssl failed"
mkdir "$work/pkgs"
printf '0123456789' >"$work/pkgs/a.vqp"
"$service" --config "$work/config.xml" --requests 2 --packages "$work/pkgs" --data-version 1206 \
  --tls "$work/cert.pem" "$work/key.pem" >"$work/log2" 2>&1 &
pid=$!
for _ in $(seq 1200); do grep -q "^listening on " "$work/log2" && break; sleep 0.1; done
base=$(sed -n 's/^listening on //p' "$work/log2")
case "$base" in https://localhost:*/) ;; *) fail "HTTPS base address: $base" ;; esac
part=$(curl -s --max-time 10 --cacert "$work/cert.pem" -r 2-5 "${base}zymanage/pkgs/a.vqp")
[ "$part" = "2345" ] || fail "range answered: $part"
form="key=c0ffee00c0ffee00c0ffee00c0ffee00&type=U&v=30001&dv=1000"
data=$("$tool" encrypt 32 99 CliCipher "$form")
reply=$(curl -s --max-time 10 --cacert "$work/cert.pem" -d "key=outerkeytest&data=$data" "${base}zymanage/user/getupload.php")
plain=$("$tool" encrypt 32 100 CliCipher "$reply")
case "$plain" in
  "result=100&dat=<UpdateList><version>1</version><dataver>1206</dataver><file file_pkg_name=\"a.vqp\""*"md5=\"781e5e245d69b566979b86e28d23f2c7\""*) ;;
  *) fail "update reply: $plain" ;;
esac
wait "$pid" || fail "the HTTPS service did not end after two requests"
pid=""
grep -q $'^GET /zymanage/pkgs/a.vqp\trange bytes=2-5$' "$work/log2" || fail "range not logged"
echo "service test: passed"
