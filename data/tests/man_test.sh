#!/usr/bin/env bash
# The man pages made at build time render without a warning, and boxql(1) names every option
# that `boxql --help` lists, so the two cannot drift apart.
set -euo pipefail
man_dir="$1"
boxql="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
for page in boxql.1 quirebox-query.1; do
  [[ -s "$man_dir/$page" ]] || fail "no $page"
  warnings=$(LC_ALL=C.UTF-8 groff -ww -z -man "$man_dir/$page" 2>&1)
  [[ -z "$warnings" ]] || fail "$page: $warnings"
  if command -v man >/dev/null; then
    text=$(MANWIDTH=80 man -l "$man_dir/$page" 2>&1 >/dev/null)
    [[ -z "$text" ]] || fail "man -l $page: $text"
  fi
  cmp -s <(gzip -dc "$man_dir/$page.gz") "$man_dir/$page" || fail "$page.gz is not $page"
done
rendered=$(MANWIDTH=200 man -l "$man_dir/boxql.1" 2>/dev/null | col -b)
for option in $("$boxql" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u); do
  grep -qe "$option" <<<"$rendered" || fail "boxql(1) does not mention $option"
done
for section in 'EXIT STATUS' ENVIRONMENT EXAMPLES 'QUERY LANGUAGE' OUTPUT; do
  grep -q "^$section" <<<"$rendered" || fail "boxql(1) has no $section section"
done
for variable in GLOSSA_LANG LANGUAGE LC_ALL LC_MESSAGES LANG; do
  grep -qw "$variable" <<<"$rendered" || fail "boxql(1) does not name $variable"
done
echo "man pages render cleanly"
