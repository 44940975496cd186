#!/usr/bin/env bash
# The real program on the examples: after the first run has read the folder, a prefix of a key
# typed after `where` and Tab open the completion list under the field, which shows the folder's
# key paths with their kinds (read back by OCR); Escape closes it and leaves the text as typed.
set -euo pipefail
bin="$1"
examples="$2"
# shellcheck source=testing/xvfb_session.sh
source "${QQ_XVFB_SESSION:?the shared session testing/xvfb_session.sh, set by CTest}"
command -v tesseract >/dev/null || fail "tesseract is needed to read the list"

start_program_on_copy "$bin" "$examples"
sleep 1

type_query "select title where cont"
xdotool key Tab
sleep 0.5

kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$log")"
geometry "$win"
read="$(ocr_until_read "$win" eng "content.file" "content.type" "string")" \
  || fail "the list was not read: $read"
echo "OCR read the completion list: $(grep -o 'content\.[a-z]*[^|]*' <<<"$read" | head -3 | tr '\n' ';')"

# Escape closes the list; the typed text stays.
xdotool key Escape
sleep 0.5
read="$(ocr_until_read "$win" eng "where cont")" || fail "the typed text is gone: $read"
! grep -qF "content.type" <<<"$read" || fail "the list is still open: $read"
echo "Escape closed the list and kept the text"

close_and_expect_clean_exit "$win" "$pid" "$log"
echo "closed, exit status 0"
