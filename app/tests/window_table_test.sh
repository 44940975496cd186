#!/usr/bin/env bash
# The real program's results table on the examples folder, with real input: a click on the
# "pages" header sorts the rows by pages (read back by OCR: the row with the fewest pages comes
# first), and Ctrl+C on a selected row puts its tab-separated cells on the X clipboard (read
# with xclip). Needs tesseract and xclip.
set -euo pipefail
bin="$1"
examples="$2"
# shellcheck source=testing/xvfb_session.sh
source "${QQ_XVFB_SESSION:?the shared session testing/xvfb_session.sh, set by CTest}"
command -v tesseract >/dev/null || fail "tesseract is needed"
command -v xclip >/dev/null || fail "xclip is needed"

start_program_on_copy "$bin" "$examples"
sleep 1
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
geometry "$win"

# Clicks at X, Y inside the window; the last step is relative, so SDL sees the pointer move, and
# the window draws a frame with the pointer there before the button goes down, as with a hand.
click_at() {
  xdotool mousemove --window "$win" $(($1 - 2)) $(($2 - 2)) mousemove_relative 2 2
  sleep 0.3
  xdotool click 1
  sleep 0.3
}

# The centre of the lowest word $1 that tesseract finds in the window (the query field above the
# table holds the same words), in window coordinates (the OCR image is the window enlarged three
# times). Empty when not found.
word_centre() {
  import -window root "$work/words.png"
  convert "$work/words.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -colorspace gray \
    -resize 300% "$work/words-ocr.png"
  tesseract "$work/words-ocr.png" - -l eng tsv 2>/dev/null |
    awk -F'\t' -v word="$1" '$12 == word { found = sprintf("%d %d", ($7 + $9 / 2) / 3, ($8 + $10 / 2) / 3) }
      END { if (found != "") print found }'
}

click_at 500 55
xdotool key ctrl+a BackSpace
xdotool type --delay 20 "select title, pages"
xdotool key Return
ocr_until_read "$win" eng "Annual report 2025" "Lease contract" "8 rows" >/dev/null ||
  fail "the rows did not show"

header=""
for _ in $(seq 10); do
  header="$(word_centre pages)"
  [[ -n "$header" ]] && break
  sleep 0.5
done
[[ -n "$header" ]] || fail "no 'pages' header found"
read -r hx hy <<<"$header"
click_at "$hx" "$hy"
xdotool mousemove_relative 200 200 # away, so no hover changes what OCR reads
sleep 0.5

# Ascending by pages: 1, 1, 2, 5, 7.5, 12, 48, then the one whose pages are a text. Each OCR pass
# is judged alone: the row with 1 page is read above the one with 48.
sorted=""
for _ in $(seq 10); do
  import -window root "$work/sorted.png"
  for pass in plain -negate; do
    read="$(ocr_window "$work/sorted.png" eng "$pass")"
    floor_line="$(grep -m1 -n "Floor plan" <<<"$read" | cut -d: -f1)"
    annual_line="$(grep -m1 -n "Annual report" <<<"$read" | cut -d: -f1)"
    if [[ -n "$floor_line" && -n "$annual_line" ]] && (( floor_line < annual_line )); then
      sorted=yes
      break 2
    fi
  done
  sleep 0.5
done
[[ -n "$sorted" ]] || fail "not sorted by pages: $read"
echo "sorted by pages: the first row read is the one with 1 page"

row="$(word_centre Floor)"
[[ -n "$row" ]] || fail "no 'Floor' cell found"
read -r rx ry <<<"$row"
click_at $((rx + 120)) "$ry" # on the row's stripe, right of its text
xdotool key ctrl+c
sleep 0.5
copied=""
for _ in $(seq 10); do
  copied="$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)"
  [[ -n "$copied" ]] && break
  sleep 0.5
done
[[ "$copied" == $'Floor plan, second storey\t1' ]] || fail "clipboard holds '$copied'"
echo "Ctrl+C copied the selected row: $copied"

kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$log")"
close_and_expect_clean_exit "$win" "$pid" "$log"
echo "closed, exit status 0"
