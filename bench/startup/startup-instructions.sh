#!/usr/bin/env bash
# startup-instructions.sh [BUILD]: where the start-up's work goes, counted in instructions
# (callgrind: the same on a busy machine as on a quiet one), the window thread of Morlune
# step by step beside the bare window's, and each other thread of Morlune. Morlune runs on
# a copy of BUILD's demo folder until its main page has loaded, then closes; the bare
# window shows Morlune's main page (taken from a first run) and closes. Needs valgrind and
# an X display of its own for each run (xvfb-run). Takes a few minutes.
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/startup-instructions.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -r "$build/demo" "$work/home"
printf 'wait-page\nclose\n' >"$work/automate.txt"
# The main page as Morlune hands it to the engine.
mkdir "$work/pages"
xvfb-run -a env MORLUNE_HOME="$work/home" MORLUNE_TRACE=1 TONVALE_AUDIO=null MORLUNE_PAGE_DUMP="$work/pages" \
  MORLUNE_AUTOMATE="$work/automate.txt" "$build/app/Morlune" 2>"$work/first.log" >/dev/null || true
page=$(awk '/^Course command 5035/ { c = 1 } c && /^Page dumped: .* History$/ { print $3; exit }' "$work/first.log")
[ -n "$page" ] || { echo "no main page dumped" >&2; exit 1; }

# Each step runs from one function's entry to the next's (callgrind's --dump-before).
steps() {
  local prefix=$1
  for f in $(ls "$prefix".*-01 2>/dev/null | sort -t. -k3 -n); do
    printf '  %-14s before %s\n' "$(grep -m1 '^summary' "$f" | awk '{printf "%\047d", $2}')" \
      "$(grep -m1 '^desc: Trigger' "$f" | sed 's/.*--dump-before=//; s/(.*//; s/desc: Trigger: //')"
  done
  printf '  %-14s until the end\n' "$(grep -m1 '^summary' "$prefix-01" | awk '{printf "%\047d", $2}')"
  for f in "$prefix"-0[2-9] "$prefix"-[1-9][0-9]; do
    [ -f "$f" ] || continue
    local n
    n=$(grep -m1 '^summary' "$f" | awk '{print $2}')
    [ "$n" -gt 1000000 ] && printf '  thread %s: %s\n' "${f##*-}" "$(printf "%'d" "$n")"
  done
  return 0
}

echo "Morlune, window thread, instructions of each step (the step ends where the named function starts):"
xvfb-run -a env MORLUNE_HOME="$work/home" MORLUNE_TRACE=1 TONVALE_AUDIO=null MORLUNE_AUTOMATE="$work/automate.txt" \
  valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$work/morlune.%p" \
  '--dump-before=CZyFrameWorkApp::OnInit()' '--dump-before=CFlashDlg::CFlashDlg(CZyFrameWorkApp&)' \
  '--dump-before=CFlashDlg::ShowModal()' '--dump-before=CMainFrame::CMainFrame(CZyFrameWorkApp&)' \
  '--dump-before=CWebBrowseView::CWebBrowseView*' '--dump-before=CMainFrame::Show(bool)' \
  '--dump-before=CMainFrame::OnCourseCommand(int)' '--dump-before=CMainFrame::OnClose(wxCloseEvent&)' \
  "$build/app/Morlune" >/dev/null 2>"$work/morlune.log" || true
# The process's own files (forked children that never ran a program leave files too).
pid=$(grep -m1 -o '^==[0-9]*==' "$work/morlune.log" | tr -d =)
steps "$work/morlune.$pid"

echo "The bare window, window thread:"
xvfb-run -a valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$work/bare.%p" \
  '--dump-before=BareWebViewApp::OnInit()' \
  '--dump-before=wxWebView::New(wxWindow*, int, wxString const&, wxPoint const&, wxSize const&, wxString const&, long, wxString const&)' \
  '--dump-before=wxTopLevelWindowGTK::Show(bool)' '--dump-before=wxWindowBase::Close(bool)' \
  "$build/bench/startup/bare_webview" --page "$page" --stay 1 >/dev/null 2>"$work/bare.log" || true
pid=$(grep -m1 -o '^==[0-9]*==' "$work/bare.log" | tr -d =)
steps "$work/bare.$pid"
