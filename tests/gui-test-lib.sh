# gui-test-lib.sh: the helpers the GUI test scripts share. A script sets program and demo
# (and whatever else it takes from its arguments), sources this file, then calls setup.
#  setup NAME TAG        fail() says "NAME: ..."; $work (morlune-TAG.XXXXXX, removed at exit)
#                        holds a copy of the demo folder in $work/home; the trace goes to
#                        $log, $work/trace.log unless the script names another
#  fresh_home            a new copy of the demo folder in $work/home
#  fail TEXT             the message, the trace (see show_trace) and fail_more if the script
#                        defines it, then exit 1
#  wait_for TEXT         until the trace $log holds TEXT (fixed string); fails when the program
#                        ended first or after $limit s; wait_in FILE TEXT for another file
#  start_wm [CONFIG]     openbox in the background ($wm), on that configuration file when
#                        given, waited for until it answers
#  start_program [VAR=VALUE...]  the program in the background ($pid), trace to $log, with
#                        MORLUNE_HOME=$work/home MORLUNE_TRACE=1 TONVALE_AUDIO=null unless given
#  run_program [VAR=VALUE...]    the same in the foreground, at most $limit s, status 0
#  program_window        the first visible window of $pid
#  close_windows         asks every window of $pid to close (close-window.py) until it ends
#  wait_end              until $pid ends (at most $limit s), then reap
#  reap                  the status of $pid must be 0
#  check_end [--script]  the window closed through its handler, no sanitizer report, no
#                        failed toolkit check (wxWidgets' or GTK's); with --script, no
#                        line of the automation script failed (found nothing to act on,
#                        or a wait-page gave up)
#  nap SECONDS           a sleep without a process (polls call it)
#  screenshot FILE       a picture of the screen (as the screen shows it, every window's
#                        visual alike)
#  colours FILE X Y W H  how many colours that rectangle of a picture holds
#  shot_drawn FILE X Y W H WHAT [COMMAND...]  a picture of the screen once that rectangle
#                        holds more than one colour (drawn; with unlike=PICTURE, a picture
#                        without WHAT, also other than there), taken again until then, while
#                        COMMAND (when given) holds
#  pixels FILE X Y W H   a digest of the pixels of that rectangle of a picture
#  differs FILE OTHER X Y W H  more than a tenth of that rectangle's pixels differ between
#                        the pictures
#  shown WINDOW          the window is mapped and viewable
#  dialog_shot FILE [TITLE]  a picture of the screen once a dialog of the program (titled
#                        TITLE) is shown and drawn; $dialog, $X $Y $WIDTH $HEIGHT: the dialog
#  place WINDOW          where the window's inside is on the screen, in $X $Y $WIDTH $HEIGHT
#  main_window           the shown window of $pid that is no dialog (the main window)
#  centred_on WINDOW WHAT  the rectangle $X $Y $WIDTH $HEIGHT (a dialog's, from dialog_shot)
#                        is centred on WINDOW's inside, to an eighth of its size: else WHAT
#                        stands elsewhere (e.g. at the screen's corner) and fails
#  plain_shot FILE       a picture of the screen once no dialog of the program is shown and
#                        the screen has settled
#  unlike_at FILE OTHER WHAT  the rectangle $X $Y $WIDTH $HEIGHT differs between the two
#                        pictures (WHAT was drawn there, in FILE)
#  shot_at LINE SECONDS FILE  a picture of the screen SECONDS after the script reached LINE
#  pages FROM TO         the pages dumped after the trace line FROM and before the line TO
#  holds FROM TO TEXT... some page of that stretch holds every TEXT
#  after LINE TEXT       the trace line TEXT follows the script line LINE before the next
#                        line that acts (a click's effect may come while a wait line runs)
#  between FROM TO       the trace lines after the script line FROM up to the script line TO
#  point TEXT            the script's next "locate" answer, which must be TEXT's: where the
#                        control is on the screen, in $px $py $pw $ph
#  click_point [FX FY]   a click of the real pointer at the fractions FX, FY of that place
#                        (its middle by default), through the X server as a learner's hand
#  wm_close WINDOW...    the window manager's close (the title bar's close button) on each
#  wm_close_all          the window manager's close on every window of $pid, again until the
#                        program has ended (a modal dialog keeps the main window open)
# Settings: limit (MORLUNE_SMOKE_SECONDS, else 180), wait_hz (trace polls a second, 5),
# trace_skip (a pattern of trace lines fail leaves out), trace_tail (fail shows only these
# last lines), cleanup_pids (names of the variables whose processes exit kills).

gui_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
limit=${MORLUNE_SMOKE_SECONDS:-180}
wait_hz=5
trace_skip="" trace_tail=""
cleanup_pids="pid wm"
test_name="" work="" log="" pid="" wm=""
located=0 located_log="" px=0 py=0 pw=0 ph=0

gui_cleanup() {
  local name
  for name in $cleanup_pids; do
    [ -n "${!name:-}" ] && kill "${!name}" 2>/dev/null || true
  done
  if [ -n "$work" ]; then rm -rf "$work"; fi
}

setup() {
  test_name=$1
  work=$(mktemp -d "${TMPDIR:-/tmp}/morlune-$2.XXXXXX")
  trap gui_cleanup EXIT
  cp -r "$demo" "$work/home"
  log="$work/trace.log"
}

fresh_home() {
  rm -rf "${work:?}/home"
  cp -r "$demo" "$work/home"
}

show_trace() {
  if [ -n "$trace_skip" ]; then
    grep -v -- "$trace_skip" "$log"
  elif [ -n "$trace_tail" ]; then
    tail -n "$trace_tail" "$log"
  else
    cat "$log"
  fi
}

fail() {
  echo "$test_name: $*" >&2
  if [ -n "$log" ] && [ -f "$log" ]; then
    echo "--- trace ---" >&2
    show_trace >&2 || true
  fi
  if declare -F fail_more >/dev/null; then fail_more >&2 || true; fi
  exit 1
}

# The polls below cost no process: a test waits most of its time, several run at once, and
# a grep and a sleep five times a second each took a good part of a core from the program
# under test. nap sleeps on a pipe nobody writes to; holds_text reads the file in the shell.
exec {nap_fd}<> <(:)
nap() { read -r -t "$1" -u "$nap_fd" _ || true; }

poll_step() { printf -v step '%d.%03d' $((1 / wait_hz)) $((1000 / wait_hz % 1000)); }

holds_text() {
  local content
  [ -f "$1" ] || return 1
  content=$(<"$1")
  [[ $content == *"$2"* ]]
}

wait_in() {
  local file=$1 text=$2 waited=0 step
  poll_step
  until holds_text "$file" "$text"; do
    [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null && fail "the program ended before: $text"
    [ $waited -ge $((limit * wait_hz)) ] && fail "not seen within ${limit}s: $text"
    nap "$step"
    waited=$((waited + 1))
  done
  return 0
}

wait_for() { wait_in "$log" "$1"; }

start_wm() {
  local deadline=$((SECONDS + limit))
  openbox --sm-disable ${1:+--config-file "$1"} >"$work/openbox.log" 2>&1 &
  wm=$!
  until wmctrl -m >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && fail "the window manager did not start"
    nap 0.1
  done
  return 0
}

# The trace is emptied here, before the program is started in the background: a redirection
# of the background job's own would empty it only once that job ran, and a wait just after
# could read the trace of the start before.
start_program() {
  : >"$log"
  env MORLUNE_HOME="$work/home" MORLUNE_TRACE=1 TONVALE_AUDIO=null "$@" "$program" 2>>"$log" &
  pid=$!
}

run_program() {
  env MORLUNE_HOME="$work/home" MORLUNE_TRACE=1 TONVALE_AUDIO=null "$@" \
    timeout "$limit" "$program" 2>"$log" || fail "exit status $?"
}

program_window() {
  xdotool search --onlyvisible --pid "$pid" | head -1
}

# A modal message box keeps the main window from closing (as on any desktop): the windows
# still open are asked again until the program has ended.
close_windows() {
  local windows="" deadline=$((SECONDS + limit))
  while [ -z "$windows" ] && [ $SECONDS -lt $deadline ]; do
    windows=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true)
    [ -z "$windows" ] && nap 0.2
  done
  [ -n "$windows" ] || fail "no window of the program"
  deadline=$((SECONDS + limit))
  while kill -0 "$pid" 2>/dev/null; do
    windows=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true)
    [ -n "$windows" ] && /usr/bin/python3 "$gui_lib_dir/close-window.py" $windows
    [ $SECONDS -ge $deadline ] && fail "the program did not end when its windows were closed"
    nap 0.5
  done
  return 0
}

wait_end() {
  timeout "$limit" tail --pid="$pid" -f /dev/null || fail "the program did not end"
  reap
}

reap() {
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ $status -eq 0 ] || fail "exit status $status"
}

check_end() {
  grep -qF "Main window closing" "$log" || fail "the window did not close through its own handler"
  if grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:" "$log"; then fail "sanitizer report"; fi
  # The program traces a failed check of the toolkit's instead of stopping on it.
  if grep -q "^Toolkit check failed: " "$log"; then
    fail "a toolkit check failed: $(grep -m1 "^Toolkit check failed: " "$log")"
  fi
  # A failed check of GTK's is printed and the program goes on. The program's own count
  # (the page engine's processes print theirs to the same trace, under their own names).
  local gtk_check="^\\($(basename "$program"):[0-9]+\\): [[:alnum:]-]+-CRITICAL \\*\\*"
  if grep -qE "$gtk_check" "$log"; then fail "a toolkit check failed: $(grep -m1 -E "$gtk_check" "$log")"; fi
  if [ "${1:-}" = --script ] && grep -qF "Automate error" "$log"; then
    fail "a line of the script failed: $(grep -m1 -F "Automate error" "$log")"
  fi
  return 0
}

# One GetImage of the root window (screen-grab.py): the pixels the screen shows, without
# grabbing the X server. ImageMagick's import holds a grab while it reads, and on a busy
# machine that stops every X client, the program's window thread among them, for seconds (a
# lesson's line passes unlit meanwhile). xwd reads a screen whose windows have another
# visual than the root's (GTK's windows here) piece by piece, and its pieces showed the
# dialogs and menus black, or not at all, where the screen showed them drawn.
screenshot() {
  /usr/bin/python3 "$gui_lib_dir/screen-grab.py" | convert ppm:- "$1" || fail "no picture of the screen: $1"
}

# colours FILE X Y W H: how many colours that rectangle of a picture holds.
colours() { convert "$1" -crop "$4x$5+$2+$3" +repage -format %k info:; }

# shot_drawn FILE X Y W H WHAT [COMMAND...]: a picture of the screen once WHAT is drawn in
# that rectangle: it holds more than one colour (a window never drawn can show black) and,
# when $unlike names a picture of the screen without WHAT, differs from that rectangle of it
# (a window never drawn can let what lies beneath show through; a dialog's next page differs
# from the one before); taken again until then. Fails after $limit s, or as soon as COMMAND,
# when given, fails (WHAT has gone).
unlike=""
shot_drawn() {
  local file=$1 x=$2 y=$3 w=$4 h=$5 what=$6 deadline=$((SECONDS + limit))
  shift 6
  until screenshot "$file"; drawn "$file" "$x" "$y" "$w" "$h"; do
    [ $# -eq 0 ] || "$@" || fail "$what went before it was drawn"
    [ $SECONDS -ge $deadline ] &&
      fail "$what was not drawn within ${limit}s: ${w}x$h+$x+$y in $file holds one colour${unlike:+ or is as in $unlike}"
    nap 0.5
  done
  return 0
}

# drawn FILE X Y W H: the rectangle of the picture holds more than one colour and differs from
# that of $unlike when set.
drawn() {
  [ "$(colours "$@")" -gt 1 ] || return 1
  [ -z "$unlike" ] || differs "$1" "$unlike" "$2" "$3" "$4" "$5"
}

# differs FILE OTHER X Y W H: more than a tenth of the pixels of that rectangle differ
# between the two pictures (a dialog drawn over a page changes most of them, its next page a
# good part; a page beneath that goes on changing, e.g. a scroll bar fading, a few).
differs() {
  local area="$5x$6+$3+$4" changed
  changed=$(compare -metric AE "$1[$area]" "$2[$area]" null: 2>&1 || true)
  [ "$(awk -v n="$changed" 'BEGIN { printf "%d", n }')" -gt $(($5 * $6 / 10)) ]
}

# pixels FILE X Y W H: a digest of the pixels of that rectangle of a picture.
pixels() { convert "$1" -crop "$4x$5+$2+$3" +repage rgb:- | md5sum; }

# The shown dialogs of the program (its windows the window manager is told are dialogs),
# titled $1 when given.
program_dialogs() {
  local window
  for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    [[ $(xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null) == *_NET_WM_WINDOW_TYPE_DIALOG* ]] || continue
    [ -z "${1:-}" ] || [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$1" ] || continue
    echo "$window"
  done
}

# dialog_shot FILE [TITLE]: waits until a dialog of the program (titled TITLE when given) is
# shown and drawn (shot_drawn over its area: more than one colour, and unlike $unlike when
# set), and leaves that picture of the screen in FILE; the dialog's window stays in $dialog,
# its place in $X $Y $WIDTH $HEIGHT.
dialog_shot() {
  local file=$1 title=${2:-} deadline=$((SECONDS + limit)) what
  what="the dialog${title:+ \"$title\"}"
  until dialog=$(program_dialogs "$title"); [ -n "$dialog" ]; do
    [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null && fail "the program ended before $what was shown"
    [ $SECONDS -ge $deadline ] && fail "$what was not shown within ${limit}s"
    nap 0.2
  done
  dialog=${dialog%%$'\n'*}
  place "$dialog"
  shot_drawn "$file" "$X" "$Y" "$WIDTH" "$HEIGHT" "$what" shown "$dialog"
}

# plain_shot FILE: a picture of the screen once no dialog of the program is shown and the
# screen has settled (two pictures in a row alike: what a closed dialog covered is drawn
# again): what a dialog will cover, or covered.
plain_shot() {
  local deadline=$((SECONDS + limit)) last="" now
  while :; do
    if [ -z "$(program_dialogs)" ]; then
      screenshot "$1"
      now=$(convert "$1" rgb:- | md5sum)
      [ "$now" = "$last" ] && return 0
      last=$now
    else
      last=""
    fi
    [ $SECONDS -ge $deadline ] && fail "the screen did not settle without a dialog within ${limit}s: $1"
    nap 0.3
  done
}

# unlike_at FILE OTHER WHAT: the rectangle $X $Y $WIDTH $HEIGHT of the picture FILE differs
# from that of OTHER, a picture of the screen without WHAT; else WHAT was never drawn and
# let what lies beneath show through.
unlike_at() {
  differs "$1" "$2" "$X" "$Y" "$WIDTH" "$HEIGHT" ||
    fail "$3 was not drawn: its place in $1 shows what $2 shows without it"
}

# shown WINDOW: the window is mapped and viewable.
shown() { [[ $(xwininfo -id "$1" 2>/dev/null) == *IsViewable* ]]; }

# place WINDOW: where the window's inside is on the screen, in $X $Y $WIDTH $HEIGHT (xwininfo:
# xdotool's getwindowgeometry counts the window manager's frame twice in a framed window's
# place).
place() {
  local info
  info=$(xwininfo -id "$1" 2>/dev/null) || fail "no window $1"
  X=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
  Y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
  WIDTH=$(sed -n 's/^ *Width: *//p' <<<"$info")
  HEIGHT=$(sed -n 's/^ *Height: *//p' <<<"$info")
}

main_window() {
  local window
  for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    [[ $(xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null) == *_NET_WM_WINDOW_TYPE_NORMAL* ]] || continue
    echo "$window"
    return 0
  done
  fail "no main window shown"
}

# A box centred by the toolkit on the whole frames (title bars included) has its inside's
# centre a few pixels off the main window's; one placed before the main window was
# (against its passing size) stands at the screen's corner, a good part of the window away.
centred_on() {
  local x=$X y=$Y w=$WIDTH h=$HEIGHT dx dy
  place "$1"
  dx=$((x + w / 2 - X - WIDTH / 2)) dy=$((y + h / 2 - Y - HEIGHT / 2))
  if [ ${dx#-} -gt $((WIDTH / 8)) ] || [ ${dy#-} -gt $((HEIGHT / 8)) ]; then
    fail "$2 (${w}x$h+$x+$y) is not centred on the main window (${WIDTH}x$HEIGHT+$X+$Y)"
  fi
  X=$x Y=$y WIDTH=$w HEIGHT=$h
}

shot_at() {
  wait_for "Automate: $1"
  nap "$2"
  screenshot "$3"
}

# An end anchor of "next" stands for the next action line after the start (wait lines are
# passed over): what an action brings about may be traced after the wait that follows it.
pages() {
  awk -v from="$1" -v to="$2" '
    index($0, from) == 1 { on = 1; next }
    on && to == "next" && /^Automate: / && !/^Automate: wait/ { on = 0 }
    to != "" && to != "next" && index($0, to) == 1 { on = 0 }
    on && /^Page dumped: / { print $3 }' "$log"
}

holds() {
  local from=$1 to=$2 page text ok
  shift 2
  for page in $(pages "$from" "$to"); do
    ok=1
    for text in "$@"; do grep -qF -- "$text" "$page" || { ok=0; break; }; done
    [ $ok -eq 1 ] && return 0
  done
  return 1
}

after() {
  awk -v line="Automate: $1" -v text="$2" '
    index($0, line) == 1 { on = 1; next }
    on && index($0, "Automate: ") == 1 && index($0, "Automate: wait") != 1 { on = 0 }
    on && index($0, text) == 1 { found = 1 }
    END { exit !found }' "$log"
}

# `between A next`: up to the action after A (see pages).
# Checks read it as `between A B | grep -q X`: grep leaves at its first match, so a
# write after that must not fail the pipeline (pipefail) through SIGPIPE.
between() {
  (
    trap '' PIPE
    awk -v from="Automate: $1" -v to="Automate: $2" '
      index($0, from) == 1 { on = 1; next }
      on && to == "Automate: next" && /^Automate: / && !/^Automate: wait/ { exit }
      on && index($0, to) == 1 { exit }
      on' "$log" 2>/dev/null || true
  )
}

point() {
  local line="" waited=0 step content seen=-1
  poll_step
  if [ "$located_log" != "$log" ]; then located=0 located_log=$log; fi
  while :; do
    # The answers are looked for only when the trace has grown since the last look.
    content=$(<"$log")
    if [ ${#content} -ne $seen ]; then
      seen=${#content}
      line=$(grep -E "^(Located: |Automate error: nothing to act on: locate )" "$log" | sed -n "$((located + 1))p" || true)
      [ -n "$line" ] && break
    fi
    [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null && fail "the program ended before it located: $1"
    [ $waited -ge $((limit * wait_hz)) ] && fail "not located within ${limit}s: $1"
    nap "$step"
    waited=$((waited + 1))
  done
  located=$((located + 1))
  case $line in
    "Located: $1 at "*) ;;
    *) fail "the script's locate line answered \"$line\", not $1" ;;
  esac
  read -r px py pw ph <<<"$(sed 's/^.* at \([-0-9]*\),\([-0-9]*\) \([0-9]*\)x\([0-9]*\)$/\1 \2 \3 \4/' <<<"$line")"
}

click_point() {
  local x y
  x=$(awk -v a="$px" -v b="$pw" -v f="${1:-0.5}" 'BEGIN { printf "%d", a + b * f }')
  y=$(awk -v a="$py" -v b="$ph" -v f="${2:-0.5}" 'BEGIN { printf "%d", a + b * f }')
  # No --sync: it waits for a motion the pointer already there never makes. The server
  # takes the move and the click in order.
  xdotool mousemove "$x" "$y" click 1
}

wm_close() {
  local window
  for window in "$@"; do wmctrl -i -c "$window" 2>/dev/null || true; done
}

wm_close_all() {
  local deadline=$((SECONDS + limit))
  while kill -0 "$pid" 2>/dev/null; do
    # shellcheck disable=SC2046
    wm_close $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true)
    [ $SECONDS -ge $deadline ] && fail "the program did not end when the window manager closed its windows"
    nap 0.3
  done
  return 0
}
