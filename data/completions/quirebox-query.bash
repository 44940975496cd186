# shellcheck shell=bash
# bash completion for quirebox-query: the folder or the container file to open, or --version.
_quirebox_query() {
    local cur="${COMP_WORDS[COMP_CWORD]}"
    COMPREPLY=()
    ((COMP_CWORD == 1)) || return
    if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--version' -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(
        compgen -d -- "$cur"
        compgen -f -X '!*.[qQ][bB][oO][xX]' -- "$cur"
    )
}
complete -F _quirebox_query quirebox-query
