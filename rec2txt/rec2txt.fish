# fish completion for rec2txt, installed as rec2txt.fish in a folder of
# fish's completion path. Each option is listed with what its value may be;
# tests/rec2txt/completion_test.sh holds the list to 'rec2txt --help'.

# Recorder files whatever the case of their extension, and folders.
function __rec2txt_recorder_files
    __fish_complete_path (commandline -ct) | string match -r -i -- '^.*(/|\.rec)\t.*$'
end

complete -c rec2txt -f -a '(__rec2txt_recorder_files)'
complete -c rec2txt -s o -l output -r -F -d 'Write the output to PATH (one FILE only); - for standard output'
complete -c rec2txt -s d -l output-dir -x -a '(__fish_complete_directories)' -d 'Write each output into DIR, made where missing'
complete -c rec2txt -s f -l force -d 'Replace outputs that already exist (regular files only)'
complete -c rec2txt -s u -l update -d 'Convert only where the output is missing or older than its input'
complete -c rec2txt -l fifo -d 'Read a FILE that is a FIFO to its end instead of refusing it'
complete -c rec2txt -l fsync -d 'Wait until each output is on the disk'
complete -c rec2txt -s q -l quiet -d 'Print only errors and warnings'
complete -c rec2txt -s v -l verbose -d 'Also list the outputs found up to date'
complete -c rec2txt -s r -l recursive -d 'Search directories among the FILEs and the folders below them'
complete -c rec2txt -s j -l jobs -x -d 'Convert up to N files at the same time'
complete -c rec2txt -l summary -x -a 'text json' -d 'The summaries on standard error, or as JSON'
complete -c rec2txt -l format -x -a 'text csv tsv' -d 'Fixed-column text, or a table'
complete -c rec2txt -s h -l help -d 'Print the help and exit'
complete -c rec2txt -l version -d 'Print the version and the licence, and exit'
complete -c rec2txt -l time -x -a 'iso split' -d 'One timestamp column, or six numeric ones'
complete -c rec2txt -l missing -x -d 'Write TEXT for a sample without value'
complete -c rec2txt -l decimal-comma -d 'Write 12,3 instead of 12.3'
complete -c rec2txt -l delimiter -x -a tab -d 'Separate cells with C'
complete -c rec2txt -l meta -d "Begin with the recorder header's eleven values"
complete -c rec2txt -l from -x -d 'Keep only records at or after DATETIME'
complete -c rec2txt -l to -x -d 'Keep only records at or before DATETIME'
complete -c rec2txt -l newline -x -a 'crlf lf' -d 'End lines with CR LF or LF'
