# fish completion for quirebox-query: the folder to open, or --version.
complete -c quirebox-query -f -a '(__fish_complete_directories (commandline -ct))'
complete -c quirebox-query -l version -d 'Show the version'
