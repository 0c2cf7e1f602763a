#!/usr/bin/env bash
# The page's benchmarks (bench/README.md, "In a browser"): the formats in
# WebAssembly (SIMD and scalar, under Node) against the same source natively
# on one thread, then the page in headless Chromium against the floor of
# each way of saving, its plot's first picture, and the memory of the
# browser's processes converting a 1 GB and a 4 GiB file.
#
#   bench/web/run.sh                  all of it (the 4 GiB case writes 16 GB of text, then removes it)
#   RECORDS=200000 ROUNDS=3 bench/web/run.sh   smaller and quicker
#   MEMORY="" bench/web/run.sh        no memory cases
#
# Needs build/web (cmake --preset web && cmake --build --preset web) and
# build/release (its recgen and web_format_time).
set -euo pipefail
cd "$(dirname "$0")/../.."
readonly records=${RECORDS:-2000000}
readonly rounds=${ROUNDS:-7}
readonly memory=${MEMORY-1g 4g}
readonly web=build/web
readonly release=build/release
readonly scratch=${BENCH_OUT:-bench/out}/web
mkdir -p "$scratch"
trap 'rm -f "$scratch"/*.rec' EXIT

echo "== The formats, 2,000,000 typical records in the page's pieces (median of 9)"
echo "-- WebAssembly, SIMD128 (Node $(node --version))"
node "$web/bench/web/web_format_time_simd.js"
echo "-- WebAssembly, scalar"
node "$web/bench/web/web_format_time_scalar.js"
echo "-- native, one thread"
taskset -c 0 "$release/bench/web/web_format_time"

files=()
for size in $memory; do
  case $size in
    1g) count=38347922 ;;   # 1 GiB
    4g) count=153391689 ;;  # 4 GiB and 8 bytes: offsets past 2^32
    *) echo "MEMORY: 1g or 4g, not $size" >&2; exit 2 ;;
  esac
  "$release/tools/recgen" -n "$count" "$scratch/$size.rec"
  files+=("$scratch/$size.rec")
done
echo "== The page in Chromium ($(chromium --version 2>/dev/null | head -1))"
node bench/web/page_bench.mjs "$web/web/site" web/node_modules "$release/tools/recgen" \
  --records "$records" --rounds "$rounds" ${files[@]:+--memory "${files[@]}"}
