#!/usr/bin/env bash
# Checks rec2txt's bash completion against the program itself: every option
# --help lists is offered, every value offered for an option is one the
# program accepts, and file arguments are recorder files and folders.
#   completion_test.sh REC2TXT SOURCE_DIR
set -euo pipefail
readonly rec2txt=$1 source=$2
readonly bash_completion=/usr/share/bash-completion/bash_completion
[[ -f $bash_completion ]] || { echo "bash-completion is missing; run scripts/install-deps.sh"; exit 1; }
# shellcheck source=/dev/null
source "$bash_completion"
# shellcheck source=/dev/null
source "$source/rec2txt/rec2txt.bash"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The words bash would offer after the command line "$@" (the last word is the
# one being completed), one per line, sorted.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _rec2txt "$1" "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
  ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | sort
}

options=$(offered "$rec2txt" --)
for option in $("$rec2txt" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -qx -- "$option" <<<"$options" || fail "'$option' is not offered"
done
[[ -z $(uniq -d <<<"$options") ]] || fail "options offered twice: $(uniq -d <<<"$options" | xargs)"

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
expected="$work/logs/B.REC $work/logs/a.rec $work/logs/c.Rec $work/logs/day2"
[[ $files == "$expected" ]] || fail "file arguments offer '$files', not '$expected'"

if ((failures > 0)); then exit 1; fi
echo "completion: every option offered, every offered value accepted"
