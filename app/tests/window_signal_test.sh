#!/usr/bin/env bash
# The real program with a content file open ends on SIGHUP and on SIGQUIT as on a closed window:
# status 0 and its private folder gone. At start it removes the folder a killed run of its own
# left in TMPDIR, and leaves the folders of a run still alive, of other programs and of other
# names alone.
set -euo pipefail
bin="$1"
# shellcheck source=testing/xvfb_session.sh
source "${QQ_XVFB_SESSION:?the shared session testing/xvfb_session.sh, set by CTest}"

folder="$work/containers"
mkdir -p "$folder" "$work/tmp" "$work/bin"
python3 - "$folder/a-report.qbox" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("quirebox.tabulet.toml",
               'quirebox_version = "1.1"\ntitle = "Quarterly"\n\n[content]\nfile = "report.pdf"\n',
               compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("report.pdf", "%PDF-1.7 quarterly", compress_type=zipfile.ZIP_STORED)
PY
# shellcheck disable=SC2016 # "$1" is the fake opener's own argument
printf '#!/bin/sh\nprintf "%%s\\n" "$1" > "%s"\n' "$work/opened" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

# A killed run's folder (its process has ended), a living one's, and two that are not the
# program's at all.
sh -c 'exit 0' &
dead=$!
wait "$dead"
sleep 60 &
alive=$!
pids+=("$alive")
mkdir -m 700 "$work/tmp/quirebox-query-$dead-aB3xY9" "$work/tmp/quirebox-query-$alive-cD4eF5" \
  "$work/tmp/quirebox-query-gH6iJ7" "$work/tmp/other-$dead-kL8mN9"
echo copy >"$work/tmp/quirebox-query-$dead-aB3xY9/report.pdf"
chmod 400 "$work/tmp/quirebox-query-$dead-aB3xY9/report.pdf"
kept="$(printf '%s\n' "quirebox-query-$alive-cD4eF5" "quirebox-query-gH6iJ7" "other-$dead-kL8mN9" | sort)"

click() {
  xdotool mousemove --window "$win" "$1" "$2" mousedown 1
  sleep 0.1
  xdotool mouseup 1
  sleep 0.2
  xdotool mousemove --window "$win" 700 400
  sleep 0.5
}

for signal in HUP QUIT; do
  rm -f "$work/opened"
  log="$work/program-$signal.log"
  # A background job of a script starts with SIGINT and SIGQUIT ignored, which the program
  # honours; this one gets the default action back, as from a terminal.
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u DBUS_SESSION_BUS_ADDRESS --default-signal \
    LANG=C TMPDIR="$work/tmp" PATH="$work/bin:$PATH" "$bin" "$folder" >"$log" 2>&1 &
  pid=$!
  pids+=("$pid")
  win="$(find_window "$pid")" || fail "no window: $(cat "$log")"
  sleep 1
  [[ "$(ls "$work/tmp")" == "$kept" ]] ||
    fail "at start, expected only the living run's and the others' folders: $(ls "$work/tmp")"

  click 40 107   # the first row of the results
  click 627 206  # "Open content file"
  for _ in $(seq 50); do [[ -s "$work/opened" ]] && break; sleep 0.1; done
  [[ -s "$work/opened" ]] || fail "xdg-open was not called: $(cat "$log")"
  dir="$(dirname "$(cat "$work/opened")")"
  [[ "$(basename "$dir")" == "quirebox-query-$pid-"* && -d "$dir" ]] || fail "opened in $dir"

  kill -"$signal" "$pid"
  status=0
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "still running 10 s after SIG$signal"
  wait "$pid" || status=$?
  (( status == 0 )) || fail "SIG$signal: exit status $status: $(cat "$log")"
  [[ ! -e "$dir" ]] || fail "SIG$signal left $dir"
  [[ "$(ls "$work/tmp")" == "$kept" ]] || fail "after SIG$signal: $(ls "$work/tmp")"
  echo "SIG$signal: exit status 0, $(basename "$dir") removed, the stale folder gone at start"
done
