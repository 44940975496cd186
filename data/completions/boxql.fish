# fish completion for boxql: its options, a file after -f/--file, folders for FOLDER.
complete -c boxql -f -a '(__fish_complete_directories (commandline -ct))'
complete -c boxql -s r -l recursive -d 'Also scan subfolders'
complete -c boxql -l json -d 'One JSON object per row'
complete -c boxql -l csv -d 'Comma-separated values (RFC 4180)'
complete -c boxql -s f -l file -r -F -d 'Read the query from a file (- for standard input)'
complete -c boxql -l keys -d 'List the key paths of the Tabulets instead of running a query'
complete -c boxql -s h -l help -d 'Show the help'
complete -c boxql -l version -d 'Show the version'
