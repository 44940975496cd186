#!/usr/bin/env bash
# The real program from the keyboard alone, with no folder chooser installed: started without a
# folder, Tab reaches the folder field, a typed path and Enter set the folder and run the query,
# Ctrl+L goes to the query field, Down into the results with the first row selected, and Enter
# opens that row's content file (with a fake xdg-open first on PATH). No mouse event is sent.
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
               'quirebox_version = "1.1"\ntitle = "Quarterly"\n\n[content]\nfile = "report.pdf"\n')
    z.writestr("report.pdf", "%PDF-1.7 quarterly")
PY
# Nothing but the fake opener and what it needs: no zenity, no kdialog, no session bus.
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
cat "\$1" > '$work/opened'
EOF
chmod +x "$work/bin/xdg-open"
for tool in sh cat; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done

log="$work/program.log"
env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u DBUS_SESSION_BUS_ADDRESS LANG=C TMPDIR="$work/tmp" \
  PATH="$work/bin" "$bin" >"$log" 2>&1 &
pid=$!
pids+=("$pid")
win="$(find_window "$pid")" || fail "no window: $(cat "$log")"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 1

# Real key events through XTEST into the focused window.
xdotool key Tab
sleep 0.3
xdotool type --delay 120 "$folder"
xdotool key Return
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$log")"
xdotool key ctrl+l
sleep 0.3
xdotool key Down
sleep 1
xdotool key Return
for _ in $(seq 50); do [[ -s "$work/opened" ]] && break; sleep 0.1; done
[[ -s "$work/opened" ]] || fail "the content file was not opened: $(cat "$log")"
[[ "$(cat "$work/opened")" == "%PDF-1.7 quarterly" ]] || fail "opened: $(cat "$work/opened")"
echo "the keys alone set the folder, selected the row and opened its content file"

close_and_expect_clean_exit "$win" "$pid" "$log"
echo "closed, exit status 0"
