#!/usr/bin/env bash
# tabulet-edit in a real window: a file opened, a value and a key edited with real input, saved
# with Ctrl+S and with the Save button; the saved file differs from the original only where it
# was edited, and no temporary file is left. Numbers dragged with the mouse are saved as short
# decimals; closing with an unsaved edit asks first (Escape goes back, Enter saves and closes).
# A file that does not parse opens with its error; a folder is refused before any window.
# Clicks go to where the headless layout puts the fields (scale 1 at 96 dpi).
set -euo pipefail
bin="$1"
# shellcheck source=testing/xvfb_session.sh
source "${QQ_XVFB_SESSION:?the shared session testing/xvfb_session.sh, set by CTest}"

wait_for_text() {
  local file="$1" expected="$2"
  for _ in $(seq 100); do
    [[ "$(cat "$file"; echo .)" == "$expected." ]] && return 0
    sleep 0.1
  done
  return 1
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }

folder="$work/files"
mkdir "$folder"
file="$folder/settings.toml"
printf '# settings\nname = "box"  # the name\ncount = 3\n\n[server]\nport = 80\n' >"$file"
log="$work/edit.log"
env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C "$bin" "$file" >"$log" 2>&1 &
pid=$!
pids+=("$pid")
win="$(find_window "$pid" tabulet-edit)" || fail "no window: $(cat "$log")"
title="$(xdotool getwindowname "$win")"
[[ "$title" == "settings.toml - tabulet-edit" ]] || fail "title: $title"
geometry "$win"
colours="$(screenshot_drawn "$win" "$work/shot.png")"
(( colours >= 16 )) || fail "the window looks blank ($colours colours)"
sleep 0.5

click "$win" 400 84 # the value of name
xdotool key --window "$win" End
xdotool type --window "$win" --delay 30 "es"
click "$win" 100 184 # the key field of server.port
xdotool key --window "$win" End
xdotool type --window "$win" --delay 30 "s"
sleep 0.3
xdotool key --window "$win" ctrl+s
expected=$'# settings\nname = "boxes"  # the name\ncount = 3\n\n[server]\nports = 80\n'
wait_for_text "$file" "$expected" || fail "after Ctrl+S the file holds: $(cat "$file")"
echo "Ctrl+S saved the two edits"

click "$win" 90 271 # "add a comment at the end"
sleep 0.3
xdotool type --window "$win" --delay 30 "done"
click "$win" 28 20 # Save
wait_for_text "$file" "$expected# done"$'\n' || fail "after Save the file holds: $(cat "$file")"
echo "Save wrote the end comment"
[[ "$(ls -A "$folder")" == "settings.toml" ]] || fail "left behind: $(ls -A "$folder")"

close_and_expect_clean_exit "$win" "$pid" "$log"
echo "closed, exit status 0"

# A float and an integer dragged 40 pixels with the mouse: 2.75 steps by 0.01 a pixel, an integer
# by 1 every 4 pixels, and the file holds short decimals. SDL follows relative moves of the
# pointer while a button is held, in small steps, as a hand makes them.
drag() {
  xdotool mousemove --window "$1" "$2" "$3" mousedown 1
  sleep 0.2
  for _ in 1 2 3 4 5 6 7 8; do xdotool mousemove_relative -- 5 0; sleep 0.05; done
  sleep 0.2
  xdotool mouseup 1
  sleep 0.3
}
numbers="$folder/numbers.toml"
printf 'ratio = 2.75\ncount = 3\n' >"$numbers"
env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C "$bin" "$numbers" >"$log" 2>&1 &
pid=$!
pids+=("$pid")
win="$(find_window "$pid" tabulet-edit)" || fail "no window for the numbers: $(cat "$log")"
sleep 0.5
drag "$win" 250 59 # the value of ratio
drag "$win" 250 84 # the value of count
xdotool key --window "$win" ctrl+s
wait_for_text "$numbers" $'ratio = 3.15\ncount = 13\n' ||
  fail "after the drags the file holds: $(cat "$numbers")"
echo "dragged numbers saved as short decimals"

# One click into the integer and typing replaces it; the title marks the unsaved edit.
click "$win" 278 84
xdotool type --window "$win" --delay 30 "7"
xdotool key --window "$win" Tab
sleep 0.5
title="$(xdotool getwindowname "$win")"
[[ "$title" == "* numbers.toml - tabulet-edit" ]] || fail "title with an unsaved edit: $title"
wmctrl -i -c "$win"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "closed with an unsaved edit without asking: $(cat "$log")"
xdotool key --window "$win" Escape
sleep 0.5
wmctrl -i -c "$win"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "closed without asking again: $(cat "$log")"
xdotool key --window "$win" Return
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running after Save was answered"
status=0
wait "$pid" || status=$?
[[ "$status" == 0 ]] || fail "exit status $status: $(cat "$log")"
[[ "$(cat "$numbers")" == $'ratio = 3.15\ncount = 7' ]] || fail "after the answer Save: $(cat "$numbers")"
echo "closing with an unsaved edit asked; Escape went back, Enter saved and closed"

bad="$folder/bad.toml"
printf 'a = 1\nb = \n' >"$bad"
env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C "$bin" "$bad" >"$log" 2>&1 &
pid=$!
pids+=("$pid")
win="$(find_window "$pid" tabulet-edit)" || fail "no window for a file that does not parse: $(cat "$log")"
grep -q "^tabulet-edit: line 2, column " "$log" || fail "no parse error: $(cat "$log")"
close_and_expect_clean_exit "$win" "$pid" "$log"
[[ "$(cat "$bad")" == $'a = 1\nb = ' ]] || fail "the file that does not parse was changed"
echo "a file that does not parse opens with its error and stays as it was"

status=0
"$bin" "$folder" >"$log" 2>&1 || status=$?
[[ "$status" == 1 ]] || fail "a folder: exit status $status"
grep -q "is a folder, not a file" "$log" || fail "a folder: $(cat "$log")"
echo "a folder is refused before any window"
