# shellcheck shell=bash
# bash completion for boxql: its options, a file after -f/--file, folders for each FOLDER.
_boxql() {
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local prev="${COMP_WORDS[COMP_CWORD - 1]}"
    COMPREPLY=()
    if [[ "$prev" == -j || "$prev" == --jobs || "$prev" == -d || "$prev" == --max-depth ||
        "$prev" == -E || "$prev" == --exclude ]]; then
        return # a number or a pattern
    fi
    if [[ "$prev" == -f || "$prev" == --file ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
    fi
    if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '-r --recursive --json --csv --no-header -l --files-with-matches -0 --null --fail-on-skip -f --file --keys --watch -j --jobs -d --max-depth -E --exclude -L --follow --absolute -h --help --version' -- "$cur")
        return
    fi
    # The query comes first unless -f gave it; the words after it are folders.
    local i word positional=0 query_file=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word="${COMP_WORDS[i]}"
        case "$word" in
        -f | --file) query_file=1; ((i++)) ;;
        -j | --jobs | -d | --max-depth | -E | --exclude) ((i++)) ;;
        --file=*) query_file=1 ;;
        --keys) query_file=1 ;; # no query either: the first word is the folder
        -*) ;;
        *) ((positional++)) ;;
        esac
    done
    if ((positional + query_file >= 1)); then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    fi
}
complete -F _boxql boxql
