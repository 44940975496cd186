#!/usr/bin/env bash
# `cmake --install` puts the program, its desktop entry (id = the application id) and the
# scalable icon where a Linux desktop finds them.
set -euo pipefail
build="$1"
prefix="$(mktemp -d /tmp/qq-install-XXXXXX)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cmake --install "$build" --prefix "$prefix" >/dev/null
[[ -x "$prefix/bin/quirebox-query" ]] || fail "no program in bin/"
desktop="$prefix/share/applications/quirebox-query.desktop"
[[ -f "$desktop" ]] || fail "no desktop entry"
grep -qx 'StartupWMClass=quirebox-query' "$desktop" || fail "desktop entry has another window class"
grep -qx 'Icon=quirebox-query' "$desktop" || fail "desktop entry names another icon"
grep -qx 'Exec=quirebox-query %f' "$desktop" || fail "desktop entry runs something else"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
icon="$prefix/share/icons/hicolor/scalable/apps/quirebox-query.svg"
[[ -f "$icon" ]] || fail "no scalable icon"
python3 -c 'import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); assert d.documentElement.tagName == "svg"' "$icon" \
  || fail "the icon is not an SVG document"
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
