#!/usr/bin/env bash
# With no window system to show a window on, the window programs leave at once with status 1
# and one line that says why, instead of running on through one of SDL's off-screen drivers: with
# DISPLAY unset, with DISPLAY naming a server that is not there, and with a runtime folder that
# holds no Wayland socket. The real programs run; "at once" is within a second.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
# Under LeakSanitizer: what SDL leaves behind in libdbus when nothing answers is not counted.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export LSAN_OPTIONS="suppressions=$here/no_display.lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
work="$(mktemp -d /tmp/qq-no-display-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
printf 'name = "box"\n' >"$work/settings.toml"
# A display number with neither a socket nor a lock file: no server can answer there.
free=90
while [[ -e /tmp/.X11-unix/X$free || -e /tmp/.X$free-lock ]]; do free=$((free + 1)); done

for bin in "$@"; do
  name="$(basename "$bin")"
  args=()
  [[ "$name" == tabulet-edit ]] && args=("$work/settings.toml")
  for setting in "unset" ":$free"; do
    for runtime in none empty; do
      # env takes the variables to unset before those to set.
      environment=(-u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u SDL_VIDEODRIVER)
      [[ "$setting" == unset ]] && environment+=(-u DISPLAY)
      [[ "$runtime" == none ]] && environment+=(-u XDG_RUNTIME_DIR)
      [[ "$setting" == unset ]] || environment+=(DISPLAY="$setting")
      [[ "$runtime" == none ]] || environment+=(XDG_RUNTIME_DIR="$work/run")
      what="$name, DISPLAY $setting, runtime folder $runtime"
      status=0
      start=$(date +%s%N)
      env "${environment[@]}" timeout 10 "$bin" "${args[@]}" >"$work/out" 2>"$work/err" ||
        status=$?
      took=$((($(date +%s%N) - start) / 1000000))
      (( status == 1 )) || fail "$what: status $status after $took ms: $(cat "$work/err")"
      (( took < 1000 )) || fail "$what: took $took ms"
      [[ ! -s "$work/out" ]] || fail "$what: wrote to standard output: $(cat "$work/out")"
      (( $(wc -l <"$work/err") == 1 )) || fail "$what: not one line: $(cat "$work/err")"
      grep -q "^$name: no display (" "$work/err" || fail "$what: $(cat "$work/err")"
      echo "$what: status 1 in $took ms: $(cat "$work/err")"
    done
  done
done
