#!/usr/bin/env bash
# lit-line-race.sh PROGRAM DEMO_FOLDER [ROUNDS]: the race between a lesson's page loading and
# its sound lighting its first line, run ROUNDS times (20 by default) in one start under
# openbox. Each round the tree leads to Spring and then to My family (every other round
# before Spring has loaded), whose sound starts
# while its page may still be on its way; then the page is asked which line it shows lit:
# the line handed to it last (or one handed while the question was on its way). A call
# that reached the page left, or a page without its lines yet, shows no line or an older one;
# a round in which no line was handed to the page at all fails too (its sound lit nothing).
# Not a ctest test: run it under load, through tests/run-gui-test.sh (see docs/building-and-testing.md).
set -euo pipefail
program=$1 demo=$2 rounds=${3:-20}
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "lit line race" lit-race
limit=${MORLUNE_SMOKE_SECONDS:-300}
trace_skip="^Page \(dumped\|served\): "
mkdir -p "$work/audio"
start_wm

probe="probe Array.from(document.querySelectorAll('[data-sentence].selected')).map(function (r) { return r.getAttribute('data-sentence'); }).join()"
script="$work/race.script"
{
  printf 'wait 1500\nclick Reading\nwait-page\ntree Short texts\nwait-page\n'
  for ((i = 1; i <= rounds; i++)); do
    # Every other round My family is asked for while Spring is still on its way.
    printf 'tree Spring\n%btree My family\nwait-page\nwait %d\n%s\n' "$([ $((i % 2)) -eq 0 ] && echo 'wait-page\n')" \
      $((200 + 97 * i % 900)) "$probe"
  done
  printf 'close\n'
} >"$script"
keep_log() { [ -z "${KEEP_LOG:-}" ] || cp "$log" "$KEEP_LOG"; }
fail_more() { keep_log; }
start_program TONVALE_AUDIO="file:$work/audio" MORLUNE_AUTOMATE="$script"
wait_end
check_end --script

# Each round: the line the page shows lit is the last one handed to it between "tree My
# family" and the probe, or one handed while the probe was on its way.
bad=0
mapfile -t starts < <(grep -n -xF "Automate: tree My family" "$log" | cut -d: -f1)
mapfile -t asks < <(grep -n "^Automate: probe " "$log" | cut -d: -f1)
mapfile -t probes < <(grep -n "^Probe: Array.from" "$log" | cut -d: -f1)
[ "${#starts[@]}" -eq "$rounds" ] && [ "${#probes[@]}" -eq "$rounds" ] ||
  fail "the script ran ${#starts[@]} rounds and ${#probes[@]} probes of $rounds"
# handed FROM TO: the lines handed to the page between those lines of the trace.
handed() { sed -n "$1,$2p" "$log" | sed -n 's/^Script: selectitem("\([0-9]*\)",.*/\1/p'; }
for ((i = 0; i < rounds; i++)); do
  lit=$(handed "${starts[i]}" "${asks[i]}" | tail -n 1)
  shown=$(sed -n "${probes[i]}s/^Probe: Array.from.* => //p" "$log")
  # No line handed and none shown would pass as equal: a round without its lit line fails.
  if [ -z "$lit" ]; then
    echo "round $((i + 1)): no line handed to the page before it was asked, line \"$shown\" shown lit" >&2
    bad=$((bad + 1))
  elif [ "$lit" != "$shown" ] && ! handed "${asks[i]}" "${probes[i]}" | grep -qxF -- "$shown"; then
    echo "round $((i + 1)): line \"$lit\" handed to the page, line \"$shown\" shown lit" >&2
    bad=$((bad + 1))
  fi
done
[ $bad -eq 0 ] || fail "$bad of $rounds rounds had no line handed to the page, or showed another line lit than the one handed last"
keep_log
echo "lit line race: $rounds rounds passed"
