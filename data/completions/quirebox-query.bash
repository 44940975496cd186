# shellcheck shell=bash
# bash completion for quirebox-query: the folder or the container file to open, or an option.
_quirebox_query() {
    local cur="${COMP_WORDS[COMP_CWORD]}"
    COMPREPLY=()
    if ((COMP_CWORD == 2)) && [[ "${COMP_WORDS[1]}" == -- ]]; then
        : # the folder after "--", whatever its name
    elif ((COMP_CWORD != 1)); then
        return
    elif [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '-- --help --version' -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(
        compgen -d -- "$cur"
        compgen -f -X '!*.[qQ][bB][oO][xX]' -- "$cur"
    )
}
complete -F _quirebox_query quirebox-query
