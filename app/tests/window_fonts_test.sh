#!/usr/bin/env bash
# The real program's text in scripts beyond Latin and its size on a doubled-DPI screen.
#   window_fonts_test.sh BIN scripts  a title with European symbols, a Chinese file name and a
#                                     Hebrew title are read back by OCR (boxes would not read),
#                                     and Ctrl+Plus makes the text larger
#   window_fonts_test.sh BIN double   under Xvfb -dpi 192 with Xft.dpi 192 the window opens at
#                                     twice its size in pixels, and its contents shrink when
#                                     Xft.dpi becomes 96 while it runs
#   window_fonts_test.sh BIN small    Xft.dpi 192 on a 1600x1000 screen, smaller than twice
#                                     the first size: the window opens inside the screen
set -euo pipefail
bin="$1"
mode="$2"
if [[ "$mode" == double ]]; then
  export XVFB_DPI=192 XVFB_SCREEN=2600x1800x24
elif [[ "$mode" == small ]]; then
  export XVFB_DPI=192 XVFB_SCREEN=1600x1000x24
fi
# shellcheck source=testing/xvfb_session.sh
source "${QQ_XVFB_SESSION:?the shared session testing/xvfb_session.sh, set by CTest}"

folder="$work/containers"
mkdir -p "$folder"
python3 - "$folder" <<'PY'
import sys, zipfile
def container(name, title):
    with zipfile.ZipFile(f"{sys.argv[1]}/{name}", "w") as z:
        z.writestr("quirebox.tabulet.toml",
                   f'quirebox_version = "1.1"\ntitle = "{title}"\n\n[content]\nfile = "c.pdf"\n')
        z.writestr("c.pdf", "%PDF-1.7")
container("Grüße 日本.qbox", "Rechnung 12 € – Müller ™ → ½ ✓")
container("hebrew.qbox", "שלום עולם")
PY

if [[ "$mode" == double || "$mode" == small ]]; then
  # openbox holds a connection, so the server keeps the root window's resources.
  printf 'Xft.dpi:\t192\n' | xrdb -nocpp -merge
fi

log="$work/program.log"
env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u DBUS_SESSION_BUS_ADDRESS LANG=C \
  "$bin" "$folder" >"$log" 2>&1 &
pid=$!
pids+=("$pid")
win="$(find_window "$pid")" || fail "no window: $(cat "$log")"
geometry "$win"

# The share of lit pixels in the window's top-left corner ("Open folder…" and the start of the
# query row), which grows with the size of text and widgets.
lit() {
  geometry "$win"
  import -window root "$work/corner.png"
  convert "$work/corner.png" -crop "300x90+${X}+${Y}" +repage -colorspace gray -threshold 20% \
    -format '%[fx:round(mean*100000)]' info:
}

if [[ "$mode" == double ]]; then
  [[ "$WIDTH" == 2080 && "$HEIGHT" == 1360 ]] || fail "window is ${WIDTH}x${HEIGHT}, not 2080x1360"
  echo "opens at twice the size: ${WIDTH}x${HEIGHT}"
  sleep 1
  before="$(lit)"
  printf 'Xft.dpi:\t96\n' | xrdb -nocpp -merge
  sleep 1
  after="$(lit)"
  echo "lit share of the corner: ${before} at Xft.dpi 192, ${after} after it became 96"
  (( after * 10 < before * 8 )) || fail "the window did not follow Xft.dpi down to 96"
  close_and_expect_clean_exit "$win" "$pid" "$log"
  exit 0
fi

if [[ "$mode" == small ]]; then
  echo "window at ${X},${Y} size ${WIDTH}x${HEIGHT} on a 1600x1000 screen"
  (( WIDTH <= 1600 && HEIGHT <= 1000 )) || fail "the window is ${WIDTH}x${HEIGHT}, off the screen"
  (( X + WIDTH <= 1600 && Y + HEIGHT <= 1000 )) || fail "the window reaches off the screen"
  (( WIDTH >= 1360 && HEIGHT >= 840 )) || fail "the window is smaller than it needs: ${WIDTH}x${HEIGHT}"
  close_and_expect_clean_exit "$win" "$pid" "$log"
  exit 0
fi

# The results table: the rows start below the header, left of the detail pane.
results() { X=$((X + 4)) Y=$((Y + 98)) WIDTH=556 HEIGHT=44; }
read_results() {
  local lang="$1" text missing read
  shift
  for _ in $(seq 10); do
    geometry "$win"
    results
    import -window root "$work/shot.png"
    read="$(ocr_window "$work/shot.png" "$lang")"
    missing=""
    for text in "$@"; do grep -qF -- "$text" <<<"$read" || missing+="'$text' "; done
    [[ -z "$missing" ]] && { echo "read in $lang: $read"; return 0; }
    sleep 1
  done
  fail "not read in $lang: $missing in: $read"
}
# Hebrew is laid out right to left, so it reads back as written (window_bidi_test.sh checks
# the reading order of whole titles).
read_hebrew() {
  local read
  for _ in $(seq 10); do
    geometry "$win"
    results
    import -window root "$work/shot.png"
    read="$(ocr_window "$work/shot.png" heb)"
    if grep -qF "שלום" <<<"$read"; then
      echo "read in heb: $read"
      return 0
    fi
    sleep 1
  done
  fail "the Hebrew title was not read: $read"
}

read_results chi_sim+eng "日本" "qbox"
read_results deu "Müller" "Rechnung 12" "€"
read_hebrew

# Ctrl+Plus: the text and the widgets grow.
before="$(lit)"
xdotool key --window "$win" ctrl+plus ctrl+plus ctrl+plus
sleep 1
after="$(lit)"
echo "lit share of the corner: ${before} at 100 %, ${after} at 150 % (per 100000)"
(( after * 10 > before * 12 )) || fail "Ctrl+Plus did not make the window's contents larger"

close_and_expect_clean_exit "$win" "$pid" "$log"
