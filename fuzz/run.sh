#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UBSan) and runs
# each for a bounded time, starting from the seeds in fuzz/corpus/.
#
#   fuzz/run.sh [SECONDS] [TARGET...]      TARGET: convert, rec2txt, decompress (default: all)
#
# SECONDS is per target (default 30). Inputs that reach new code are kept in
# build/fuzz/corpus/TARGET and reused by the next run. libFuzzer's output goes
# to build/fuzz/TARGET.log; its closing figures are shown. An input that fails
# a check or crashes is saved in build/fuzz/findings/, the end of the log is
# shown and the script fails. Extra libFuzzer flags can be given in
# FUZZ_FLAGS, e.g. FUZZ_FLAGS="-jobs=2 -workers=2".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-30}
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(convert rec2txt decompress)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

mkdir -p build/fuzz/findings
for target in "${targets[@]}"; do
  corpus=$root/build/fuzz/corpus/$target
  log=$root/build/fuzz/$target.log
  mkdir -p "$corpus"
  flags=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -print_funcs=0
         -artifact_prefix="$root/build/fuzz/findings/$target-")
  # rec2txt reports on standard error for nearly every command line.
  [[ $target == rec2txt ]] && flags+=(-close_fd_mask=3)
  echo "fuzzing $target for $seconds s (log: $log)"
  # shellcheck disable=SC2086  # FUZZ_FLAGS is a list of flags
  if ! "build/fuzz/fuzz/${target}_fuzzer" "${flags[@]}" ${FUZZ_FLAGS:-} \
      "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz/run.sh: $target failed; the input is in build/fuzz/findings/" >&2
    exit 1
  fi
  grep -E '^(Done|stat::)' "$log" || true
  echo "corpus: $(find "$corpus" -type f | wc -l) inputs"
done
