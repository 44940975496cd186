# Shared by the real-window tests (sourced): a private Xvfb display with openbox, cleaned up
# on exit, and helpers to find the program's window, read its geometry and OCR it.
work="$(mktemp -d /tmp/qq-window-XXXXXX)"
pids=()
cleanup() {
  for (( i=${#pids[@]}-1; i>=0; i-- )); do kill "${pids[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [[ -n "${KEEP:-}" ]] || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Xvfb picks a free display itself and writes its number to fd 3.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
wmctrl -m >/dev/null 2>&1 || fail "openbox did not start"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Sets X, Y (absolute, inside the frame) and WIDTH, HEIGHT of window $1.
geometry() {
  local info; info="$(xwininfo -id "$1")"
  X="$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")"
  Y="$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")"
  WIDTH="$(awk '/^ *Width:/ {print $2}' <<<"$info")"
  HEIGHT="$(awk '/^ *Height:/ {print $2}' <<<"$info")"
}


# Waits for the visible window of class quirebox-query of process $1; prints its id.
find_window() {
  local pid="$1" win=""
  for _ in $(seq 200); do
    win="$(xdotool search --onlyvisible --class '^quirebox-query$' 2>/dev/null | head -n1 || true)"
    [[ -n "$win" ]] && { echo "$win"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Reads the window's screenshot region of $1 (root screenshot) with tesseract in language $2,
# plain and negated; prints what was read. Needs geometry to have run.
ocr_window() {
  local shot="$1" lang="$2" pass read=""
  for pass in "" "-negate"; do
    convert "$shot" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -colorspace gray $pass \
      -resize 300% "$work/ocr.png"
    read+="$(tesseract "$work/ocr.png" - -l "$lang" 2>/dev/null || true)"$'\n'
  done
  printf '%s' "$read"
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
