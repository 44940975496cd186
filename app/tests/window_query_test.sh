#!/usr/bin/env bash
# The real program on a folder of containers: a query typed into the query field with real key
# events and submitted with Enter fills the results table; the window stays alive and is
# closed cleanly. Where tesseract is installed the screenshot must show the matching rows and
# not the others.
set -euo pipefail
bin="$1"
examples="$2"
# shellcheck source=testing/xvfb_session.sh
source "${QQ_XVFB_SESSION:?the shared session testing/xvfb_session.sh, set by CTest}"

start_program_on_copy "$bin" "$examples"
sleep 1

# Into the query field, replace its text, submit.
type_query "select title, pages where pages > 10"
xdotool key Return
sleep 0.5

kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$log")"
geometry "$win"
colours="$(screenshot_drawn "$win" "$work/shot.png")"
(( colours >= 16 )) || fail "the window looks blank ($colours colours)"
echo "window drawn, $colours colours"

if command -v tesseract >/dev/null; then
  read="$(ocr_until_read "$win" eng "Annual report 2025" "Lease contract" \
    "2 rows")" || fail "texts missing in: $read"
  ! grep -qF "Planning meeting" <<<"$read" || fail "'Planning meeting' should not match: $read"
  echo "OCR read the two matching rows and the status line"
fi

close_and_expect_clean_exit "$win" "$pid" "$log"
echo "closed, exit status 0"
