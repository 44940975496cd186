#!/usr/bin/env bash
# `cmake --install` puts the programs, the desktop entry (id = the application id), the icons,
# the metainfo, the man pages and the completions where a Linux desktop finds them: the same
# files as the Debian package holds.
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
grep -qx 'MimeType=inode/directory;application/x-quirebox;' "$desktop" ||
  fail "desktop entry is not offered for folders and containers"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
icon="$prefix/share/icons/hicolor/scalable/apps/quirebox-query.svg"
[[ -f "$icon" ]] || fail "no scalable icon"
python3 -c 'import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); assert d.documentElement.tagName == "svg"' "$icon" \
  || fail "the icon is not an SVG document"
contents="$(dirname "$0")/../../data/tests/package-contents.txt"
diff -u <(sed 's|^\./usr/|./|' "$contents") <(cd "$prefix" && find . -type f -o -type l | sort) ||
  fail "cmake --install puts other files than the package holds"
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
