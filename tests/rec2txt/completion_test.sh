#!/usr/bin/env bash
# Checks rec2txt's completion for one shell, as the build wrote it, against
# the program's tables (rec2txt_generate --list) and the program itself:
# every option of the option table is offered, and nothing else; every
# option that --help lists is one of those; the values offered for an option
# are the names the table gives it (for --format, every format of the format
# table), each one the program accepts; file arguments are recorder files (in
# any case) and folders.
#   completion_test.sh SHELL REC2TXT SOURCE_DIR COMPLETION_DIR GENERATE
# SHELL: bash, zsh or fish; COMPLETION_DIR: where the build wrote
# rec2txt.bash, rec2txt.zsh and rec2txt.fish; GENERATE: rec2txt_generate.
set -euo pipefail
readonly shell=$1 rec2txt=$2 source=$3 completions=$4 generate=$5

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
    source "$completions/rec2txt.bash"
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
    cp "$completions/rec2txt.zsh" "$work/fpath/_rec2txt"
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
        "$completions/rec2txt.fish" "$line" | cut -f1
    }
    ;;
  *)
    echo "completion_test.sh: no shell '$shell'"
    exit 2
    ;;
esac
offered() { offer "$@" | sed -e 's/=$//' -e 's|\(.\)/$|\1|' | sort -u; }

# The long options of the option table, and of --help's option lines
# ("  -o, --output=PATH   ...").
table=$("$generate" --list options | sort)
[[ -n $table ]] || fail "the option table is empty"
listed=$("$rec2txt" --help | sed -nE 's/^  (-[a-zA-Z], |    )(--[a-z][a-z-]*).*/\2/p' | sort -u)
[[ $listed == "$table" ]] || fail "--help lists '$(xargs <<<"$listed")', the table '$(xargs <<<"$table")'"
options=$(offered "$rec2txt" -- | grep -- '^--' || true)
for option in $table; do
  grep -qx -- "$option" <<<"$options" || fail "'$option' is not offered"
done
for option in $options; do
  grep -qx -- "$option" <<<"$table" || fail "'$option' is offered, but the option table has none"
done

# Every format of the format table is offered for --format.
formats=$("$generate" --list formats | sort | xargs)
[[ -n $formats ]] || fail "the format table is empty"
[[ $(offered "$rec2txt" --format '' | xargs) == "$formats" ]] ||
  fail "--format offers '$(offered "$rec2txt" --format '' | xargs)', not the formats '$formats'"

# Each option's values: those the table names for it, and each accepted.
mkdir "$work/out"
for option in $table; do
  values=$(offered "$rec2txt" "$option" '' | xargs)
  expected=$("$generate" --list values "$option" | sort | xargs)
  [[ -z $expected ]] && continue
  [[ $values == "$expected" ]] || fail "$option offers '$values', not '$expected'"
  mapfile -t needs < <("$generate" --list needs "$option")
  for value in $values; do
    "$rec2txt" -q -f -d "$work/out" "${needs[@]}" "$option" "$value" "$source/samples/sample.rec" \
      >/dev/null 2>"$work/stderr" || fail "$option $value is offered but refused: $(cat "$work/stderr")"
  done
done
# An option whose value is free text or a file is offered no names.
for option in --jobs --from --missing; do
  values=$(offered "$rec2txt" "$option" '' | xargs)
  [[ -z $values ]] || fail "$option offers '$values', which the table does not name"
done

# File arguments: recorder files whatever the case of their names, and folders.
mkdir "$work/logs" "$work/logs/day2"
touch "$work/logs/"{a.rec,B.REC,c.Rec,notes.txt}
files=$(offered "$rec2txt" "$work/logs/" | xargs)
expected=$(printf '%s\n' "$work/logs/"{a.rec,B.REC,c.Rec,day2} | sort | xargs)
[[ $files == "$expected" ]] || fail "file arguments offer '$files', not '$expected'"
# A new word in the working folder: its recorder files and folders, and nothing
# else (fish once offered a stray "/" and ".rec" here, its regular expression's
# group printed as matches of their own).
files=$(cd "$work/logs" && offered "$rec2txt" '' | xargs)
[[ $files == "$(printf '%s\n' a.rec B.REC c.Rec day2 | sort | xargs)" ]] ||
  fail "a new word offers '$files', not the recorder files and folders beside it"
# -d takes a folder.
folders=$(offered "$rec2txt" -d "$work/logs/" | xargs)
[[ $folders == "$work/logs/day2" ]] || fail "-d offers '$folders', not '$work/logs/day2'"

if ((failures > 0)); then exit 1; fi
echo "completion ($shell): every option offered, every offered value accepted"
