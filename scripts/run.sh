#!/usr/bin/env bash
# Builds the programs and converts the shipped sample recorder file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target rec2txt
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build/release/rec2txt/rec2txt -d "$out" samples/sample.rec
echo "samples/sample.rec converted; first lines of $out/sample.txt:"
head -n 5 "$out/sample.txt"
