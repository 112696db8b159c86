#!/usr/bin/env bash
# crash-probe-test.sh PROBE: runs the crash probe once per mode, each in a fresh folder
# with a stub crash-report program. Each run must end by its signal, write REPORT.RPT
# with one section and ERRORLOG.TXT (UTF-16LE) naming the program and the fault, and
# start the reporter with the program's name.
set -uo pipefail
probe=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/morlune-crash.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0 passed=0
fail() { echo "FAILED: $mode: $*" >&2; failures=$((failures + 1)); ok=0; }

# mode signal code short-name phrase [extra line]
cases=(
  "null-write|SEGV|C0000005|ACCESS_VIOLATION|an Access Violation|Write to location 0000000000000000 caused an access violation."
  "null-read|SEGV|C0000005|ACCESS_VIOLATION|an Access Violation|Read from location 0000000000000000 caused an access violation."
  "divide|FPE|C0000094|INT_DIVIDE_BY_ZERO|an Integer Divide by Zero|"
  "stack-overflow|SEGV|C00000FD|STACK_OVERFLOW|a Stack Overflow|"
  "exception|ABRT|E06D7363|CPP_EXCEPTION|a C++ Exception|Uncaught exception: probe: nobody catches this"
  "abort|ABRT|40000015|ABORT|an abort|"
  "thread|SEGV|C0000005|ACCESS_VIOLATION|an Access Violation|Write to location 0000000000000000 caused an access violation."
)
for entry in "${cases[@]}"; do
  IFS='|' read -r mode signal code short phrase extra <<<"$entry"
  ok=1
  dir="$work/$mode"
  mkdir -p "$dir"
  # Links planted at the report names: the reports take their place, and the files they
  # lead to are left as they were.
  if [ "$mode" = null-write ]; then
    printf 'keep me\n' >"$work/victim.txt"
    ln -s "$work/victim.txt" "$dir/ERRORLOG.TXT"
    ln -s "$work/victim.txt" "$dir/REPORT.RPT"
  fi
  stub="$dir/reporter.sh"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/reporter-args.txt"\n' "$dir" >"$stub"
  chmod +x "$stub"
  "$probe" "$mode" "$dir" "$stub" 2>"$dir/stderr.txt"
  status=$?
  expected=$((128 + $(kill -l "$signal")))
  [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected (SIG$signal)"
  for file in REPORT.RPT ERRORLOG.TXT; do
    [ -s "$dir/$file" ] && [ ! -L "$dir/$file" ] || fail "no $file"
  done
  [ "$mode" != null-write ] || [ "$(cat "$work/victim.txt")" = "keep me" ] || fail "a planted link's file was written"
  if [ $ok -eq 1 ]; then
    iconv -f UTF-16LE -t UTF-8 "$dir/ERRORLOG.TXT" >"$dir/errorlog.txt" || fail "ERRORLOG.TXT is not UTF-16LE"
    iconv -f UTF-16LE -t UTF-8 "$dir/REPORT.RPT" >"$dir/report.txt" || fail "REPORT.RPT is not UTF-16LE"
    head -c 2 "$dir/ERRORLOG.TXT" | od -An -tx1 | grep -q "63 00" || fail "ERRORLOG.TXT does not start with the program name"
    first=$(head -n 1 "$dir/errorlog.txt")
    [ "$first" = "crash_probe caused $phrase (0x${code,,}) "$'\r' ] || fail "first line: $first"
    grep -q "^in module crash_probe at " "$dir/errorlog.txt" || grep -q "^in module " "$dir/errorlog.txt" || fail "no module line"
    [ -z "$extra" ] || grep -qF "$extra" "$dir/errorlog.txt" || fail "missing line: $extra"
    grep -q $'^Context:\r$' "$dir/errorlog.txt" || fail "no context"
    grep -q "^Module 1"$'\r$' "$dir/errorlog.txt" || fail "no module list"
    grep -qF "===== [end of ERRORLOG.TXT] =====" "$dir/errorlog.txt" || fail "ERRORLOG.TXT not complete"
    [ "$(grep -c '^//=====' "$dir/report.txt")" -eq 1 ] || fail "REPORT.RPT does not hold exactly one section"
    grep -qF "Exception code: $code $short" "$dir/report.txt" || fail "REPORT.RPT code line"
    grep -q "^RAX:[0-9A-F]\{16\}$" "$dir/report.txt" || fail "REPORT.RPT registers"
    grep -q "^Call stack:$" "$dir/report.txt" || fail "REPORT.RPT call stack"
    # The reporter runs detached: wait for what it writes (at most 120 s).
    for _ in $(seq 1200); do [ -s "$dir/reporter-args.txt" ] && break; sleep 0.1; done
    [ "$(head -n 1 "$dir/reporter-args.txt" 2>/dev/null)" = "crash_probe" ] || fail "the reporter did not get the program's name"
    [ "$(sed -n 2p "$dir/reporter-args.txt" 2>/dev/null)" = "$dir" ] || fail "the reporter did not get the report folder"
  fi
  if [ $ok -eq 1 ]; then passed=$((passed + 1)); echo "ok: $mode"; else
    echo "--- $mode ---" >&2; cat "$dir/stderr.txt" "$dir/errorlog.txt" 2>/dev/null | head -40 >&2; fi
done
echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
