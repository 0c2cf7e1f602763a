# bash completion for rec2txt                              -*- shell-script -*-
#
# The options are read from 'rec2txt --help', so a new option is offered as
# soon as the program has it (tests/rec2txt/completion_test.sh checks this
# file, rec2txt.zsh and rec2txt.fish against the program). An option that takes a value from a fixed set,
# a file or a folder gets a line in the case below; one that takes free text
# (a number, a marker, a date) is listed there with nothing to offer.

# _init_completion sets words and cword too; COMPREPLY=($(compgen ...)) is
# bash-completion's own idiom, safe for these words without spaces, and
# compgen -W expands the single-quoted $(...) itself.
# shellcheck disable=SC2016,SC2034,SC2207
_rec2txt()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -h | --help | --version)
            return
            ;;
        -o | --output)
            _filedir
            return
            ;;
        -d | --output-dir)
            _filedir -d
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'text csv tsv' -- "$cur"))
            return
            ;;
        --summary)
            COMPREPLY=($(compgen -W 'text json' -- "$cur"))
            return
            ;;
        --time)
            COMPREPLY=($(compgen -W 'iso split' -- "$cur"))
            return
            ;;
        --delimiter)
            COMPREPLY=($(compgen -W 'tab' -- "$cur"))
            return
            ;;
        --newline)
            COMPREPLY=($(compgen -W 'crlf lf' -- "$cur"))
            return
            ;;
        -j | --jobs | --missing | --from | --to)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1" | sort -u)' -- "$cur"))
        # An option that takes a value is offered as "--output=": no space after it.
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # Recorder files in any case of their extension, and folders.
    _filedir '[rR][eE][cC]'
} &&
    complete -F _rec2txt rec2txt

# ex: filetype=sh
