#!/usr/bin/env bash
# Every program answers --help (its usage on standard output, status 0) and --version (its name
# and version), and refuses an unknown option with its usage line on standard error and status
# 2, before it opens a window or writes anything. No display is needed, and none is used.
set -euo pipefail
version="$1"
shift
fail() { echo "FAIL: $*" >&2; exit 1; }
work="$(mktemp -d /tmp/qq-command-line-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"
for bin in "$@"; do
  name="$(basename "$bin")"
  status=0
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --help 2>"$work/err")" || status=$?
  (( status == 0 )) || fail "$name --help: status $status"
  [[ "$out" == "usage: $name "* ]] || fail "$name --help does not start with its usage: $out"
  [[ ! -s "$work/err" ]] || fail "$name --help wrote to standard error: $(cat "$work/err")"
  (( $(wc -l <<<"$out") > 3 )) || fail "$name --help explains nothing: $out"

  out="$("$bin" --version)" || fail "$name --version: status $?"
  [[ "$out" == "$name $version" ]] || fail "$name --version: $out"

  for option in --bogus -x; do
    status=0
    out="$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin" "$option" 2>"$work/err")" || status=$?
    (( status == 2 )) || fail "$name $option: status $status"
    [[ -z "$out" ]] || fail "$name $option wrote to standard output: $out"
    expected="$name: unknown option $option"
    [[ "$(head -n1 "$work/err")" == "$expected" ]] || fail "$name $option: $(cat "$work/err")"
    [[ "$(sed -n 2p "$work/err")" == "usage: $name "* ]] || fail "$name $option: no usage line"
  done
  [[ -z "$(ls -A "$work")" || "$(ls -A "$work")" == err ]] || fail "$name left: $(ls -A "$work")"
  echo "$name: --help, --version and unknown options answered"
done
