#!/usr/bin/env bash
# Installs the package on this machine with apt-get (which resolves its dependencies), runs both
# programs from /usr/bin, then removes it and checks that every file it installed went too.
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
echo "removed: nothing of it is left"
