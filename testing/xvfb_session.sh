# shellcheck shell=bash
# Shared by the real-window tests (sourced): a private Xvfb display with openbox, cleaned up
# on exit, and helpers to find the program's window, read its geometry and OCR it.
# XVFB_DPI (default 96) and XVFB_SCREEN (default 1600x1200x24) set up the screen.
# tesseract stays on one thread: several window tests may run side by side.
#
# The variables a test reads or sets (every other result is printed and captured):
#   work                  a private folder, removed on exit unless KEEP is set
#   pids                  processes ended on exit, the last started first; a test adds its own
#   X, Y, WIDTH, HEIGHT   the region that ocr_window and screenshot_drawn read: geometry sets it
#                         to a window (absolute, inside the frame), a test may narrow it
#   folder, log, pid, win set by start_program_on_copy: the copied folder, the program's output,
#                         its process and its window
export OMP_THREAD_LIMIT=1
work="$(mktemp -d /tmp/qq-window-XXXXXX)"
pids=()
X=0 Y=0 WIDTH=0 HEIGHT=0
folder="" log="" pid="" win=""
cleanup() {
  for (( i=${#pids[@]}-1; i>=0; i-- )); do kill "${pids[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [[ -n "${KEEP:-}" ]] || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts Xvfb with the arguments after FILE on a display it picks itself (-displayfd), writes the
# number to FILE and returns once the server answers; the server's pid goes into $pids. Servers
# started side by side that way can take the same display: one finds the other's socket before
# the other listens on it, takes it for a dead server's and replaces it, and a client may then
# reach the wrong server, which goes away with its test. So the window tests start their servers
# one at a time, under a lock that the server does not inherit.
start_xvfb_on_free_display() {
  local file="$1" lock="" server
  shift
  if exec {lock}>>"${TMPDIR:-/tmp}/quirebox-xvfb-start.lock" 2>/dev/null; then
    flock "$lock"
  else
    lock=""
  fi
  exec 3>"$file"
  if [[ -n "$lock" ]]; then
    Xvfb -displayfd 3 "$@" {lock}>&- &
  else
    Xvfb -displayfd 3 "$@" &
  fi
  server=$!
  pids+=("$server")
  exec 3>&-
  local answered=1
  for _ in $(seq 300); do [[ -s "$file" ]] && break; sleep 0.1; done
  if [[ -s "$file" ]]; then
    # Under a full parallel test run the server can take a while to answer its first client.
    for _ in $(seq 300); do
      DISPLAY=":$(head -n1 "$file")" xdpyinfo >/dev/null 2>&1 && { answered=0; break; }
      kill -0 "$server" 2>/dev/null || break
      sleep 0.1
    done
  fi
  if [[ -n "$lock" ]]; then
    flock -u "$lock"
    exec {lock}>&-
  fi
  return $answered
}

start_xvfb_on_free_display "$work/display" -screen 0 "${XVFB_SCREEN:-1600x1200x24}" \
  -dpi "${XVFB_DPI:-96}" -nolisten tcp >"$work/xvfb.log" 2>&1 ||
  fail "Xvfb did not start or does not answer: $(cat "$work/xvfb.log")"
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY

# openbox is started again if it gives up at once (it did, rarely, on a loaded machine).
for _ in 1 2 3; do
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm=$!
  pids+=("$wm")
  for _ in $(seq 300); do
    wmctrl -m >/dev/null 2>&1 && break 2
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.1
  done
done
wmctrl -m >/dev/null 2>&1 || fail "openbox did not start: $(cat "$work/openbox.log")"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Sets X, Y (absolute, inside the frame) and WIDTH, HEIGHT to those of window $1.
geometry() {
  local info; info="$(xwininfo -id "$1")"
  X="$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")"
  Y="$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")"
  WIDTH="$(awk '/^ *Width:/ {print $2}' <<<"$info")"
  HEIGHT="$(awk '/^ *Height:/ {print $2}' <<<"$info")"
}

# Waits for the visible window of class $2 (default quirebox-query) of process $1; prints its id.
find_window() {
  local pid="$1" class="${2:-quirebox-query}" win=""
  for _ in $(seq 200); do
    win="$(xdotool search --onlyvisible --class "^$class\$" 2>/dev/null | head -n1 || true)"
    [[ -n "$win" ]] && { echo "$win"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Reads the window's region of the root screenshot $1 with tesseract in language $2, gray and
# enlarged; $3 "plain" or "-negate" (reads button labels better) does one pass, no $3 both.
# Prints what was read. Needs geometry to have run.
ocr_window() {
  local shot="$1" lang="$2" pass
  local passes=("plain" "-negate")
  [[ $# -ge 3 ]] && passes=("$3")
  for pass in "${passes[@]}"; do
    local negate=()
    [[ "$pass" == -negate ]] && negate=(-negate)
    convert "$shot" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -colorspace gray "${negate[@]}" \
      -resize 300% "$work/ocr.png"
    tesseract "$work/ocr.png" - -l "$lang" 2>/dev/null || true
    echo
  done
}

# Starts the program $1 in English on the folder $2 (a copy of it, so a test may change it), away
# from any session bus of the caller's; sets folder, log (its output), pid and win (its window).
start_program_on_copy() {
  folder="$work/containers"
  cp -r "$2" "$folder"
  log="$work/program.log"
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u DBUS_SESSION_BUS_ADDRESS LANG=C "$1" "$folder" \
    >"$log" 2>&1 &
  pid=$!
  pids+=("$pid")
  win="$(find_window "$pid")" || fail "no window: $(cat "$log")"
}

# Types $1 into the query field of window $win in place of its text, with real key events
# through XTEST into the focused window (xdotool --window would send synthetic ones).
type_query() {
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  xdotool mousemove --window "$win" 500 55 click 1 # the query row, below the folder row
  sleep 0.2
  xdotool key ctrl+a BackSpace
  xdotool type --delay 20 "$1"
}

# Closes window $1 politely and expects process $2 to end with status 0.
close_and_expect_clean_exit() {
  local win="$1" pid="$2" log="$3" status=0
  wmctrl -i -c "$win"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "still running after the window was closed"
  wait "$pid" || status=$?
  [[ "$status" == 0 ]] || fail "exit status $status: $(cat "$log")"
}

# Takes root screenshots into $2 until window $1 shows a drawn picture (at least 16 colours
# inside it), for up to 15 s; prints the colour count. Needs geometry to have run.
screenshot_drawn() {
  local shot="$2" colours=0
  for _ in $(seq 30); do
    import -window root "$shot"
    colours="$(convert "$shot" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -format '%k' info:)"
    (( colours >= 16 )) && break
    sleep 0.5
  done
  echo "$colours"
}

# Screenshots and reads window $1 in language $2 until every text after them is read, for up
# to 15 s (a slow machine may still be drawing); prints the last reading, fails if incomplete.
ocr_until_read() {
  local win="$1" lang="$2"; shift 2
  local read="" missing="" text
  for _ in $(seq 10); do
    import -window root "$work/ocr-shot.png"
    read=""
    local pass
    for pass in plain -negate; do
      read+="$(ocr_window "$work/ocr-shot.png" "$lang" "$pass")"$'\n'
      missing=""
      for text in "$@"; do grep -qF "$text" <<<"$read" || missing+="'$text' "; done
      [[ -z "$missing" ]] && { printf '%s' "$read"; return 0; }
    done
    sleep 1
  done
  printf '%s' "$read"
  echo "not read: $missing" >&2
  return 1
}
