#!/usr/bin/env bash
# The real program against the desktop portal that GNOME desktops run: xdg-desktop-portal with
# its GTK backend on a private session bus, under Xvfb with openbox, the colour scheme set with
# gsettings. The window starts dark, turns light and dark again as the setting changes; "Open
# folder…" shows the GTK dialog "Choose a folder", a folder typed into its location entry is
# scanned; the dialog cancelled with Escape changes nothing.
# Exits 77 (skipped) where the portal or the session tools are not installed.
set -euo pipefail
bin="$1"

if [[ -z "${QQ_REAL_PORTAL_SESSION:-}" ]]; then
  for tool in /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gtk; do
    [[ -x "$tool" ]] || { echo "skipped: $tool is not installed"; exit 77; }
  done
  for tool in dbus-run-session gsettings gdbus Xvfb openbox xdotool tesseract; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
  # The bus and the services it starts (dconf among them) must see the same private homes
  # as the test, so they are set before the bus exists.
  home="$(mktemp -d /tmp/qq-real-portal-XXXXXX)"
  mkdir -m 700 "$home/run"
  status=0
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u DBUS_SESSION_BUS_ADDRESS LANG=C \
      QQ_REAL_PORTAL_SESSION=1 XDG_CURRENT_DESKTOP=GNOME HOME="$home" \
      XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
      XDG_RUNTIME_DIR="$home/run" NO_AT_BRIDGE=1 \
      dbus-run-session -- "$0" "$@" || status=$?
  # The document portal that the bus started mounts its file system on $home/run/doc and may
  # outlive the bus for a moment: the mount is taken down, and the folder removed once it is.
  if [[ -z "${KEEP:-}" ]]; then
    if mountpoint -q "$home/run/doc" 2>/dev/null; then
      fusermount3 -u -z "$home/run/doc" 2>/dev/null || umount -l "$home/run/doc" 2>/dev/null || true
    fi
    for _ in $(seq 50); do rm -rf "$home" 2>/dev/null && break; sleep 0.1; done
    [[ ! -e "$home" ]] || echo "note: could not remove $home" >&2
  fi
  exit "$status"
fi

# shellcheck source=testing/xvfb_session.sh
source "${QQ_XVFB_SESSION:?the shared session testing/xvfb_session.sh, set by CTest}"

# Waits up to 20 s for a name on the session bus.
wait_for_name() {
  for _ in $(seq 200); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true && return 0
    sleep 0.1
  done
  return 1
}

gsettings set org.gnome.desktop.interface color-scheme prefer-dark
/usr/libexec/xdg-desktop-portal-gtk >"$work/portal-gtk.log" 2>&1 &
pids+=($!)
wait_for_name org.freedesktop.impl.portal.desktop.gtk ||
  fail "the GTK portal backend did not start: $(cat "$work/portal-gtk.log")"
/usr/libexec/xdg-desktop-portal -r >"$work/portal.log" 2>&1 &
pids+=($!)
wait_for_name org.freedesktop.portal.Desktop ||
  fail "xdg-desktop-portal did not start: $(cat "$work/portal.log")"
scheme() {
  gdbus call --session --dest org.freedesktop.portal.Desktop \
    --object-path /org/freedesktop/portal/desktop --method org.freedesktop.portal.Settings.Read \
    org.freedesktop.appearance color-scheme
}
[[ "$(scheme)" == *"uint32 1"* ]] || fail "the settings portal does not say dark: $(scheme)"

# Two folders: the one the program starts in and the one chosen in the dialog.
container() {
  python3 - "$1" "$2" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("quirebox.tabulet.toml",
               'quirebox_version = "1.1"\ntitle = "%s"\n\n[content]\nfile = "a.txt"\n' % sys.argv[2])
    z.writestr("a.txt", "text")
PY
}
mkdir -p "$work/first" "$work/chosen"
container "$work/first/alpha.qbox" "Alpha"
container "$work/chosen/bravo.qbox" "Bravo"
container "$work/chosen/charlie.qbox" "Charlie"

log="$work/program.log"
"$bin" "$work/first" >"$log" 2>&1 &
pid=$!
pids+=("$pid")
win="$(find_window "$pid")" || fail "no window: $(cat "$log")"
geometry "$win"
screenshot_drawn "$win" "$work/first.png" >/dev/null

# Mean brightness (0..1) of the program's window.
brightness() {
  geometry "$win"
  import -window root "$work/shot.png"
  convert "$work/shot.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -colorspace gray \
    -format '%[fx:mean]' info:
}
# Waits up to 10 s for the window to be dark (below 0.3) or light (above 0.6).
wait_for_theme() {
  local now=""
  for _ in $(seq 50); do
    now="$(brightness)"
    [[ "$1" == dark ]] && awk -v a="$now" 'BEGIN {exit !(a < 0.3)}' && { echo "$now"; return 0; }
    [[ "$1" == light ]] && awk -v a="$now" 'BEGIN {exit !(a > 0.6)}' && { echo "$now"; return 0; }
    sleep 0.2
  done
  fail "the window did not turn $1 (brightness $now)"
}
echo "starts dark: $(wait_for_theme dark)"
gsettings set org.gnome.desktop.interface color-scheme prefer-light
echo "turns light: $(wait_for_theme light)"
gsettings set org.gnome.desktop.interface color-scheme prefer-dark
echo "turns dark again: $(wait_for_theme dark)"

# Reads the window until every text given is there.
expect_read() {
  geometry "$win"
  ocr_until_read "$win" eng "$@" >/dev/null || fail "not read: $*"
}
expect_read "alpha.qbox" "1 row"

dialog_window() {
  for _ in $(seq 100); do
    local d; d="$(xdotool search --onlyvisible --name '^Choose a folder$' 2>/dev/null | head -n1 || true)"
    [[ -n "$d" ]] && { echo "$d"; return 0; }
    sleep 0.2
  done
  return 1
}
open_folder() {
  xdotool mousemove --window "$win" 55 17 mousedown 1
  sleep 0.1
  xdotool mouseup 1
  dialog_window || fail "no dialog titled 'Choose a folder': $(cat "$work/portal-gtk.log")"
}
dialog_gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Choose a folder$' >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the dialog is still open"
}

dialog="$(open_folder)"
# The program names its window as the dialog's parent, so the dialog belongs to it.
transient="$(xprop -id "$dialog" WM_TRANSIENT_FOR 2>/dev/null || true)"
[[ "$transient" == *"$(printf '0x%x' "$win")"* ]] ||
  fail "the dialog is not transient for the program's window: $transient"
echo "the GTK dialog is open, transient for the program's window"
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
sleep 0.5
# The location entry: its first "/" opens it in path mode (and may swallow the next keys while
# it does), so the rest of the path is typed once it has settled.
xdotool key --window "$dialog" ctrl+l
sleep 0.5
xdotool type "/"
sleep 1
xdotool type --delay 30 "${work#/}/chosen/"
sleep 1
xdotool key Return
dialog_gone
expect_read "bravo.qbox" "charlie.qbox" "2 rows" "/chosen"
echo "the chosen folder is scanned"

dialog="$(open_folder)"
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
sleep 0.5
xdotool key Escape
dialog_gone
sleep 1
expect_read "bravo.qbox" "2 rows" "/chosen"
echo "a cancelled dialog changes nothing"

close_and_expect_clean_exit "$win" "$pid" "$log"
