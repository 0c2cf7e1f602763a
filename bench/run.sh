#!/usr/bin/env bash
# Times rec2txt against the straightforward baseline converter, against cat
# writing the same number of bytes, and against the floor (write_floor: the
# same number of bytes written from memory into a new file), on generated
# recorder files, and checks the speed and memory targets. Exits 1 when a
# target is missed.
#
#   bench/run.sh                 2,000,000 records, random and realistic data
#   RECORDS=200000 bench/run.sh  a smaller file (ratios are less meaningful)
#   ROUNDS=30 bench/run.sh       more rounds of the interleaved timings (21)
#   SMALL_FILES=1000 bench/run.sh fewer files in the many-small-files case (5000)
#   CASES=small bench/run.sh     only some of the cases: random, realistic, small, compressed,
#                                pipeline (not run unless named: what each of the block
#                                pipeline's mechanisms earns, three series of ROUNDS rounds)
#   COMPRESSED_MB=50 bench/run.sh  a smaller compressed case (200 MB decompressed)
#
# Generated files are removed at the end; hyperfine's CSV exports stay in bench/out/.

# Needs hyperfine and GNU time (scripts/install-deps.sh installs both).
set -euo pipefail
cd "$(dirname "$0")/.."

readonly records=${RECORDS:-2000000}
readonly ROUNDS=${ROUNDS:-21}
readonly kinds=(random realistic)
readonly min_baseline_speedup=30   # baseline time / rec2txt time, at least
readonly max_cat_ratio=1.05        # rec2txt time / cat time, at most
readonly max_floor_ratio=1.05      # rec2txt time / write_floor time, at most
readonly max_pipe_cat_ratio=1.05   # rec2txt -o - | cat / cat text | cat, both to /dev/null, at most
readonly max_stdout_cat_ratio=1.5  # rec2txt -o - / cat, both to /dev/null, at most
readonly quiet_load=1.2            # a load average above this: the machine is busy
readonly quiet_steal=100           # ms a second the host took from this VM's processors, at most
readonly max_rss_kib=16384         # peak resident memory of rec2txt, below
readonly max_table_ratio=1.1       # rec2txt --format csv or tsv time / text time, at most
readonly small_files=${SMALL_FILES:-5000}  # the many-small-files case: this many files
readonly small_records=10                 # of this many records each
readonly max_small_cp_ratio=1.0   # rec2txt -d over them / cp -r of their outputs, at most
readonly compressed_mb=${COMPRESSED_MB:-200}  # the compressed case: this many MB decompressed
# Peak resident memory of a compressed file's conversion, the large file's
# less the file a fifth of its size's, below: two of the 2 MiB huge pages the
# buffers are in (one run to the next, a buffer may take one more); and
# below, whatever the size: rec2txt's own and xz -6's 8 MiB dictionary.
readonly max_compressed_growth_kib=4096
readonly max_compressed_rss_kib=32768

readonly build=build/release
readonly rec2txt=$build/rec2txt/rec2txt
readonly baseline=$build/bench/rec_baseline
readonly write_floor=$build/bench/write_floor
readonly recgen=$build/tools/recgen
# All outputs go to one folder, so every program writes to the same filesystem.
readonly out=${BENCH_OUT:-bench/out}

# The window's conversion against the converter's, in one process (headless).
readonly window_bench=$build/bench/window_bench

for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing; run scripts/install-deps.sh" >&2; exit 2; }
done

# Timings mean little on a busy machine: under load the single-threaded cat
# slows more than the two-threaded converter, which flatters the ratios. The
# load average (one minute) is printed at the start and the end; the end's
# includes about 1 of this script's own.
load_average() {
  local load _
  read -r load _ </proc/loadavg
  echo "$load"
}
# A virtual machine's processors are the host's threads: where the host runs
# other machines' work on them, the system counts the time it waited as
# stolen (the eighth column of /proc/stat, in hundredths of a second). A
# conversion on three threads waits on whichever of them the host holds
# up, the floor's one thread on its own: such spells raised rec2txt's medians
# to 1.6 to 3.6 times the floor's, the load average at 0.9 to 3.
# Prints the milliseconds stolen so far, 0 where the system does not count them.
stolen_ms() {
  if [[ -r /proc/stat ]]; then awk '/^cpu / { print $9 * 10; exit }' /proc/stat; else echo 0; fi
}

start_load=$(load_average)
echo "bench: load average $start_load at the start"
if awk -v average="$start_load" -v quiet="$quiet_load" 'BEGIN { exit !(average > quiet) }'; then
  echo "bench: warning: load average $start_load at the start (quiet: below $quiet_load);" \
    "other work running now makes the timings noisy" >&2
fi

if [[ ! -d $build ]]; then cmake --preset release; fi
cmake --build --preset release --target rec2txt recgen rec_baseline write_floor window_bench \
  pipeline_bench

mkdir -p "$out"
cleanup() {
  local kind
  for kind in "${kinds[@]}"; do rm -f "$out/$kind".{rec,reference.txt,baseline-check.txt}; done
  rm -f "$out"/{rec2txt,baseline,cat,floor,window}.txt "$out"/rec2txt.{csv,tsv} "$out"/stdin.txt
  rm -rf "$out"/small
}
trap cleanup EXIT

failures=()
fail() {
  echo "FAIL: $*"
  failures+=("$*")
}

# Field of hyperfine's CSV export for the command at row (1 = first command).
csv_field() {
  local csv=$1 row=$2 column=$3
  awk -F, -v row=$((row + 1)) -v column="$column" '
    NR == 1 { for (i = 1; i <= NF; ++i) if ($i == column) c = i }
    NR == row { print $c }' "$csv"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Times each command once per round, in turn, after running prepare, for a
# warm-up round and then `rounds` rounds. On a shared machine the load drifts
# over seconds: taking turns lets every command meet the same drift, where
# timing one command's runs after another's would charge it to whichever ran
# during a busy spell. Sets INTERLEAVED_MEDIANS and INTERLEAVED_FASTEST to the
# commands' median and fastest wall times in seconds, in command order.
interleave() {
  local rounds=$1 prepare=$2
  shift 2
  local commands=("$@") samples=() round i start end
  for ((round = 0; round <= rounds; ++round)); do
    for i in "${!commands[@]}"; do
      eval "$prepare"
      start=$EPOCHREALTIME
      eval "${commands[$i]}" >/dev/null
      end=$EPOCHREALTIME
      ((round == 0)) || samples[i]+="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') "
    done
  done
  INTERLEAVED_MEDIANS="" INTERLEAVED_FASTEST=""
  for i in "${!commands[@]}"; do
    INTERLEAVED_MEDIANS+="$(printf '%s\n' ${samples[i]} | sort -g |
      awk '{ t[NR] = $1 } END { print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }') "
    INTERLEAVED_FASTEST+="$(printf '%s\n' ${samples[i]} | sort -g | head -1) "
  done
}
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

bench_kind() {
  local kind=$1
  local input=$out/$kind.rec
  local reference=$out/$kind.reference.txt
  echo
  echo "== $kind data, $records records"
  "$recgen" --kind "$kind" -n "$records" --seed 1 "$input"

  # Byte-exactness first: a fast wrong converter is worth nothing.
  "$rec2txt" -q -f -o "$reference" "$input"
  "$baseline" "$input" "$out/$kind.baseline-check.txt"
  if ! cmp "$reference" "$out/$kind.baseline-check.txt"; then
    fail "$kind: rec2txt's output differs from the baseline's"
    return
  fi
  rm -f "$out/$kind.baseline-check.txt"
  echo "rec2txt and the baseline agree byte for byte ($(stat -c %s "$reference") bytes)"

  local rec2txt_out=$out/rec2txt.txt baseline_out=$out/baseline.txt cat_out=$out/cat.txt
  local window_out=$out/window.txt csv_out=$out/rec2txt.csv tsv_out=$out/rec2txt.tsv
  local floor_out=$out/floor.txt
  local text_cmd="$rec2txt -q -f -o $rec2txt_out $input"
  local text_size
  text_size=$(stat -c %s "$reference")

  # rec2txt against cat, and the CSV and TSV against the text, in the same
  # rounds. Each run writes a new file after the previous run's data reached
  # the disk, so no run pays for another's writeback. Inputs are in the page
  # cache (just written or read), as they are for the warm-up round.
  local medians fastest steal_before=$(stolen_ms) rounds_start=$EPOCHREALTIME
  interleave "$ROUNDS" "rm -f $rec2txt_out $cat_out $csv_out $tsv_out $window_out $floor_out; sync" \
    "$text_cmd" "cat $reference > $cat_out" \
    "$rec2txt -q -f --format csv -o $csv_out $input" \
    "$rec2txt -q -f --format tsv -o $tsv_out $input" \
    "$write_floor $text_size $floor_out"
  read -r -a medians <<<"$INTERLEAVED_MEDIANS"
  read -r -a fastest <<<"$INTERLEAVED_FASTEST"
  local t_rec2txt=${medians[0]} t_cat=${medians[1]} t_floor=${medians[4]}
  local steal_rate
  steal_rate=$(awk -v ms=$(($(stolen_ms) - steal_before)) -v a="$rounds_start" -v b="$EPOCHREALTIME" \
    'BEGIN { printf "%.0f", ms / (b - a) }')
  echo "host steal during these rounds: $steal_rate ms a second (quiet: up to $quiet_steal)"
  if below "$quiet_steal" "$steal_rate"; then
    echo "bench: warning: the host held up this machine's processors during the rounds;" \
      "the timings of rec2txt's threads suffer most" >&2
  fi

  # The baseline takes seconds a run: a few runs tell a ratio of thirty-odd.
  local csv=$out/$kind.baseline.csv
  hyperfine --style none --runs 3 --prepare "rm -f $baseline_out; sync" --export-csv "$csv" \
    "$baseline $input $baseline_out" >/dev/null
  local t_baseline
  t_baseline=$(csv_field "$csv" 1 median)

  local speedup cat_ratio floor_ratio
  speedup=$(ratio "$t_baseline" "$t_rec2txt")
  cat_ratio=$(ratio "$t_rec2txt" "$t_cat")
  floor_ratio=$(ratio "$t_rec2txt" "$t_floor")
  printf 'median wall time: rec2txt %.3f s, baseline %.3f s, cat %.3f s, floor %.3f s\n' \
    "$t_rec2txt" "$t_baseline" "$t_cat" "$t_floor"
  echo "baseline/rec2txt = ${speedup}x (target >= ${min_baseline_speedup}x)"
  echo "rec2txt/cat      = ${cat_ratio}x (target <= ${max_cat_ratio}x)"
  echo "rec2txt/floor    = ${floor_ratio}x (target <= ${max_floor_ratio}x)"
  # The fastest runs show what a busy machine hides; the targets use the medians.
  printf 'fastest runs: rec2txt %.3f s, cat %.3f s, floor %.3f s; rec2txt/cat = %sx, rec2txt/floor = %sx\n' \
    "${fastest[0]}" "${fastest[1]}" "${fastest[4]}" "$(ratio "${fastest[0]}" "${fastest[1]}")" \
    "$(ratio "${fastest[0]}" "${fastest[4]}")"
  below "$speedup" "$min_baseline_speedup" &&
    fail "$kind: rec2txt is only ${speedup}x faster than the baseline (target ${min_baseline_speedup}x)"
  below "$max_cat_ratio" "$cat_ratio" &&
    fail "$kind: rec2txt takes ${cat_ratio}x cat's time (target ${max_cat_ratio}x)"
  below "$max_floor_ratio" "$floor_ratio" &&
    fail "$kind: rec2txt takes ${floor_ratio}x the floor's time (target ${max_floor_ratio}x)"

  # Standard output to /dev/null against cat to /dev/null: no page cache to
  # fill, so this is the conversion's own cost against reading the text.
  interleave "$ROUNDS" ":" "$rec2txt -q -o - $input" "cat $reference"
  local stdout_medians stdout_ratio
  read -r -a stdout_medians <<<"$INTERLEAVED_MEDIANS"
  stdout_ratio=$(ratio "${stdout_medians[0]}" "${stdout_medians[1]}")
  printf 'to /dev/null: rec2txt -o - %.3f s, cat %.3f s; rec2txt/cat = %sx (target <= %sx)\n' \
    "${stdout_medians[0]}" "${stdout_medians[1]}" "$stdout_ratio" "$max_stdout_cat_ratio"
  below "$max_stdout_cat_ratio" "$stdout_ratio" &&
    fail "$kind: rec2txt -o - to /dev/null takes ${stdout_ratio}x cat's time (target ${max_stdout_cat_ratio}x)"

  # Into a pipe, as a script reads the text: the same reader (cat to
  # /dev/null) behind rec2txt and behind cat of the text.
  interleave "$ROUNDS" ":" "$rec2txt -q -o - $input | cat >/dev/null" "cat $reference | cat >/dev/null"
  local pipe_medians pipe_ratio
  read -r -a pipe_medians <<<"$INTERLEAVED_MEDIANS"
  pipe_ratio=$(ratio "${pipe_medians[0]}" "${pipe_medians[1]}")
  printf 'into a pipe: rec2txt -o - | cat %.3f s, cat | cat %.3f s; rec2txt/cat = %sx (target <= %sx)\n' \
    "${pipe_medians[0]}" "${pipe_medians[1]}" "$pipe_ratio" "$max_pipe_cat_ratio"
  below "$max_pipe_cat_ratio" "$pipe_ratio" &&
    fail "$kind: rec2txt -o - into a pipe takes ${pipe_ratio}x cat's time (target ${max_pipe_cat_ratio}x)"

  # CSV and TSV are held to the text's speed: the same records in another layout.
  local format index table_ratio
  for index in 2 3; do
    format=$([[ $index == 2 ]] && echo csv || echo tsv)
    table_ratio=$(ratio "${medians[$index]}" "$t_rec2txt")
    printf '%s: median %.3f s, %s/text = %sx (target <= %sx)\n' "$format" \
      "${medians[$index]}" "$format" "$table_ratio" "$max_table_ratio"
    below "$max_table_ratio" "$table_ratio" &&
      fail "$kind: rec2txt --format $format takes ${table_ratio}x the text's time (target ${max_table_ratio}x)"
  done

  # The window: at most 10% slower than the converter rec2txt runs.
  "$window_bench" "$input" "$ROUNDS" || fail "$kind: converting through the window is too slow"

  local rss
  rss=$(/usr/bin/time -f %M "$rec2txt" -q -f -o "$rec2txt_out" "$input" 2>&1 >/dev/null)
  echo "rec2txt peak resident memory: $rss KiB (target < $max_rss_kib KiB)"
  below "$rss" "$max_rss_kib" ||
    fail "$kind: rec2txt's peak resident memory is $rss KiB (target < $max_rss_kib KiB)"

  # The same file through a pipe on standard input: memory stays bounded
  # whatever the stream's length, and the bytes are the file's.
  rss=$(/usr/bin/time -f %M "$rec2txt" -q -f -o "$out/stdin.txt" - 2>&1 >/dev/null < <(cat "$input"))
  echo "rec2txt reading standard input: peak resident memory $rss KiB (target < $max_rss_kib KiB)"
  cmp -s "$reference" "$out/stdin.txt" || fail "$kind: rec2txt's text from standard input differs"
  below "$rss" "$max_rss_kib" ||
    fail "$kind: reading standard input, rec2txt's peak resident memory is $rss KiB (target < $max_rss_kib KiB)"
  rm -f "$out/stdin.txt"

  # For information: replacing an existing output. On ext4 the replacement
  # frees the old file's blocks and starts writing the new file's data to disk
  # (rec2txt's rename, the shell's truncation and cat's close), so both take
  # longer than with a fresh output.
  local existing_csv=$out/$kind.existing.csv
  hyperfine --style none --warmup 1 --runs 10 --prepare sync --export-csv "$existing_csv" \
    "$text_cmd" "cat $reference > $cat_out"
  printf 'over an existing output (median): rec2txt %.3f s, cat %.3f s, rec2txt/cat = %sx\n' \
    "$(csv_field "$existing_csv" 1 median)" "$(csv_field "$existing_csv" 2 median)" \
    "$(ratio "$(csv_field "$existing_csv" 1 median)" "$(csv_field "$existing_csv" 2 median)")"

  rm -f "$input" "$reference" "$rec2txt_out" "$baseline_out" "$cat_out" "$window_out" "$floor_out"
  rm -f "$csv_out" "$tsv_out"
}

# Many small files: what each file costs beyond its bytes (threads, buffers,
# path look-ups, the temporary file and its rename), against cp -r copying the
# same outputs, which pays only for creating and writing each file.
bench_small_files() {
  local small=$out/small
  echo
  echo "== $small_files files of $small_records records, rec2txt -d against cp -r"
  rm -rf "$small"
  mkdir -p "$small/in" "$small/ref"
  local i
  for ((i = 0; i < small_files; ++i)); do
    "$recgen" --kind realistic -n "$small_records" --seed "$i" "$small/in/f$i.rec" >/dev/null
  done
  "$rec2txt" -q -d "$small/ref" "$small/in"
  # Every file's text is checked once, against a run with one job at a time.
  mkdir "$small/serial"
  "$rec2txt" -q -j 1 -d "$small/serial" "$small/in"
  diff -r "$small/ref" "$small/serial" >/dev/null || fail "small files: outputs differ between runs"
  local medians
  interleave "$ROUNDS" "rm -rf $small/out $small/copy; mkdir $small/out; sync" \
    "$rec2txt -q -d $small/out $small/in" "cp -r $small/ref $small/copy"
  read -r -a medians <<<"$INTERLEAVED_MEDIANS"
  local small_ratio
  small_ratio=$(ratio "${medians[0]}" "${medians[1]}")
  printf 'median wall time: rec2txt %.3f s, cp -r %.3f s\n' "${medians[0]}" "${medians[1]}"
  echo "rec2txt/cp -r    = ${small_ratio}x (target <= ${max_small_cp_ratio}x)"
  below "$max_small_cp_ratio" "$small_ratio" &&
    fail "small files: rec2txt takes ${small_ratio}x the time of cp -r (target ${max_small_cp_ratio}x)"
  rm -rf "$small"
}

# Compressed recorder files, decompressed as they are read: memory stays
# flat whatever the size (the large file's peak resident memory against that
# of one a fifth of its size, both well past every buffer and dictionary),
# and the text is the uncompressed file's. For information: the time against the uncompressed
# file's and against the format's own command decompressing to /dev/null.
bench_compressed() {
  local dir=$out/compressed
  echo
  echo "== compressed files of ${compressed_mb} MB decompressed, against $((compressed_mb / 5)) MB"
  rm -rf "$dir"
  mkdir -p "$dir"
  local large=$((compressed_mb * 1000000 / 28)) small=$((compressed_mb * 1000000 / 5 / 28))
  "$recgen" --kind realistic -n "$large" --seed 5 "$dir/large.rec" >/dev/null
  "$recgen" --kind realistic -n "$small" --seed 6 "$dir/small.rec" >/dev/null
  "$rec2txt" -q -f -o "$dir/large.reference.txt" "$dir/large.rec"
  local plain_time
  plain_time=$( { /usr/bin/time -f %e "$rec2txt" -q -f -o "$dir/out.txt" "$dir/large.rec" 2>&1 >/dev/null; } )
  echo "uncompressed: $plain_time s"
  local format suffix tool size rss_large rss_small seconds tool_seconds
  for format in gzip:gz xz:xz bzip2:bz2 zstd:zst; do
    tool=${format%%:*}
    suffix=${format##*:}
    for size in large small; do
      "$tool" -c -q "$dir/$size.rec" >"$dir/$size.rec.$suffix"
    done
    rss_large=$(/usr/bin/time -f %M "$rec2txt" -q -f -o "$dir/out.txt" "$dir/large.rec.$suffix" 2>&1 >/dev/null)
    cmp -s "$dir/large.reference.txt" "$dir/out.txt" || fail "compressed: the text of $tool's file differs"
    rss_small=$(/usr/bin/time -f %M "$rec2txt" -q -f -o "$dir/out.txt" "$dir/small.rec.$suffix" 2>&1 >/dev/null)
    seconds=$( { /usr/bin/time -f %e "$rec2txt" -q -f -o "$dir/out.txt" "$dir/large.rec.$suffix" 2>&1 >/dev/null; } )
    tool_seconds=$( { /usr/bin/time -f %e "$tool" -d -c -q "$dir/large.rec.$suffix" 2>&1 >/dev/null; } )
    printf '%s: %s MB compressed; peak resident memory %s KiB (%s MB: %s KiB); %s s (%s -d: %s s)\n' \
      "$tool" "$(( $(stat -c %s "$dir/large.rec.$suffix") / 1000000 ))" "$rss_large" \
      "$((compressed_mb / 5))" "$rss_small" "$seconds" "$tool" "$tool_seconds"
    below "$rss_large" "$max_compressed_rss_kib" ||
      fail "compressed: $tool's peak resident memory is $rss_large KiB (target < $max_compressed_rss_kib KiB)"
    below $((rss_large - rss_small)) "$max_compressed_growth_kib" ||
      fail "compressed: $tool's peak resident memory grows by $((rss_large - rss_small)) KiB from $((compressed_mb / 5)) MB to ${compressed_mb} MB (target < $max_compressed_growth_kib KiB)"
    rm -f "$dir/large.rec.$suffix" "$dir/small.rec.$suffix"
  done
  rm -rf "$dir"
}

# Each mechanism of the block pipeline left out in turn (bench/pipeline_bench.cpp),
# on both kinds of data, in three series: a mechanism earns its lines where
# leaving it out moves the median or the slowest round beyond the spread of
# the series (bench/README.md, "What each mechanism of the pipeline earns").
bench_pipeline() {
  local kind series
  for kind in "${kinds[@]}"; do
    "$recgen" -n "$records" --kind "$kind" "$out/$kind.rec" >/dev/null
    for series in 1 2 3; do
      echo "pipeline, $kind data, series $series (load average $(load_average)):"
      "$build/bench/pipeline_bench" "$out/$kind.rec" "$out" "$ROUNDS"
    done
  done
}

for case in ${CASES:-${kinds[*]} small compressed}; do
  case $case in
    small) bench_small_files ;;
    compressed) bench_compressed ;;
    pipeline) bench_pipeline ;;
    *) bench_kind "$case" ;;
  esac
done

echo
end_load=$(load_average)
echo "bench: load average $start_load at the start, $end_load at the end"
if awk -v average="$start_load" -v quiet="$quiet_load" 'BEGIN { exit !(average > quiet) }'; then
  echo "bench: warning: the machine was busy when this began; repeat on a quiet one" >&2
fi
if [[ ${#failures[@]} -gt 0 ]]; then
  echo "bench: ${#failures[@]} target(s) missed:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
echo "bench: all targets met"
