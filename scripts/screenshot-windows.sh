#!/usr/bin/env bash
# Takes the picture of recconvert.exe's window as it opens under Wine, into
# docs/window-windows.png (or the file given): builds the windows-x64 preset
# and runs its end-to-end test, which saves the picture as it starts the
# program on Wine's virtual desktop (xvfb-run: no display of your own needed).
set -euo pipefail
cd "$(dirname "$0")/.."
output="${1:-docs/window-windows.png}"
scripts/install-deps.sh
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 -j6 --target recconvert window_probe
ctest --preset windows-x64 -R 'WindowOnWine\.EndToEnd' >/dev/null
cp build/windows-x64/window-windows.png "$output"
echo "$output written"
