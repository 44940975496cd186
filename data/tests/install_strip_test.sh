#!/usr/bin/env bash
# `cmake --install --strip` installs both programs without symbols or debugging information, and
# they still answer --version (a program installed with install(PROGRAMS) or install(FILES)
# would keep everything).
set -euo pipefail
build="$1"
prefix="$(mktemp -d /tmp/qq-strip-XXXXXX)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
for program in quirebox-query boxql; do
  binary="$prefix/bin/$program"
  [[ -x "$binary" ]] || fail "no $program in bin/"
  if readelf --sections "$binary" | grep -qE '\.symtab|\.debug_'; then
    fail "$program is not stripped"
  fi
  "$binary" --version >/dev/null || fail "$program --version after stripping"
done
