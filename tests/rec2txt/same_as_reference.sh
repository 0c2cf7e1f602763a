#!/usr/bin/env bash
# Runs a table of rec2txt command lines with two builds of the program and
# compares what each did: standard output, standard error (with the program's
# path written as REC2TXT), the exit status and every file left in its scratch
# folder, byte for byte. For a change that must not change what rec2txt does:
#   same_as_reference.sh REFERENCE_REC2TXT NEW_REC2TXT
# Not a CTest test: it needs a reference build. Prints one line per case that
# differs, and a count; exits 1 if any differs.
set -euo pipefail
if (($# != 2)); then
  echo "usage: $0 REFERENCE_REC2TXT NEW_REC2TXT" >&2
  exit 2
fi
reference=$(realpath "$1")
new=$(realpath "$2")
readonly reference new
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
readonly sample=$source_dir/samples/sample.rec
# Builds that read the command line with getopt_long honour POSIXLY_CORRECT,
# as the GNU tools do; earlier ones did not: the comparison is without it.
unset POSIXLY_CORRECT

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files every case starts from: the sample, the same under other names
# and in folders, one cut off inside a record, one whose second record's
# month is 13 (no real moment), a gzip-compressed copy and an output that
# already exists.
fixture=$work/fixture
mkdir -p "$fixture/logs/day2" "$fixture/empty"
cp "$sample" "$fixture/a.rec"
cp "$sample" "$fixture/B.REC"
cp "$sample" "$fixture/logs/one.rec"
cp "$sample" "$fixture/logs/day2/two.rec"
head -c 1000 "$sample" >"$fixture/logs/cut.rec"
cp "$sample" "$fixture/bad.rec"
printf '\x0d' | dd of="$fixture/bad.rec" bs=1 seek=$((12 + 28 + 25)) conv=notrunc status=none
gzip -9nc "$sample" >"$fixture/c.rec.gz"
cp "$sample" "$fixture/-o.rec"
echo "an earlier output" >"$fixture/old.txt"
cp "$sample" "$fixture/old.rec"

# One case a line: a shell command run in a copy of the fixture, where "$R"
# is the program. Lines starting with # are notes.
cases=$(cat <<'CASES'
# The formats and their options.
"$R" a.rec
"$R" --format csv a.rec
"$R" --format tsv a.rec
"$R" --format csv --meta --decimal-comma --missing NaN a.rec
"$R" --format csv --time split --delimiter '|' bad.rec
"$R" --format tsv --newline lf --meta --missing -9999 a.rec
"$R" --format csv --delimiter tab --decimal-comma a.rec
"$R" --format csv --from 2009-07-03T14:06 --to 2009-07-03T14:07:30 a.rec bad.rec
"$R" --format tsv --to 2009-07-03T14:05:08 a.rec
"$R" --format csv --from 2009-07-03 bad.rec
"$R" -o - a.rec
"$R" --format tsv -o - --time split bad.rec
"$R" -q -o out.csv --format csv a.rec
# Batches, updates, summaries.
"$R" -r -d out logs
"$R" -d out -j 3 a.rec B.REC bad.rec
"$R" -r -j 1 --format csv logs
"$R" -v -r logs empty
"$R" -q a.rec && "$R" -u -v a.rec && touch a.rec && "$R" -u a.rec
"$R" --summary json -r logs a.rec
"$R" --summary json --format tsv -d out a.rec missing.rec
"$R" old.rec
"$R" -f old.rec
"$R" missing.rec a.rec
"$R" c.rec.gz
"$R" -o - - < a.rec | wc -c
cat a.rec | "$R" --format csv -o from-pipe.csv -
# Abbreviations, clusters, repeated options, "--".
"$R" --form=csv --q a.rec
"$R" --output-d out a.rec
"$R" --format csv --dec --delim=tab --mi=x a.rec
"$R" -qj2 a.rec B.REC
"$R" -qo -x.txt a.rec
"$R" -oz.txt a.rec
"$R" --output=--y.txt a.rec
"$R" --format csv --format tsv -o x -o y.tsv a.rec
"$R" -q -v a.rec
"$R" -v -q a.rec
"$R" -qv a.rec
"$R" -j 0 -j 2 a.rec
"$R" a.rec -q
"$R" -q -- -o.rec
"$R" -- -o.rec --format
# --help and --version wherever they stand.
"$R" --help
"$R" -h
"$R" --he
"$R" -qh --bogus
"$R" a.rec --help -j abc
"$R" --version
"$R" --vers -j abc
# Usage errors of each kind.
"$R"
"$R" -q
"$R" --no-such-option a.rec
"$R" -x a.rec
"$R" -qx a.rec
"$R" "--bad"$'\n'"name" a.rec
"$R" --=x a.rec
"$R" --bogus=3 a.rec
"$R" ---x a.rec
"$R" -q- a.rec
"$R" --fo a.rec
"$R" --out x.txt a.rec
"$R" --ver a.rec
"$R" --t=iso a.rec
"$R" a.rec -j
"$R" a.rec --jobs
"$R" a.rec --form
"$R" a.rec -qd
"$R" --force=yes a.rec
"$R" --vers=2 a.rec
"$R" --help=1 a.rec
"$R" -j abc a.rec
"$R" --jobs=1025 a.rec
"$R" -j -3 a.rec
"$R" --format xml a.rec
"$R" --summary yaml a.rec
"$R" --format csv --time local a.rec
"$R" --format csv --newline cr a.rec
"$R" -d a.rec B.REC
"$R" -d '' a.rec
"$R" -o x.txt a.rec B.REC
"$R" -o x.txt -d out a.rec
"$R" --summary json -o - a.rec
"$R" -
"$R" --time split a.rec
"$R" --format text --from 2009-07-03 --meta a.rec
"$R" --newline lf a.rec
"$R" --format csv --delimiter :: a.rec
"$R" --format csv --delimiter . a.rec
"$R" --format csv --decimal-comma --delimiter , a.rec
"$R" --format csv --missing n,a a.rec
"$R" --format tsv --missing $'a\tb' a.rec
"$R" --format csv --missing xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx a.rec
"$R" --format csv --from '3 July 2009' a.rec
"$R" --format csv --to 2009-02-29 a.rec
"$R" --format csv --from 2009-07-04 --to 2009-07-03 a.rec
"$R" --bogus --help
# Two faults on one line: the one said is the one checked first.
"$R" -d a.rec -j abc B.REC
"$R" --format csv --newline cr --delimiter :: a.rec
"$R" --format csv --delimiter :: --from nonsense a.rec
"$R" --format csv --missing n,a --to nonsense a.rec
"$R" -j abc --summary yaml --format xml
"$R" --format xml --time split a.rec
CASES
)

# Runs case in a fresh copy of the fixture with program; leaves there
# stdout, stderr and status, beside the files the case left.
run_case() {
  local program=$1 command=$2 folder=$3
  cp -a "$fixture" "$folder"
  (cd "$folder" && R=$program bash -c "$command" >"$folder.stdout" 2>"$folder.stderr" </dev/null) &&
    status=0 || status=$?
  echo "$status" >"$folder.status"
  sed -i "s|$program|REC2TXT|g" "$folder.stdout" "$folder.stderr"
}

# The names and permission bits of the files in folder.
listing() { (cd "$1" && find . -printf '%M %p\n' | sort); }

total=0
differ=0
while IFS= read -r command; do
  [[ -z $command || $command == \#* ]] && continue
  total=$((total + 1))
  run_case "$reference" "$command" "$work/ref-$total"
  run_case "$new" "$command" "$work/new-$total"
  problems=""
  for part in stdout stderr status; do
    cmp -s "$work/ref-$total.$part" "$work/new-$total.$part" || problems+=" $part"
  done
  diff -r "$work/ref-$total" "$work/new-$total" >/dev/null || problems+=" files"
  [[ $(listing "$work/ref-$total") == "$(listing "$work/new-$total")" ]] || problems+=" modes"
  if [[ -n $problems ]]; then
    differ=$((differ + 1))
    echo "DIFFERS ($problems ): $command"
    for part in stdout stderr status; do
      diff "$work/ref-$total.$part" "$work/new-$total.$part" | head -5 || true
    done
  fi
  rm -rf "$work/ref-$total"* "$work/new-$total"*
done <<<"$cases"

echo "$total command lines, $((total - differ)) the same, $differ different"
((differ == 0))
