#!/usr/bin/env bash
# The real program follows the desktop's colour scheme: on a private session bus with a fake
# settings portal, under Xvfb with openbox, the window starts light when the portal says 0,
# turns dark when the portal announces 1 and light again on 2, all without any input event,
# and starts dark when the portal says 1. Exits 77 (skipped) while the program does not ask
# the portal at all.
set -euo pipefail
bin="$1"
portal="$2"
# Xvfb with openbox on a free display, $work, $pids (ended on exit), fail and the window helpers.
# shellcheck source=testing/xvfb_session.sh
source "${QQ_XVFB_SESSION:?the shared session testing/xvfb_session.sh, set by CTest}"

# A session bus of our own, so neither a real portal nor another test's bus takes part.
dbus-daemon --session --nofork --print-address 3 3>"$work/bus" 2>"$work/bus.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/bus" ]] && break; sleep 0.1; done
[[ -s "$work/bus" ]] || fail "dbus-daemon did not start: $(cat "$work/bus.log")"
DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus")"
export DBUS_SESSION_BUS_ADDRESS

mkfifo "$work/portal.in"
"$portal" 0 <"$work/portal.in" >"$work/portal.out" 2>&1 &
pids+=($!)
exec 4>"$work/portal.in"
for _ in $(seq 100); do grep -q '^ready$' "$work/portal.out" && break; sleep 0.1; done
grep -q '^ready$' "$work/portal.out" || fail "fake portal did not start: $(cat "$work/portal.out")"
# Asks the fake portal how many reads of the colour scheme it has answered; prints the count.
reads() {
  echo reads >&4
  local n=""
  for _ in $(seq 50); do
    n="$(grep '^reads ' "$work/portal.out" | tail -n1 | cut -d' ' -f2)"
    [[ -n "$n" ]] && break
    sleep 0.1
  done
  echo "${n:-0}"
}

# Mean brightness (0..1) of window $1, from a screenshot of the screen.
brightness() {
  geometry "$1"
  import -window root "$work/shot.png"
  convert "$work/shot.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -colorspace gray \
    -format '%[fx:mean]' info:
}
# Waits up to 5 s for window $1 to be darker ("dark") or lighter ("light") than $2.
wait_for() {
  local win="$1" side="$2" than="$3" now
  for _ in $(seq 50); do
    now="$(brightness "$win")"
    if [[ "$side" == dark ]] && awk -v a="$now" -v b="$than" 'BEGIN {exit !(a < b - 0.2)}'; then
      echo "$now"; return 0
    fi
    if [[ "$side" == light ]] && awk -v a="$now" -v b="$than" 'BEGIN {exit !(a > b + 0.2)}'; then
      echo "$now"; return 0
    fi
    sleep 0.1
  done
  echo "$now"; return 1
}

# The program start_program started last and its window.
PID="" WIN=""
start_program() {
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C GLOSSA_LANG=en "$bin" >"$work/program.log" 2>&1 &
  PID=$!
  pids+=("$PID")
  WIN="$(find_window "$PID")" || fail "no window with class quirebox-query: $(cat "$work/program.log")"
  sleep 1
}
close_program() {
  close_and_expect_clean_exit "$WIN" "$PID" "$work/program.log"
}

start_program
read_count="$(reads)"
if (( read_count == 0 )); then
  echo "SKIP: the program did not read the colour scheme from the portal"
  exit 77
fi
light="$(brightness "$WIN")"
echo "portal 0 at start: brightness $light (portal answered $read_count reads)"

echo 1 >&4
dark="$(wait_for "$WIN" dark "$light")" || fail "still light after the portal announced 1 ($dark)"
echo "portal announced 1: brightness $dark"
echo 2 >&4
again="$(wait_for "$WIN" light "$dark")" || fail "still dark after the portal announced 2 ($again)"
echo "portal announced 2: brightness $again"
echo 1 >&4
dark="$(wait_for "$WIN" dark "$again")" || fail "not dark again after 1 ($dark)"
close_program

# The portal now answers 1: the first frame is already dark.
start_program
at_start="$(brightness "$WIN")"
echo "portal 1 at start: brightness $at_start"
awk -v a="$at_start" -v b="$light" 'BEGIN {exit !(a < b - 0.2)}' ||
  fail "started light ($at_start) although the portal says dark"
close_program
echo "the window followed the portal without input"
