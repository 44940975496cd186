#!/usr/bin/env bash
# Colours of the real window measured on screenshots, in the dark and the light scheme (the
# desktop portal with its GTK backend on a private session bus, under Xvfb with openbox): the
# selected row (chosen with the keys) stands out from the panel more than the row under the
# pointer, its text keeps 4.5:1 on it, and in the light scheme the text fields' border keeps 3:1
# against the panel. Exits 77 (skipped) where the portal or the session tools are not installed.
set -euo pipefail
bin="$1"

if [[ -z "${QQ_COLOURS_SESSION:-}" ]]; then
  for tool in /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gtk; do
    [[ -x "$tool" ]] || { echo "skipped: $tool is not installed"; exit 77; }
  done
  for tool in dbus-run-session gsettings gdbus Xvfb openbox xdotool convert; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
  home="$(mktemp -d /tmp/qq-colours-XXXXXX)"
  mkdir -m 700 "$home/run"
  status=0
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u DBUS_SESSION_BUS_ADDRESS LANG=C \
      QQ_COLOURS_SESSION=1 XDG_CURRENT_DESKTOP=GNOME HOME="$home" \
      XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
      XDG_RUNTIME_DIR="$home/run" NO_AT_BRIDGE=1 \
      dbus-run-session -- "$0" "$@" || status=$?
  if mountpoint -q "$home/run/doc" 2>/dev/null; then
    fusermount3 -u -z "$home/run/doc" 2>/dev/null || umount -l "$home/run/doc" 2>/dev/null || true
  fi
  for _ in $(seq 50); do rm -rf "$home" 2>/dev/null && break; sleep 0.1; done
  exit "$status"
fi

# shellcheck source=testing/xvfb_session.sh
source "${QQ_XVFB_SESSION:?the shared session testing/xvfb_session.sh, set by CTest}"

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
wait_for_name org.freedesktop.impl.portal.desktop.gtk || fail "the GTK portal backend did not start"
/usr/libexec/xdg-desktop-portal -r >"$work/portal.log" 2>&1 &
pids+=($!)
wait_for_name org.freedesktop.portal.Desktop || fail "xdg-desktop-portal did not start"

# Short names in rows 1 and 3, long ones in 2 and 4: right of "a.qbox" the first column shows
# only the row's own background in rows 1 and 3.
mkdir -p "$work/containers"
python3 - "$work/containers" <<'PY'
import sys, zipfile
for name in ["a.qbox", "b-a-much-longer-name.qbox", "c.qbox", "d-a-much-longer-name.qbox"]:
    with zipfile.ZipFile(f"{sys.argv[1]}/{name}", "w") as z:
        z.writestr("quirebox.tabulet.toml",
                   'quirebox_version = "1.1"\n\n[content]\nfile = "a.txt"\n')
        z.writestr("a.txt", "text")
PY

# Measures one screenshot of the window (window coordinates) and prints the figures, or fails.
#   measure SHOT MODE ARGS: "select PROBE_X" finds the selected row's run of colour in the column
#   at PROBE_X and prints "Y0 HEIGHT SELECTION_RGB TEXT_CONTRAST BG_CONTRAST"; "pixel X Y" prints
#   a pixel's colour; "border X" prints the contrast of the darkest pixel of the column at X in
#   the top panels against the panel.
measure() {
  convert "$1" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/window.png"
  python3 - "$work/window.png" "$2" "${@:3}" <<'PY'
import subprocess, sys
path, mode, *args = sys.argv[1:]
def column(x, y0, y1):
    out = subprocess.run(["convert", path, "-crop", f"1x{y1 - y0}+{x}+{y0}", "+repage",
                          "-depth", "8", "txt:-"], capture_output=True, text=True).stdout
    pixels = []
    for line in out.splitlines()[1:]:
        rgb = line.split("(")[1].split(")")[0].split(",")[:3]
        pixels.append(tuple(int(float(v)) for v in rgb))
    return pixels
def box(x0, y0, w, h):
    out = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x0}+{y0}", "+repage",
                          "-depth", "8", "txt:-"], capture_output=True, text=True).stdout
    return [tuple(int(float(v)) for v in l.split("(")[1].split(")")[0].split(",")[:3])
            for l in out.splitlines()[1:]]
def lum(c):
    def lin(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(v) for v in c)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b
def ratio(a, b):
    la, lb = sorted((lum(a), lum(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)
if mode == "select":
    x = int(args[0])
    bg = column(x, 300, 301)[0]
    pixels = column(x, 60, 260)
    best = None  # the longest run of one colour far from the panel's
    start = 0
    for i in range(1, len(pixels) + 1):
        if i == len(pixels) or pixels[i] != pixels[start]:
            if i - start >= 12 and ratio(pixels[start], bg) > 1.5:
                if best is None or i - start > best[1]:
                    best = (start, i - start)
            start = i
    if best is None:
        sys.exit(f"no selected row found in the column at x={x} (panel {bg}): {pixels}")
    y0, h = best[0] + 60, best[1]
    sel = pixels[best[0]]
    text = box(12, y0, x - 20, h)
    contrast = max(ratio(p, sel) for p in text)
    print(y0, h, "%d,%d,%d" % sel, "%.2f" % contrast, "%.2f" % ratio(sel, bg))
elif mode == "pixel":
    print("%d,%d,%d" % column(int(args[0]), int(args[1]), int(args[1]) + 1)[0])
elif mode == "ratio":
    a = tuple(int(v) for v in args[0].split(","))
    b = tuple(int(v) for v in args[1].split(","))
    print("%.2f" % ratio(a, b))
elif mode == "border":
    x = int(args[0])
    pixels = column(x, 0, 90)
    panel = pixels[1]
    print("%.2f" % max(ratio(p, panel) for p in pixels))
PY
}

check_scheme() {
  local scheme="$1" value="$2"
  gsettings set org.gnome.desktop.interface color-scheme "prefer-$scheme"
  log="$work/program-$scheme.log"
  "$bin" "$work/containers" >"$log" 2>&1 &
  pid=$!
  pids+=("$pid")
  win="$(find_window "$pid")" || fail "no window: $(cat "$log")"
  geometry "$win"
  screenshot_drawn "$win" "$work/shot.png" >/dev/null
  sleep 2
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  # The keys select the first row; the pointer is moved off the table first.
  xdotool mousemove --window "$win" 700 500 mousemove_relative 1 1
  xdotool key ctrl+l
  sleep 0.3
  xdotool key Down
  sleep 1
  geometry "$win"
  import -window root "$work/selected.png"
  local probe=80 found y0 h sel text_contrast sel_contrast
  found="$(measure "$work/selected.png" select "$probe")" || fail "[$scheme] $found"
  read -r y0 h sel text_contrast sel_contrast <<<"$found"
  echo "[$scheme] selected row at y $y0, $h high, colour $sel: text $text_contrast:1 on it," \
       "$sel_contrast:1 against the panel"
  awk -v c="$text_contrast" 'BEGIN {exit !(c >= 4.5)}' ||
    fail "[$scheme] the selected row's text has $text_contrast:1"
  # The pointer rests on the third row (relative moves reach SDL reliably).
  local hover_y=$((y0 + 2 * h + h / 2))
  xdotool mousemove --window "$win" "$probe" "$hover_y" mousemove_relative 1 0
  sleep 0.3
  xdotool mousemove_relative -- -1 0
  sleep 0.7
  geometry "$win"
  import -window root "$work/hover.png"
  local hover panel hover_contrast
  hover="$(measure "$work/hover.png" pixel "$probe" "$hover_y")"
  panel="$(measure "$work/hover.png" pixel "$probe" 300)"
  hover_contrast="$(measure "$work/hover.png" ratio "$hover" "$panel")"
  echo "[$scheme] row under the pointer: colour $hover, $hover_contrast:1 against the panel"
  [[ "$hover" != "$panel" ]] || fail "[$scheme] the row under the pointer does not show it"
  awk -v s="$sel_contrast" -v h="$hover_contrast" 'BEGIN {exit !(s > h * 1.3)}' ||
    fail "[$scheme] the hover ($hover_contrast:1) is not clearly weaker than the selection ($sel_contrast:1)"
  if [[ "$scheme" == light ]]; then
    local border
    border="$(measure "$work/hover.png" border $((WIDTH - 300)))"
    echo "[$scheme] the text fields' border: $border:1 against the panel"
    awk -v c="$border" 'BEGIN {exit !(c >= 3)}' || fail "[$scheme] field border at $border:1"
  fi
  close_and_expect_clean_exit "$win" "$pid" "$log"
  : "$value"
}

check_scheme dark 1
check_scheme light 2
