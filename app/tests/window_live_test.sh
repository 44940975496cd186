#!/usr/bin/env bash
# The real program keeps its results true: a container copied into its folder while the window
# shows a run appears in the table and the status line counts it and says when it came, without
# pressing Run; then the window sits idle for 10 s watching the folder and uses next to no CPU.
set -euo pipefail
bin="$1"
examples="$2"
# shellcheck source=testing/xvfb_session.sh
source "${QQ_XVFB_SESSION:?the shared session testing/xvfb_session.sh, set by CTest}"

start_program_on_copy "$bin" "$examples"
geometry "$win"
colours="$(screenshot_drawn "$win" "$work/shot.png")"
(( colours >= 16 )) || fail "the window looks blank ($colours colours)"

have_ocr=""
command -v tesseract >/dev/null && have_ocr=1
if [[ -n "$have_ocr" ]]; then
  read="$(ocr_until_read "$win" eng "8 rows" "live")" || fail "texts missing in: $read"
  echo "OCR read the run's status: 8 rows, live"
fi

# Copied in under a name of its own, written in place as cp writes, while the window runs.
cp "$examples/annual-report-2025.qbox" "$folder/zz-copied-in.qbox"
if [[ -n "$have_ocr" ]]; then
  read="$(ocr_until_read "$win" eng "9 rows" "zz-copied-in.qbox" "live, updated")" ||
    fail "the copied container is not shown: $read"
  echo "OCR read the copied container's row and: 9 rows, live, updated"
fi
kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$log")"

# Idle with the watch on: the marks have faded after 3 s, then nothing wakes the window.
sleep 4
before="$(cpu_ticks "$pid")"; sleep 10; after="$(cpu_ticks "$pid")"
echo "CPU while idle and watching for 10 s: $((after - before)) ticks"
(( after - before <= 30 )) || fail "busy while idle: $((after - before)) ticks in 10 s"

rm "$folder/zz-copied-in.qbox"
if [[ -n "$have_ocr" ]]; then
  read="$(ocr_until_read "$win" eng "8 rows")" || fail "the removed row stays: $read"
  ! grep -qF "zz-copied-in" <<<"$read" || fail "the removed container is still shown: $read"
  echo "OCR read 8 rows again after the removal"
fi

close_and_expect_clean_exit "$win" "$pid" "$log"
echo "closed, exit status 0"
