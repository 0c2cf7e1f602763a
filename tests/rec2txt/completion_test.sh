#!/usr/bin/env bash
# Checks rec2txt's completion for one shell against the program itself: every
# option --help lists is offered, and nothing else; every value offered for
# an option is one the program accepts; file arguments are recorder files
# (in any case) and folders.
#   completion_test.sh SHELL REC2TXT SOURCE_DIR      SHELL: bash, zsh or fish
set -euo pipefail
readonly shell=$1 rec2txt=$2 source=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL ($shell): $*"
  failures=$((failures + 1))
}

# offered WORD...: the words the shell offers after the command line WORD...
# (the last word is the one being completed), one per line, sorted, each as
# the program takes it: bash's "--output=" and folders' trailing slashes as
# "--output" and the folder, fish's descriptions left out.
case $shell in
  bash)
    readonly bash_completion=/usr/share/bash-completion/bash_completion
    [[ -f $bash_completion ]] || { echo "bash-completion is missing; run scripts/install-deps.sh"; exit 1; }
    # shellcheck source=/dev/null
    source "$bash_completion"
    # shellcheck source=/dev/null
    source "$source/rec2txt/rec2txt.bash"
    offer() {
      COMP_WORDS=("$@")
      COMP_CWORD=$(($# - 1))
      COMP_LINE="$*"
      COMP_POINT=${#COMP_LINE}
      COMPREPLY=()
      _rec2txt "$1" "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
      ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}"
    }
    ;;
  zsh)
    command -v zsh >/dev/null || { echo "zsh is missing; run scripts/install-deps.sh"; exit 1; }
    # zsh finds a completion function by its file's name in a folder of fpath.
    mkdir "$work/fpath"
    cp "$source/rec2txt/rec2txt.zsh" "$work/fpath/_rec2txt"
    offer() { timeout 20 zsh -f "$source/tests/rec2txt/zsh_offered.zsh" "$work/fpath" "$@"; }
    ;;
  fish)
    command -v fish >/dev/null || { echo "fish is missing; run scripts/install-deps.sh"; exit 1; }
    offer() {
      local words=("$@") line
      # A new word to complete is an empty one after a space.
      [[ -n ${words[-1]} ]] || unset 'words[-1]'
      line=$(printf '%q ' "${words[@]}")
      [[ -z ${*: -1} ]] || line=${line% }
      # shellcheck disable=SC2016 # $argv is fish's
      fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \
        "$source/rec2txt/rec2txt.fish" "$line" | cut -f1
    }
    ;;
  *)
    echo "completion_test.sh: no shell '$shell'"
    exit 2
    ;;
esac
offered() { offer "$@" | sed -e 's/=$//' -e 's|\(.\)/$|\1|' | sort -u; }

# The long options of --help's option lines ("  -o, --output=PATH   ...").
listed=$("$rec2txt" --help | sed -nE 's/^  (-[a-zA-Z], |    )(--[a-z][a-z-]*).*/\2/p' | sort -u)
[[ -n $listed ]] || fail "--help lists no options"
options=$(offered "$rec2txt" -- | grep -- '^--' || true)
for option in $listed; do
  grep -qx -- "$option" <<<"$options" || fail "'$option' is not offered"
done
for option in $options; do
  grep -qx -- "$option" <<<"$listed" || fail "'$option' is offered, but --help does not list it"
done

# option | the values offered for it | the other options a value needs
mkdir "$work/out"
while IFS='|' read -r option expected needs; do
  values=$(offered "$rec2txt" "$option" '' | xargs)
  [[ $values == "$expected" ]] || fail "$option offers '$values', not '$expected'"
  for value in $values; do
    # shellcheck disable=SC2086 # $needs is a list of words
    "$rec2txt" -q -f -d "$work/out" $needs "$option" "$value" "$source/samples/sample.rec" \
      >/dev/null 2>"$work/stderr" || fail "$option $value is offered but refused: $(cat "$work/stderr")"
  done
done <<'TABLE'
--format|csv text tsv|
--summary|json text|
--time|iso split|--format csv
--delimiter|tab|--format csv
--newline|crlf lf|--format csv
TABLE

# File arguments: recorder files whatever the case of their names, and folders.
mkdir "$work/logs" "$work/logs/day2"
touch "$work/logs/"{a.rec,B.REC,c.Rec,notes.txt}
files=$(offered "$rec2txt" "$work/logs/" | xargs)
expected=$(printf '%s\n' "$work/logs/"{a.rec,B.REC,c.Rec,day2} | sort | xargs)
[[ $files == "$expected" ]] || fail "file arguments offer '$files', not '$expected'"
# -d takes a folder.
folders=$(offered "$rec2txt" -d "$work/logs/" | xargs)
[[ $folders == "$work/logs/day2" ]] || fail "-d offers '$folders', not '$work/logs/day2'"

if ((failures > 0)); then exit 1; fi
echo "completion ($shell): every option offered, every offered value accepted"
