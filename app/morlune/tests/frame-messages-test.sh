#!/usr/bin/env bash
# frame-messages-test.sh PROGRAM DEMO_FOLDER LEXMORA_TOOL: what the main window tells the learner when
# something is missing, on a copy of the demo program folder driven by MORLUNE_AUTOMATE.
#  - Without the Chinese voice (the TTS setting names a voice that does not exist) the
#    start-up shows the voice's failure in the message bar as an error, with "Download".
#  - The sample game speaks its character, which nothing can speak then (the syllables'
#    recordings are taken out of the copy): no hint comes.
#  - Help with no desktop opener on PATH says why the help did not open; so do the home
#    page of the system menu and the status bar's "Morlune" label (whose tip names it).
#  - No failed check of the toolkit's is traced (the message bar's buttons among them).
set -euo pipefail
program=$1 demo=$2 tool=$3
. "$(dirname "$0")/../../../tests/gui-test-lib.sh"
setup "frame messages test" messages

# The voice's name replaced (never a second one added); no scheduled update check, whose
# failure would reach the message bar too.
sed -i -e 's: ChineseVoice="[^"]*"::' -e 's:<TTS :<TTS ChineseVoice="nosuchvoice" :' \
  -e 's/ cycle="[0-9-]*"/ cycle="-1"/' "$work/home/config.xml"
grep -qF 'ChineseVoice="nosuchvoice"' "$work/home/config.xml" || fail "the voice could not be unset in config.xml"
"$tool" del-file "$work/home" syllables.dat >/dev/null || fail "the syllables could not be taken out"
# A PATH that leads to no opener: it holds only what runs the program.
mkdir "$work/bin"
ln -s "$(command -v timeout)" "$work/bin/timeout"

cat >"$work/script" <<'SCRIPT'
wait 1500
command frame:5050
wait-page
app://rungame?data=0
wait 2000
command frame:32789
wait 1000
press Ok
wait 300
press Home page
wait 1000
press Ok
wait 300
press Morlune
wait 500
press Home page
wait 1000
press Ok
wait 300
close
SCRIPT
run_program PATH="$work/bin" MORLUNE_AUTOMATE="$work/script"

grep -qxF "Message bar: Error: Didn't install chinese speech library! [Download] [Close]" "$log" ||
  fail "the voice's start-up failure was not shown in the message bar with Download"

after "app://rungame?data=0" "Game plug-in 0 running in the content view" || fail "the game did not start"
game=$(between "app://rungame?data=0" "command frame:32789")
grep -q "^Speak: .* by nothing$" <<<"$game" || fail "the game spoke nothing that could not be spoken"
if grep -q "^Message bar: " <<<"$game"; then fail "the game's speech brought the hint: $(grep "^Message bar: " <<<"$game")"; fi

between "command frame:32789" "press Ok" |
  grep -qxF "Message box: Warning: The help file $work/home/help.html could not be opened: no program to open it was found (xdg-open is not installed)." ||
  fail "Help without an opener did not say why"
no_browser="Message box: Warning: The page https://service.morlune.example/ could not be opened: no program to open it was found (xdg-open is not installed)."
# The status bar's label, then the system menu's item.
between "press Home page" "press Ok" | grep -qxF "$no_browser" || fail "the status bar's Morlune without an opener did not say why"
between "press Morlune" "close" | grep -qxF "$no_browser" || fail "Home page without an opener did not say why"
# The message bar of the voice's failure traced no failed toolkit check on its buttons
# (check_end reads the whole trace for one).
check_end --script
echo "frame messages test: passed"
