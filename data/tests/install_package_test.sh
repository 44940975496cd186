#!/usr/bin/env bash
# Installs the package on this machine with apt-get (which resolves its dependencies), runs both
# programs from /usr/bin, checks that the file triggers of shared-mime-info and desktop-file-utils
# made the containers' file type known with the program for it, then removes it and checks that
# every file it installed went too, and the file type with it.
set -euo pipefail
deb="$(realpath "$1")"
version="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

"${sudo[@]}" apt-get install -y -qq --reinstall "$deb" >/dev/null
mapfile -t installed < <(dpkg -L quirebox-query)
for program in quirebox-query boxql; do
  [[ "$(command -v "$program")" == "/usr/bin/$program" ]] || fail "$program is not /usr/bin's"
  [[ "$("/usr/bin/$program" --version)" == "$program $version" ]] || fail "$program --version"
done
man -w boxql >/dev/null || fail "man does not find boxql(1)"
file_type_known() { grep -qx application/x-quirebox /usr/share/mime/types; }
file_type_known || fail "update-mime-database did not run for the file type"
grep -qx 'application/x-quirebox=quirebox-query.desktop;' /usr/share/applications/mimeinfo.cache ||
  fail "update-desktop-database did not run for the desktop entry"
sample="$(mktemp -d /tmp/qq-installed-XXXXXX)"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").writestr("c.pdf", "%PDF")' \
  "$sample/x.qbox"
found="$(XDG_CURRENT_DESKTOP=GNOME GIO_USE_VFS=local xdg-mime query filetype "$sample/x.qbox")"
rm -rf "$sample"
[[ "$found" == application/x-quirebox ]] || fail "xdg-mime says x.qbox is $found"
found="$(XDG_CURRENT_DESKTOP=GNOME xdg-mime query default application/x-quirebox)"
[[ "$found" == quirebox-query.desktop ]] || fail "containers open with '$found'"
echo "installed: ${#installed[@]} paths"

"${sudo[@]}" apt-get remove -y -qq quirebox-query >/dev/null
left=()
for path in "${installed[@]}"; do
  if [[ -L "$path" || -f "$path" ]]; then
    left+=("$path")
  elif [[ -d "$path" ]] && ! dpkg -S "$path" >/dev/null 2>&1; then
    left+=("$path/") # a folder no other package owns stayed behind
  fi
done
((${#left[@]} == 0)) || fail "left after apt-get remove: ${left[*]}"
! file_type_known || fail "the file type is still known after apt-get remove"
echo "removed: nothing of it is left"
