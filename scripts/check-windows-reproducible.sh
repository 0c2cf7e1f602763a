#!/usr/bin/env bash
# Checks that the Windows packages are reproducible: builds the zip and the
# installer twice, each from a clone of this checkout's commit (HEAD: commit
# what you mean to check) in a temporary folder of its own, the second begun
# at least a minute after the first, and compares their SHA-256 checksums.
# Too slow for the tests and CI (two builds of the programs); run by hand:
#
#   scripts/check-windows-reproducible.sh [windows-x64|windows-x86]
#
# Exit status 0 when both builds gave the same bytes, 1 when they did not
# (both checksum lists are shown, and the folders kept for a look).
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-windows-x64}
commit=$(git -C "$source" rev-parse HEAD)
work=$(mktemp -d "${TMPDIR:-/tmp}/windows-reproducible.XXXXXX")
keep=false
trap '$keep || rm -rf "$work"' EXIT

# Builds the packages of a clone made in folder $1; prints their checksums.
build_packages() {
  local clone=$1
  git clone -q --no-hardlinks "$source" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  (
    cd "$clone"
    cmake --preset "$preset" >"$clone.log" 2>&1
    cmake --build --preset "$preset" -j4 --target rec2txt recconvert >>"$clone.log" 2>&1
    cpack --config "build/$preset/CPackConfig.cmake" -B "$clone-packages" >>"$clone.log" 2>&1
  ) || { keep=true; echo "the build in $clone failed: $clone.log" >&2; exit 2; }
  (cd "$clone-packages" && sha256sum -- *.zip *.msi)
}

echo "$commit, $preset: first build in $work/first" >&2
started=$SECONDS
first=$(build_packages "$work/first")
while (( SECONDS - started < 60 )); do sleep 5; done
echo "second build in $work/another-folder" >&2
second=$(build_packages "$work/another-folder")
if [[ "$first" == "$second" ]]; then
  echo "reproducible:"
  echo "$first"
  exit 0
fi
keep=true
echo "NOT reproducible (the builds are kept in $work):"
echo "first:"
echo "$first"
echo "second:"
echo "$second"
exit 1
