#!/usr/bin/env bash
# Converts the same files with a Linux build's rec2txt and with rec2txt.exe
# under Wine, and fails on the first output, summary, message or exit status
# that differs. Prints the time each took for the largest file.
#   same_outputs.sh LINUX_BUILD WINE_RUN REC2TXT_EXE SOURCE_DIR WORK_DIR
set -euo pipefail
linux_build=$1 wine_run=$2 exe=$3 source=$4 work=$5
linux=$linux_build/rec2txt/rec2txt
recgen=$linux_build/tools/recgen
if [[ ! -x $linux || ! -x $recgen ]]; then
  echo "SKIPPED: no Linux build at $linux_build (cmake --preset release && cmake --build --preset release)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/in"
cd "$work/in"

# The inputs: the sample, 2,000,000 realistic records, random records, and
# random bytes cut where a file is empty, inside the header, at its end,
# inside the first record, at its end and a byte past it.
cp "$source/samples/sample.rec" sample.rec
"$recgen" -n 2000000 --seed 24 big.rec
"$recgen" --kind random -n 20000 --seed 7 random.rec
for size in 0 1 11 12 13 39 40 41 123 $((12 + 28 * 1000 + 27)); do
  head -c "$size" random.rec > "cut-$size.rec"
done
inputs=(*.rec)

# Each program converts every input from a copy of its own, so that every
# name it says is spelled the same; the outputs and what it said are kept.
run_all() {
  local where=$1
  shift
  mkdir -p "$work/$where/in"
  cp "$work/in/"*.rec "$work/$where/in/"
  cd "$work/$where/in"
  local case=0
  for options in "" "--format csv" "--format tsv" \
                 "--format csv --time split --decimal-comma --meta --missing NaN" \
                 "--format csv --newline lf --from 2009-07-03 --to 2030-01-01T12:00"; do
    case=$((case + 1))
    mkdir -p "../case-$case"
    for input in "${inputs[@]}"; do
      local status=0
      # shellcheck disable=SC2086
      "$@" $options -o "../case-$case/$input.out" "$input" 2> "../case-$case/$input.err" ||
        status=$?
      echo "$status" > "../case-$case/$input.status"
    done
  done
  # Several files at once, the summary as JSON.
  mkdir -p ../batch
  local status=0
  "$@" -f -j 4 --summary json -d ../batch "${inputs[@]}" > ../summary.json 2> ../summary.err ||
    status=$?
  echo "$status" > ../summary.status
}

milliseconds() { echo $(( $(date +%s%N) / 1000000 )); }

start=$(milliseconds)
run_all linux "$linux"
linux_ms=$(( $(milliseconds) - start ))
start=$(milliseconds)
run_all windows "$wine_run" "$exe"
windows_ms=$(( $(milliseconds) - start ))

if ! diff -r "$work/linux" "$work/windows"; then
  echo "FAILED: rec2txt.exe's outputs differ from the Linux build's (above)"
  exit 1
fi
count=$(find "$work/linux" -type f | wc -l)
echo "same: $count outputs, summaries, messages and exit statuses of ${#inputs[@]} inputs"

# The time of one conversion of the largest file, as text, on each.
cd "$work/in"
time_of() {
  local start
  start=$(milliseconds)
  "$@" -q -f -o big.txt big.rec
  echo $(( $(milliseconds) - start ))
}
echo "big.rec (2,000,000 records, $(stat -c %s big.rec) bytes) to text:" \
     "Linux $(time_of "$linux") ms, Windows under Wine $(time_of "$wine_run" "$exe") ms"
echo "all cases: Linux ${linux_ms} ms, Windows under Wine ${windows_ms} ms"
