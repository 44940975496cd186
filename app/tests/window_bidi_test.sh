#!/usr/bin/env bash
# The real program's right-to-left text: Hebrew and Arabic titles and a name of Hebrew and
# digits (and a title of both) in the results table, and a Hebrew and an Arabic title in the
# detail pane, are read
# back by OCR in reading order (tesseract reads a right-to-left line into its logical order, so
# text drawn in logical order from left to right would come out reversed).
#   window_bidi_test.sh BIN
# With QQ_SHOT_DIR set, the screenshots read are kept there (bidi-table.png, bidi-pane-*.png).
# Exits 77 (skipped) when tesseract's Hebrew or Arabic data is not installed.
set -euo pipefail
bin="$1"
# shellcheck source=testing/xvfb_session.sh
source "${QQ_XVFB_SESSION:?the shared session testing/xvfb_session.sh, set by CTest}"

langs="$(tesseract --list-langs 2>/dev/null || true)"
for lang in heb ara; do
  grep -qx "$lang" <<<"$langs" || { echo "SKIP: no tesseract data for $lang"; exit 77; }
done
export OMP_THREAD_LIMIT=1

folder="$work/containers"
mkdir -p "$folder"
python3 - "$folder" <<'PY'
import sys, zipfile
def container(name, title):
    with zipfile.ZipFile(f"{sys.argv[1]}/{name}", "w") as z:
        z.writestr("quirebox.tabulet.toml",
                   f'quirebox_version = "1.1"\ntitle = "{title}"\n\n[content]\nfile = "c.pdf"\n')
        z.writestr("c.pdf", "%PDF-1.7")
container("a-hebrew.qbox", "שלום עולם")
container("b-arabic.qbox", "مرحبا بالعالم")
container("דוח 2024.qbox", "פרק 12 סוף")
PY

log="$work/program.log"
env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u DBUS_SESSION_BUS_ADDRESS LANG=C \
  "$bin" "$folder" >"$log" 2>&1 &
pid=$!
pids+=("$pid")
win="$(find_window "$pid")" || fail "no window: $(cat "$log")"
sleep 1
shot_name=shot.png

click() {
  xdotool mousemove --window "$win" "$1" "$2" mousedown 1
  sleep 0.1
  xdotool mouseup 1
  sleep 0.2
  xdotool mousemove --window "$win" 700 600
  sleep 0.5
}
# Reads the window's region $2,$3 of size $4 x $5 in language $1 until every text after them
# is read, for up to 10 tries; fails with what was read otherwise.
expect_read() {
  local lang="$1" x="$2" y="$3" w="$4" h="$5" read missing text
  shift 5
  for _ in $(seq 10); do
    geometry "$win"
    import -window root "$work/shot.png"
    [[ -n "${QQ_SHOT_DIR:-}" ]] && cp "$work/shot.png" "$QQ_SHOT_DIR/$shot_name"
    X=$((X + x)) Y=$((Y + y)) WIDTH=$w HEIGHT=$h
    read="$(ocr_window "$work/shot.png" "$lang")"
    missing=""
    for text in "$@"; do grep -qF -- "$text" <<<"$read" || missing+="'$text' "; done
    if [[ -z "$missing" ]]; then
      echo "read in $lang: $(tr '\n' ' ' <<<"$read")"
      return 0
    fi
    sleep 1
  done
  fail "not read in $lang: $missing in: $read"
}

# The results table, left of the detail pane: three rows below the header.
shot_name=bidi-table.png
expect_read heb 4 98 556 70 "שלום עולם" "פרק 12 סוף" "דוח" "2024"
expect_read ara 4 98 556 70 "مرحبا"

# The detail pane of the Hebrew row, then of the Arabic one.
click 40 107
shot_name=bidi-pane-hebrew.png
expect_read heb 560 90 480 300 "שלום עולם"
click 40 128
shot_name=bidi-pane-arabic.png
expect_read ara 560 90 480 300 "مرحبا"

close_and_expect_clean_exit "$win" "$pid" "$log"
