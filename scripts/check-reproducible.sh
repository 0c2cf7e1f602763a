#!/usr/bin/env bash
# Checks that the packages are reproducible: clones this repository's
# committed HEAD twice, into two temporary folders of different names and
# depths, builds and packages each (the second build at least a minute after
# the first began, so that every time the build could record differs), and
# compares the packages byte for byte. Then it unpacks the first clone's
# packages and looks in every file for the folders the two clones were in.
#
#   scripts/check-reproducible.sh [--keep] [debian] [windows-x64] [windows-x86]
#
# Which packages: the Debian packages, the 64-bit and the 32-bit Windows zip
# and installer; all of them when none is named. --keep leaves the clones and
# their packages in the temporary folder (named at the end) to look into.
# Exit status 0 when every package is the same bytes in both and names
# neither folder.
#
# Too slow for CI (two builds of each): run it before a release, or after a
# change to the build or the packages. JOBS: the builds' parallel jobs (4).
#
# Each kind of package is a builder below, a function BUILDER CLONE OUT that
# builds in CLONE and leaves its packages in the folder OUT; add one for
# another kind of package, and every file it leaves is compared and searched.
set -euo pipefail
repository=$(cd "$(dirname "$0")/.." && pwd -P)
jobs=${JOBS:-4}

keep=false
builders=()
for argument in "$@"; do
  case "$argument" in
    --keep) keep=true ;;
    debian) builders+=(debian_packages) ;;
    windows-x64 | windows-x86) builders+=("${argument/-/_}_packages") ;;
    *)
      echo "usage: $0 [--keep] [debian] [windows-x64] [windows-x86]" >&2
      exit 2
      ;;
  esac
done
[[ ${#builders[@]} -gt 0 ]] || builders=(debian_packages windows_x64_packages windows_x86_packages)

# The Debian packages: the release build, then cpack (desktop/CMakeLists.txt).
debian_packages() {
  local clone=$1 out=$2
  (
    cd "$clone"
    cmake --preset release
    cmake --build --preset release -j "$jobs"
    cpack -G DEB --config build/release/CPackConfig.cmake -B "$out/cpack"
  ) >"$clone.debian.log" 2>&1 || {
    tail -n 30 "$clone.debian.log"
    return 1
  }
  mv "$out/cpack/"*.deb "$out/"
  rm -rf "$out/cpack"
}

# The Windows zip and installer of a preset (desktop/windows/): the two
# programs cross-built, then cpack.
windows_packages() {
  local preset=$1 clone=$2 out=$3
  (
    cd "$clone"
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs" --target rec2txt recconvert
    cpack --config "build/$preset/CPackConfig.cmake" -B "$out/cpack-$preset"
  ) >"$clone.$preset.log" 2>&1 || {
    tail -n 30 "$clone.$preset.log"
    return 1
  }
  mv "$out/cpack-$preset/"*.zip "$out/cpack-$preset/"*.msi "$out/"
  rm -rf "$out/cpack-$preset"
}
windows_x64_packages() { windows_packages windows-x64 "$@"; }
windows_x86_packages() { windows_packages windows-x86 "$@"; }

# unpack FILE FOLDER: FILE's contents into FOLDER, for the search.
unpack() {
  case "$1" in
    *.deb)
      dpkg-deb -x "$1" "$2"
      dpkg-deb -e "$1" "$2/DEBIAN"
      ;;
    *.zip) /usr/bin/python3 -m zipfile -e "$1" "$2" ;;
    *) cp "$1" "$2/" ;;
  esac
}

# explain A B: where two packages of one name differ.
explain() {
  cmp "$1" "$2" | head -n 1 || true
  if [[ $1 == *.deb ]]; then
    diff <(dpkg-deb --contents "$1") <(dpkg-deb --contents "$2") | head -n 10 || true
  fi
  command -v diffoscope >/dev/null && echo "  (diffoscope $1 $2 shows every difference)"
}

top=$(mktemp -d /tmp/reproducible.XXXXXX)
if ! $keep; then
  trap 'rm -rf "$top"' EXIT
fi
first=$top/one/recconvert
second=$top/second-clone/elsewhere/recconvert-again
started=$(date +%s)
for clone in "$first" "$second"; do
  if [[ $clone == "$second" ]]; then
    # The second build begins a minute after the first at the earliest.
    wait_for=$((started + 60 - $(date +%s)))
    ((wait_for <= 0)) || sleep "$wait_for"
  fi
  echo "cloning and building in $clone ..."
  git clone --quiet --no-hardlinks "$repository" "$clone"
  mkdir -p "$clone.packages"
  for builder in "${builders[@]}"; do
    "$builder" "$clone" "$clone.packages"
  done
done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
mapfile -t made < <(cd "$first.packages" && ls)
mapfile -t made_again < <(cd "$second.packages" && ls)
[[ ${#made[@]} -gt 0 ]] || fail "the builders made no package"
[[ "${made[*]}" == "${made_again[*]}" ]] ||
  fail "the two clones made other packages: '${made[*]}' and '${made_again[*]}'"
for package in "${made[@]}"; do
  read -r sum _ < <(sha256sum "$first.packages/$package")
  if [[ -f $second.packages/$package ]] && cmp -s "$first.packages/$package" "$second.packages/$package"; then
    echo "same   $sum  $package"
  else
    echo "DIFFER $sum  $package"
    explain "$first.packages/$package" "$second.packages/$package"
    fail "$package differs between the two clones"
  fi
  unpacked=$top/unpacked/$package
  mkdir -p "$unpacked"
  unpack "$first.packages/$package" "$unpacked"
  # The build's folders, each clone's, and the temporary folder above them.
  for folder in "$first" "$second" "$top"; do
    naming=$(grep -r -l -a -F -- "$folder" "$unpacked" || true)
    [[ -z $naming ]] || fail "$package names the folder $folder in: ${naming//$unpacked\//}"
  done
done

if $keep; then echo "the clones and their packages: $top"; fi
if ((failures > 0)); then exit 1; fi
echo "reproducible: ${#made[@]} packages the same bytes from two clones in two folders"
