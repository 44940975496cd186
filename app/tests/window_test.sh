#!/usr/bin/env bash
# The real program in a real window: Xvfb with openbox on a free display. For English and for
# GLOSSA_LANG=de: the window with class "quirebox-query" appears at 1040 x 680 with the title
# "Quirebox Query", is drawn (not blank), cannot be made smaller than 680 x 420, takes no CPU
# while idle, and closing it politely ends the process with status 0. Where tesseract is
# installed, the screenshot is read and must show the texts in the language asked for. Without
# a display, or on an X server without OpenGL, the program fails and says why.
set -euo pipefail
bin="$1"
# shellcheck source=testing/xvfb_session.sh
source "${QQ_XVFB_SESSION:?the shared session testing/xvfb_session.sh, set by CTest}"

check_language() {
  local lang="$1"; shift
  local log="$work/program-$lang.log"
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C GLOSSA_LANG="$lang" "$bin" >"$log" 2>&1 &
  local pid=$!
  pids+=("$pid")

  local win
  win="$(find_window "$pid")" || fail "[$lang] no window with class quirebox-query: $(cat "$log")"
  sleep 1

  local name; name="$(xdotool getwindowname "$win")"
  [[ "$name" == "Quirebox Query" ]] || fail "[$lang] title is '$name'"

  geometry "$win"
  echo "[$lang] window $win at ${X},${Y} size ${WIDTH}x${HEIGHT}"
  [[ "$WIDTH" == 1040 && "$HEIGHT" == 680 ]] || fail "[$lang] initial size ${WIDTH}x${HEIGHT}"

  local colours; colours="$(screenshot_drawn "$win" "$work/shot-$lang.png")"
  echo "[$lang] distinct colours in the window: $colours"
  (( colours >= 16 )) || fail "[$lang] the window looks blank ($colours colours)"

  if command -v tesseract >/dev/null; then
    # Labels read best enlarged in gray, button labels on the negated image.
    local ocr_lang=eng; [[ "$lang" == de ]] && ocr_lang=deu
    local read
    # The first text is the folder field's hint: a field across the folder row, which
    # tesseract reads only on the row by itself.
    local hint="$1"; shift
    read="$(HEIGHT=34 ocr_until_read "$win" "$ocr_lang" "$hint")" ||
      fail "[$lang] '$hint' missing in the folder row: $read"
    read="$(ocr_until_read "$win" "$ocr_lang" "$@")" || fail "[$lang] texts missing in: $read"
    echo "[$lang] OCR read all $(( $# + 1 )) texts"
  fi

  # Idle: no input, no repaint requests, so no frames and no CPU.
  local before after
  before="$(cpu_ticks "$pid")"; sleep 3; after="$(cpu_ticks "$pid")"
  echo "[$lang] CPU while idle for 3 s: $((after - before)) ticks"
  (( after - before <= 15 )) || fail "[$lang] busy while idle: $((after - before)) ticks in 3 s"

  xdotool windowsize "$win" 300 200
  for _ in $(seq 20); do
    sleep 0.25
    geometry "$win"
    (( WIDTH != 1040 || HEIGHT != 680 )) && break
  done
  echo "[$lang] after asking for 300x200: ${WIDTH}x${HEIGHT}"
  (( WIDTH >= 680 && HEIGHT >= 420 )) || fail "[$lang] shrank below the minimum: ${WIDTH}x${HEIGHT}"

  close_and_expect_clean_exit "$win" "$pid" "$log"
  echo "[$lang] closed, exit status 0"
}

check_language en "No folder chosen." "Select a row." "Choose a folder, then run a query." \
  "No query has been run."
check_language de "Kein Ordner gewählt." "Eine Zeile auswählen." \
  "Einen Ordner wählen, dann eine Abfrage ausführen." "Es wurde noch keine Abfrage ausgeführt."

# Without a display the program says why on standard error and fails.
status=0
err="$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$bin" 2>&1 >/dev/null)" || status=$?
(( status != 0 )) || fail "no display, yet exit status 0"
[[ -n "$err" ]] || fail "no display, yet nothing on standard error"
echo "no display: status $status, '$err'"

# Without OpenGL (an X server without GLX) likewise.
start_xvfb_on_free_display "$work/display-noglx" -extension GLX -screen 0 1024x768x24 \
  -nolisten tcp >"$work/xvfb-noglx.log" 2>&1 ||
  fail "Xvfb without GLX did not start: $(cat "$work/xvfb-noglx.log")"
status=0
err="$(DISPLAY=":$(head -n1 "$work/display-noglx")" timeout 60 "$bin" 2>&1 >/dev/null)" || status=$?
(( status != 0 && status != 124 )) || fail "no GLX, yet exit status $status"
[[ -n "$err" ]] || fail "no GLX, yet nothing on standard error"
echo "no GLX: status $status, '$err'"
