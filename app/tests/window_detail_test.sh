#!/usr/bin/env bash
# The real program's detail pane and "Open content file": a clicked row shows its container,
# the button extracts the content file into one private directory (mode 700) under TMPDIR and
# hands it to xdg-open (a fake one first on PATH); a failing opener's message shows in the
# bottom panel; an opener that keeps running is collected when it ends; closing the window
# removes the directory.
set -euo pipefail
bin="$1"
# shellcheck source=testing/xvfb_session.sh
source "${QQ_XVFB_SESSION:?the shared session testing/xvfb_session.sh, set by CTest}"

folder="$work/containers"
mkdir -p "$folder" "$work/tmp" "$work/bin"
# One container with a one-line name and size, so the pane's layout is known.
python3 - "$folder/a-report.qbox" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("quirebox.tabulet.toml",
               'quirebox_version = "1.1"\ntitle = "Quarterly"\n\n[content]\nfile = "report.pdf"\n',
               compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("report.pdf", "%PDF-1.7 quarterly", compress_type=zipfile.ZIP_STORED)
PY
opener() { printf '#!/bin/sh\n%s\n' "$1" >"$work/bin/xdg-open"; chmod +x "$work/bin/xdg-open"; }
opener "printf '%s\n' \"\$1\" > '$work/opened'"

log="$work/program.log"
env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u DBUS_SESSION_BUS_ADDRESS LANG=C TMPDIR="$work/tmp" \
  PATH="$work/bin:$PATH" "$bin" "$folder" >"$log" 2>&1 &
pid=$!
pids+=("$pid")
win="$(find_window "$pid")" || fail "no window: $(cat "$log")"
sleep 1

# A click as a hand makes it: press, a moment, release.
click() {
  xdotool mousemove --window "$win" "$1" "$2" mousedown 1
  sleep 0.1
  xdotool mouseup 1
  sleep 0.2
  xdotool mousemove --window "$win" 700 400
  sleep 0.5
}
# Reads the part of the window at $1,$2 of size $3 x $4 (window coordinates): a small region
# reads in a fraction of the time of the whole window on a busy machine.
ocr() {
  geometry "$win"
  import -window root "$work/shot.png"
  X=$((X + $1)) Y=$((Y + $2)) WIDTH=$3 HEIGHT=$4
  ocr_window "$work/shot.png" eng
}
# One thread per recognition: several window tests read their screens at the same time.
export OMP_THREAD_LIMIT=1
have_ocr() { command -v tesseract >/dev/null; }
# Reads the window until every text given is there (a loaded machine may draw late); fails
# with what was read otherwise.
expect_read() {
  local region text missing
  read -r -a region <<<"$1"
  shift
  for _ in 1 2 3 4 5; do
    read="$(ocr "${region[@]}")"
    missing=""
    for text in "$@"; do grep -qF "$text" <<<"$read" || missing="$text"; done
    [[ -z "$missing" ]] && return 0
    sleep 0.5
  done
  fail "'$missing' not read in: $read"
}

click 40 107 # the first row of the results
if have_ocr; then
  expect_read "560 90 480 240" "a-report.qbox" "Content file" "report.pdf" "18 bytes" "Open content file" \
              "Tabulet" "Quarterly"
  echo "the pane shows the container"
fi

click 627 206 # "Open content file"
for _ in $(seq 50); do [[ -s "$work/opened" ]] && break; sleep 0.1; done
[[ -s "$work/opened" ]] || fail "xdg-open was not called"
opened="$(cat "$work/opened")"
dir="$(dirname "$opened")"
[[ "$(dirname "$dir")" == "$work/tmp" && "$(basename "$dir")" =~ ^quirebox-query-$pid-[A-Za-z0-9]{6}$ ]] \
  || fail "opened $opened"
[[ "$(basename "$opened")" == report.pdf && "$(cat "$opened")" == "%PDF-1.7 quarterly" ]] \
  || fail "the opened file is not the content file"
[[ "$(stat -c %a "$dir")" == 700 ]] || fail "mode $(stat -c %a "$dir") of $dir"
echo "opened $opened"

# An opener that stays: the window goes on, and the opener is collected once it ends.
opener "echo \$\$ > '$work/stays'; exec sleep 60"
click 627 206
for _ in $(seq 50); do [[ -s "$work/stays" ]] && break; sleep 0.1; done
[[ -s "$work/stays" ]] || fail "the second open did not reach xdg-open"
stays="$(cat "$work/stays")"
kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$log")"
kill "$stays"
sleep 0.5
# shellcheck disable=SC2009 # pgrep cannot match on the process state
! ps -o stat= --ppid "$pid" | grep -q Z || fail "a finished opener was left as a zombie"
echo "a long-running opener was collected"

opener "exit 3"
click 627 206
if have_ocr; then
  expect_read "0 600 560 80" "Nothing opened it: xdg-open exited with status 3"
  echo "the failure shows in the bottom panel"
fi
[[ "$(ls "$work/tmp")" == "$(basename "$dir")" ]] || fail "more than one directory: $(ls "$work/tmp")"

close_and_expect_clean_exit "$win" "$pid" "$log"
[[ -z "$(ls -A "$work/tmp")" ]] || fail "left behind: $(ls -A "$work/tmp")"
echo "closed, exit status 0, the directory is gone"
