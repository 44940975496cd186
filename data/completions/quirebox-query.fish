# fish completion for quirebox-query: the folder or the container file to open, or an option.
function __quirebox_query_containers
    for file in (commandline -ct)*
        test -f $file; and string match -qi '*.qbox' -- $file; and echo $file
    end
end
complete -c quirebox-query -f -a '(__fish_complete_directories (commandline -ct)) (__quirebox_query_containers)'
complete -c quirebox-query -l version -d 'Show the version'
complete -c quirebox-query -s h -l help -d 'Show a summary of the command line'
