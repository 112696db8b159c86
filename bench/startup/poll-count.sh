#!/usr/bin/env bash
# poll-count.sh MORLUNE BARE_WEBVIEW DEMO_FOLDER [RUNS]: how often the window thread polls
# without waiting (poll or ppoll with a zero timeout, which is how the toolkit yields the
# event loop while it spins) from the process start until one second after the first page
# has loaded ("Page loaded: " on the trace), for Morlune on a copy of the demo folder and
# for the bare window with a web view showing Morlune's main page, in turn, RUNS times
# each (default 3). Counted with strace on the process's first thread only. Needs an X
# display (run it under xvfb-run -a) and strace.
set -euo pipefail
morlune=$1 bare=$2 demo=$3 runs=${4:-3}
work=$(mktemp -d /tmp/poll-count.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -r "$demo" "$work/home"

# Zero-timeout polls of thread file $1 up to one second after the first page loaded (the
# engine's own blank page aside) as any thread of the run (files $2.*) wrote it.
count() {
  local main=$1 prefix=$2 loaded
  loaded=$(grep -h 'write(2, "Page loaded: ' "$prefix".* | grep -v 'in place of' | awk '{print $1}' | sort -n | head -n 1)
  [ -n "$loaded" ] || { echo "no page loaded" >&2; return 1; }
  awk -v end="$(awk -v t="$loaded" 'BEGIN{printf "%.6f", t + 1.0}')" '
    $1 > end { exit }
    /[0-9] poll\(/ && /\], [0-9]+, 0\)/ { n++ }
    /[0-9] ppoll\(/ && /\{tv_sec=0, tv_nsec=0\}/ { n++ }
    END { print n + 0 }' "$main"
}

# Runs "$@" under strace until one second and a half after its first page has loaded.
traced() {
  local name=$1
  shift
  rm -f "$work/$name".* "$work/$name-pid" "$work/$name-err"
  strace -ff -ttt -s 100 -e trace=poll,ppoll,write -o "$work/$name" \
    sh -c 'echo $$ >"$0"; exec "$@"' "$work/$name-pid" "$@" 2>"$work/$name-err" &
  local tracer=$! waited=0
  until grep -v 'in place of' "$work/$name-err" 2>/dev/null | grep -q '^Page loaded: '; do
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -lt 1200 ] || { echo "$name: no page loaded in 120 s" >&2; break; }
  done
  sleep 1.5
  kill "$(cat "$work/$name-pid")" 2>/dev/null || true
  wait "$tracer" 2>/dev/null || true
  count "$work/$name.$(cat "$work/$name-pid")" "$work/$name"
}

# The bare window shows Morlune's main page: the page as Morlune hands it over, taken
# from a first run's page dump.
mkdir "$work/pages"
MORLUNE_HOME="$work/home" MORLUNE_TRACE=1 TONVALE_AUDIO=null MORLUNE_PAGE_DUMP="$work/pages" \
  traced first "$morlune" >/dev/null
page=$(awk '/^Course command 5035/ { c = 1 } c && /^Page dumped: .* History$/ { print $3; exit }' "$work/first-err")
[ -n "$page" ] || { echo "no main page dumped" >&2; exit 1; }
cp "$page" "$work/main-page.html"

echo "load: $(uptime | sed 's/.*load average: //')"
m=() b=()
for ((i = 1; i <= runs; i++)); do
  m+=("$(MORLUNE_HOME="$work/home" MORLUNE_TRACE=1 TONVALE_AUDIO=null traced morlune "$morlune")")
  b+=("$(traced bare "$bare" --page "$work/main-page.html" --stay 1500)")
  echo "run $i: Morlune ${m[-1]}, bare window ${b[-1]}"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
echo "zero-timeout polls, median of $runs: Morlune $(median "${m[@]}"), bare window $(median "${b[@]}")"
echo "load: $(uptime | sed 's/.*load average: //')"
