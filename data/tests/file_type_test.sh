#!/usr/bin/env bash
# What a desktop makes of containers once `cmake --install` has put the file type, the desktop
# entry and the icons in a prefix and the databases have been updated there, as the package's
# triggers do under /usr: xdg-mime (through GIO, as GNOME and most desktops answer it) names
# application/x-quirebox for *.qbox in any letter case and for a ZIP archive without a name
# whose first member is the Tabulet, leaves other ZIP archives application/zip, and gives the
# program as the type's application.
set -euo pipefail
build="$1"
work="$(mktemp -d /tmp/qq-file-type-XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix="$work/prefix"
# Nothing of the user's own settings or databases takes part.
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_CONFIG_DIRS="$work/etc" XDG_DATA_DIRS="$prefix/share:/usr/share"
export XDG_CURRENT_DESKTOP=GNOME GIO_USE_VFS=local
unset KDE_SESSION_VERSION DESKTOP_SESSION
mkdir -p "$HOME" "$XDG_CONFIG_DIRS"

cmake --install "$build" --prefix "$prefix" >/dev/null
update-mime-database "$prefix/share/mime"
update-desktop-database "$prefix/share/applications"
for size in scalable 48x48 128x128; do
  compgen -G "$prefix/share/icons/hicolor/$size/mimetypes/application-x-quirebox.*" >/dev/null ||
    fail "no $size icon for the file type"
done

files="$work/files"
mkdir "$files"
python3 - "$files" <<'PY'
import sys, zipfile
folder = sys.argv[1]
def archive(name, members):
    with zipfile.ZipFile(f"{folder}/{name}", "w") as z:
        for member in members:
            z.writestr(member, "quirebox_version = \"1.1\"\n")
tabulet_first = ["quirebox.tabulet.toml", "c.pdf"]
archive("a.qbox", tabulet_first)
archive("Upper.QBOX", ["c.pdf", "quirebox.tabulet.toml"])  # found by its name alone
archive("unnamed", tabulet_first)
archive("archive", ["c.pdf"])
archive("archive.zip", tabulet_first)
PY
while read -r name type; do
  found="$(xdg-mime query filetype "$files/$name")"
  [[ "$found" == "$type" ]] || fail "$name is $found, not $type"
done <<'CASES'
a.qbox application/x-quirebox
Upper.QBOX application/x-quirebox
unnamed application/x-quirebox
archive application/zip
archive.zip application/zip
CASES

found="$(xdg-mime query default application/x-quirebox)"
[[ "$found" == quirebox-query.desktop ]] || fail "containers open with '$found'"
echo "file type checked"
