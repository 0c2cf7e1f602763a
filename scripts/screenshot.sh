#!/usr/bin/env bash
# Renders the window as it looks at start into docs/window.png (or the file
# given), offscreen: no display needed.
set -euo pipefail
cd "$(dirname "$0")/.."
output="${1:-docs/window.png}"
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target window_screenshot
QT_QPA_PLATFORM=offscreen build/release/window/window_screenshot "$output"
echo "$output written"
