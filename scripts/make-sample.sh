#!/usr/bin/env bash
# Regenerates the shipped sample recorder file and its golden text.
# The golden text is checked against an independent reference by the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target recgen rec2txt
build/release/tools/recgen --kind realistic --seed 1 -n 200 samples/sample.rec
build/release/rec2txt/rec2txt -q -f -o tests/data/sample.txt samples/sample.rec
