#!/usr/bin/env bash
# The shell completions: bash's offers boxql's options, folders (not files) for FOLDER and files
# after -f; zsh's and fish's the same, zsh's on a pseudo-terminal and fish's through `complete -C`.
set -euo pipefail
dir="$(cd "$1" && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
work="$(mktemp -d /tmp/qq-completion-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/boxes" "$work/books" "$work/my boxes"
touch "$work/bq.boxql" "$work/x.qbox" "$work/X2.QBOX" "$work/xnotes.txt"
cd "$work"

# Prints bash's completions for the words given, the last one being completed.
bash_complete() {
  local script="$1" function="$2"
  shift 2
  bash -c 'source "$1"; shift; fn="$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));
           compopt() { :; }; "$fn"; printf "%s\n" "${COMPREPLY[@]}" | sort' \
    _ "$script" "$function" "$@"
}
expect() {
  local want="$1" got="$2" what="$3"
  [[ "$got" == "$want" ]] || fail "$what: expected [$want], got [$got]"
}
b="$dir/boxql.bash"
expect $'--csv' "$(bash_complete "$b" _boxql boxql --c)" "bash: option"
expect $'--recursive' "$(bash_complete "$b" _boxql boxql -r --rec)" "bash: option after option"
expect '' "$(bash_complete "$b" _boxql boxql b)" "bash: the query is not completed"
expect $'books\nboxes' "$(bash_complete "$b" _boxql boxql -r 'select *' b)" "bash: folder"
expect 'my boxes' "$(bash_complete "$b" _boxql boxql 'select *' m)" "bash: a folder with a space is one word"
expect $'books\nboxes' "$(bash_complete "$b" _boxql boxql -f bq.boxql b)" "bash: folder after -f"
expect $'books\nboxes\nbq.boxql' "$(bash_complete "$b" _boxql boxql -f b)" "bash: query file"
expect $'books\nboxes' "$(bash_complete "$b" _boxql boxql 'select *' boxes b)" "bash: more FOLDERs"
expect $'books\nboxes' "$(bash_complete "$b" _boxql boxql -r -d 2 -E 'b*' 'select *' b)" \
  "bash: folder after the walk's options and their values"
expect $'--follow' "$(bash_complete "$b" _boxql boxql --fo)" "bash: --follow"
expect '--keys' "$(bash_complete "$b" _boxql boxql --k)" "bash: --keys"
expect $'--fail-on-skip\n--file\n--files-with-matches\n--follow' "$(bash_complete "$b" _boxql boxql --f)" "bash: --f..."
expect $'--no-header\n--null' "$(bash_complete "$b" _boxql boxql --n)" "bash: --n..."
expect $'books\nboxes' "$(bash_complete "$b" _boxql boxql -l -0 'select *' b)" "bash: folder after -l -0"
expect $'books\nboxes' "$(bash_complete "$b" _boxql boxql --keys b)" "bash: folder after --keys"
q="$dir/quirebox-query.bash"
expect $'books\nboxes' "$(bash_complete "$q" _quirebox_query quirebox-query b)" "bash: window folder"
expect '--version' "$(bash_complete "$q" _quirebox_query quirebox-query --v)" "bash: --version"
expect 'my boxes' "$(bash_complete "$q" _quirebox_query quirebox-query m)" "bash: window folder with a space"
expect 'x.qbox' "$(bash_complete "$q" _quirebox_query quirebox-query x)" "bash: window container"
expect 'X2.QBOX' "$(bash_complete "$q" _quirebox_query quirebox-query X)" "bash: container, any case"
expect '--help' "$(bash_complete "$q" _quirebox_query quirebox-query --h)" "bash: --help"
expect $'books\nboxes' "$(bash_complete "$q" _quirebox_query quirebox-query -- b)" "bash: folder after --"
expect '' "$(bash_complete "$q" _quirebox_query quirebox-query boxes b)" "bash: one folder only"

zsh -n "$dir/_boxql" || fail "zsh: _boxql does not parse"
zsh -n "$dir/_quirebox-query" || fail "zsh: _quirebox-query does not parse"
# zsh's completion runs only in an interactive shell: one on a pseudo-terminal, with the line
# typed and Tab pressed; what it then writes (the completed line or the list) is printed.
zsh_complete() {
  # shellcheck disable=SC2016 # the script is zsh's, expanded by zsh
  LINE="$1" DIR="$dir" WORK="$work" timeout 30 zsh -f -c '
    zmodload zsh/zpty
    zpty z "zsh -f -i"
    zpty -w z "PROMPT=\"%% \"; unsetopt listambiguous; fpath=(\"$DIR\" \$fpath); autoload -Uz compinit; compinit -u -D; cd \"$WORK\"; print READY"
    zpty -r z line "*READY*"
    zpty -r z line "*% "
    zpty -w -n z "$LINE"$'"'"'\t'"'"'
    sleep 1
    out=""
    while zpty -r -t z chunk; do out+=$chunk; done
    print -r -- "$out"'
}
out="$(zsh_complete "boxql 'select *' b")"
[[ "$out" == *books/* && "$out" == *boxes/* && "$out" != *bq.boxql* ]] ||
  fail "zsh: folders for FOLDER: $out"
out="$(zsh_complete "boxql -f b")"
[[ "$out" == *bq.boxql* ]] || fail "zsh: a file after -f: $out"
out="$(zsh_complete "boxql 'select *' boxes b")"
[[ "$out" == *books/* && "$out" == *boxes/* ]] || fail "zsh: a second FOLDER: $out"
out="$(zsh_complete "boxql --max-d")"
[[ "$out" == *--max-depth* ]] || fail "zsh: --max-depth: $out"
out="$(zsh_complete "boxql --fail")"
[[ "$out" == *--fail-on-skip* ]] || fail "zsh: --fail-on-skip: $out"
out="$(zsh_complete "boxql --cs")"
[[ "$out" == *--csv* ]] || fail "zsh: option: $out"
out="$(zsh_complete "quirebox-query b")"
[[ "$out" == *books/* && "$out" == *boxes/* ]] || fail "zsh: window folder: $out"
out="$(zsh_complete "quirebox-query X")"
[[ "$out" == *X2.QBOX* && "$out" != *xnotes* ]] || fail "zsh: container, any case: $out"
out="$(zsh_complete "quirebox-query x")"
[[ "$out" == *x.qbox* && "$out" != *xnotes* ]] ||
  fail "zsh: window container: $out"
out="$(zsh_complete "quirebox-query --h")"
[[ "$out" == *--help* ]] || fail "zsh: --help: $out"
for script in "$dir"/*.fish; do fish -n "$script" || fail "fish: $script does not parse"; done
fish_complete() {
  LINE="$1" fish --no-config -c "source $dir/boxql.fish; source $dir/quirebox-query.fish
                                 complete -C \"\$LINE\"" |
    cut -f1 | sort
}
expect $'--csv' "$(fish_complete 'boxql --cs')" "fish: option"
expect $'--file\n--files-with-matches' "$(fish_complete 'boxql --fi')" "fish: --fi..."
expect $'--no-header\n--null' "$(fish_complete 'boxql --n')" "fish: --n..."
expect $'books/\nboxes/' "$(fish_complete "boxql 'select *' b")" "fish: folder"
expect '--exclude' "$(fish_complete 'boxql --exc')" "fish: --exclude"
expect $'books/\nboxes/' "$(fish_complete 'quirebox-query b')" "fish: window folder"
expect 'x.qbox' "$(fish_complete 'quirebox-query x')" "fish: window container"
expect 'X2.QBOX' "$(fish_complete 'quirebox-query X')" "fish: container, any case"
expect '--help' "$(fish_complete 'quirebox-query --h')" "fish: --help"
echo "completions answer as expected"
