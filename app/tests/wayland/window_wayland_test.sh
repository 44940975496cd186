#!/usr/bin/env bash
# The real program under a headless Wayland compositor (sway), without X: it opens its window
# natively with the app id "quirebox-query" and its title, draws the first rows and the status
# line of the start folder (read by OCR from a grim screenshot), takes a click and a typed query
# with Enter, and ends with status 0 when the compositor closes the window.
#
# sway refuses to run as root: as root, the compositor and the program run as the user
# quirebox-test (made here if missing) with a private XDG_RUNTIME_DIR that it owns.
set -euo pipefail
bin="$1"
input_tool="$2"
examples="$3"
export OMP_THREAD_LIMIT=1 # tesseract stays on one thread: window tests run side by side
fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(mktemp -d /tmp/qq-wayland-XXXXXX)"
pids=()
cleanup() {
  for (( i=${#pids[@]}-1; i>=0; i-- )); do kill "${pids[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [[ -n "${KEEP:-}" ]] || rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

as_user=()
user="$(id -un)"
if [[ $(id -u) -eq 0 ]]; then
  user=quirebox-test
  id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"
  as_user=(runuser -u "$user" --)
fi
# The user must reach the program and the folder wherever the build lives.
cp "$bin" "$work/quirebox-query"
cp "$input_tool" "$work/virtual-input"
cp -r "$examples" "$work/boxes"
chmod -R a+rX "$work"
mkdir -m 700 "$work/run"
[[ ${#as_user[@]} -eq 0 ]] || chown "$user" "$work/run"

printf 'output HEADLESS-1 resolution 1400x900\n' >"$work/sway.config"
session=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$work/run")
"${as_user[@]}" "${session[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
  WLR_RENDERER=pixman sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do
  [[ -S "$work/run/wayland-1" ]] && compgen -G "$work/run/sway-ipc.*.sock" >/dev/null && break
  sleep 0.05
done
[[ -S "$work/run/wayland-1" ]] || fail "sway did not start: $(cat "$work/sway.log")"
swaysock="$(compgen -G "$work/run/sway-ipc.*.sock" | head -n1)"
sway_pid="$(basename "$swaysock" .sock)"; sway_pid="${sway_pid##*.}"
pids+=("$sway_pid")
client=("${as_user[@]}" "${session[@]}" WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$swaysock")

# The pointer and keyboard exist before the program starts, so it binds them while it starts:
# devices that appear later reach a busy program late, and input sent before it has bound them
# is lost. The steps go to virtual-input's standard input once the window is up.
coproc INPUT { "${client[@]}" "$work/virtual-input" 1400 900 - 2>"$work/input.log"; }
# shellcheck disable=SC2153 # INPUT_PID is set by coproc
input_pid=$INPUT_PID
pids+=("$input_pid")
ready=""
read -r -t 60 ready <&"${INPUT[0]}" || true
[[ "$ready" == ready ]] || fail "virtual-input did not start: $(cat "$work/input.log")"

"${client[@]}" SDL_VIDEODRIVER=wayland LANG=C "$work/quirebox-query" "$work/boxes" \
  >"$work/program.log" 2>&1 &
program=$!
pids+=("$program")

# The program's window in sway's tree: "APP_ID<TAB>TITLE<TAB>X<TAB>Y<TAB>PID".
window_info() {
  "${client[@]}" swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("pid") and node.get("type") == "con":
        rect = node["rect"]
        print(node.get("app_id"), node.get("name"), rect["x"], rect["y"], node["pid"], sep="\t")
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}
info=""
for _ in $(seq 600); do
  info="$(window_info)"
  [[ -n "$info" ]] && break
  kill -0 "$program" 2>/dev/null || fail "the program ended: $(cat "$work/program.log")"
  sleep 0.05
done
[[ -n "$info" ]] || fail "no window in sway's tree: $(cat "$work/program.log")"
IFS=$'\t' read -r app_id title win_x win_y app_pid <<<"$info"
pids+=("$app_pid")
[[ "$app_id" == quirebox-query ]] || fail "app id is '$app_id'"
[[ "$title" == "Quirebox Query" ]] || fail "title is '$title'"
echo "window: app id $app_id, title '$title'"

# Reads the whole output (the window fills it) until every text given is seen; prints what
# was read last.
ocr_until_read() {
  local read="" text missing
  for _ in $(seq 40); do
    "${client[@]}" grim "$work/run/shot.png"
    convert "$work/run/shot.png" -colorspace gray -resize 300% "$work/ocr.png"
    read="$(tesseract "$work/ocr.png" - -l eng 2>/dev/null || true)"
    missing=0
    for text in "$@"; do grep -qF "$text" <<<"$read" || missing=1; done
    ((missing)) || { echo "$read"; return 0; }
    sleep 0.3
  done
  echo "$read"
  return 1
}

read="$(ocr_until_read "Annual report 2025" "Lease contract" "Planning meeting" "8 rows")" ||
  fail "first rows or status line missing in: $read"
echo "OCR read the first rows and the status line of select *"

# Where the window's content lies is read again now that it has drawn: when the tree is read
# right after the window appears, sway may not have placed it yet (its title bar not counted).
IFS=$'\t' read -r app_id title win_x win_y app_pid <<<"$(window_info)"
echo "window content at $win_x,$win_y"

# Into the query field (below the folder row), select all, replace, submit.
printf '%s\n' "click:$((win_x + 500)),$((win_y + 55))" key:ctrl+a key:BackSpace \
  "type:select title, pages where pages > 10" key:Return >&"${INPUT[1]}"
input_fd=${INPUT[1]}
exec {input_fd}>&-
wait "$input_pid" || fail "virtual-input: $(cat "$work/input.log")"
read="$(ocr_until_read "Annual report 2025" "Lease contract" "2 rows")" ||
  fail "the typed query's rows missing in: $read"
! grep -qF "Planning meeting" <<<"$read" || fail "'Planning meeting' should not match: $read"
echo "OCR read the two rows of the typed query"

"${client[@]}" swaymsg '[app_id="quirebox-query"] kill' >/dev/null
for _ in $(seq 200); do kill -0 "$program" 2>/dev/null || break; sleep 0.05; done
kill -0 "$program" 2>/dev/null && fail "the program did not end when its window was closed"
status=0
wait "$program" || status=$?
((status == 0)) || fail "exit status $status: $(cat "$work/program.log")"
echo "closed by the compositor, exit status 0"
