#!/usr/bin/env bash
# Builds the programs and opens the window. Without a display it says so and
# converts the shipped sample recorder file with rec2txt instead.
#
# It installs only what the programs build with (install-deps.sh run), and
# builds them in build/run without the tests, whose libraries that set leaves
# out; scripts/test.sh builds everything in build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake --preset run
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  cmake --build --preset run --target recconvert
  exec build/run/recconvert
fi
cmake --build --preset run --target rec2txt
echo "No display here (DISPLAY and WAYLAND_DISPLAY are unset), so the window cannot open."
echo "Converting samples/sample.rec with rec2txt instead."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build/run/rec2txt/rec2txt -d "$out" samples/sample.rec
echo "samples/sample.rec converted; first lines of $out/sample.txt:"
head -n 5 "$out/sample.txt"
