#compdef rec2txt
# zsh completion for rec2txt, installed as _rec2txt in a folder of zsh's
# fpath. Each option is listed with what its value may be;
# tests/rec2txt/completion_test.sh holds the list to 'rec2txt --help'.
# Of an option given twice the last counts, so options stay on offer.

local -a recorder_files=('*:recorder file or folder:_files -g "*.(#i)rec(-.)"')

_arguments -s -S \
  '*'{-o+,--output=}'[write the output to PATH (one FILE only); - for standard output]:output file:_files' \
  '*'{-d+,--output-dir=}'[write each output into DIR, made where missing]:output folder:_files -/' \
  '*'{-f,--force}'[replace outputs that already exist (regular files only)]' \
  '*'{-u,--update}'[convert only where the output is missing or older than its input]' \
  '*--fifo[read a FILE that is a FIFO to its end instead of refusing it]' \
  '*--fsync[wait until each output is on the disk]' \
  '*'{-q,--quiet}'[print only errors and warnings]' \
  '*'{-v,--verbose}'[also list the outputs found up to date]' \
  '*'{-r,--recursive}'[search directories among the FILEs and the folders below them]' \
  '*'{-j+,--jobs=}'[convert up to N files at the same time]:number of files (1 to 1024)' \
  '*--summary=[the summaries on standard error, or as JSON on standard output]:style:(text json)' \
  '*--format=[fixed-column text, or a table]:format:(text csv tsv)' \
  '(- *)'{-h,--help}'[print the help and exit]' \
  '(- *)--version[print the version and the licence, and exit]' \
  '*--time=[one timestamp column, or six numeric ones]:time columns:(iso split)' \
  '*--missing=[write TEXT for a sample without value]:text for a sample without value' \
  '*--decimal-comma[write 12,3 instead of 12.3]' \
  '*--delimiter=[separate cells with C]:delimiter (one character):(tab)' \
  '*--meta[begin with the recorder header'"'"'s eleven values]' \
  '*--from=[keep only records at or after DATETIME]:date and time (2009-07-03T14:05:09)' \
  '*--to=[keep only records at or before DATETIME]:date and time (2009-07-03T14:05:09)' \
  '*--newline=[end lines with CR LF or LF]:line end:(crlf lf)' \
  $recorder_files
