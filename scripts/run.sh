#!/usr/bin/env bash
# Builds the programs and opens the window. Without a display it says so and
# converts the shipped sample recorder file with rec2txt instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  cmake --build --preset release --target recconvert
  exec build/release/recconvert
fi
cmake --build --preset release --target rec2txt
echo "No display here (DISPLAY and WAYLAND_DISPLAY are unset), so the window cannot open."
echo "Converting samples/sample.rec with rec2txt instead."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build/release/rec2txt/rec2txt -d "$out" samples/sample.rec
echo "samples/sample.rec converted; first lines of $out/sample.txt:"
head -n 5 "$out/sample.txt"
