#!/usr/bin/env bash
# Installs the Debian packages that what you name needs, if missing:
#
#   run      the window and rec2txt built (scripts/run.sh)
#   test     everything the tests need: run's, the test suites', the fuzz
#            targets', the Python package's, windows' and web's (scripts/test.sh)
#   windows  the Windows builds, their tests under Wine, their zip and installer
#   web      the page: WebAssembly by emscripten, its tests in Node and Chromium,
#            and its npm packages
#
# More than one may be given (scripts/install-deps.sh run windows); with none,
# test. --list prints the packages of the sets named, one a line, installed or
# not, and installs nothing (scripts/count-packages.sh reads it).
#
# Each set is a list of one package a line, or a few that serve one purpose
# on a line with a comment saying which, so that lists grown on two branches
# merge line by line.
set -euo pipefail

usage() {
  echo "usage: $0 [--list] [run|test|windows|web]..." >&2
  exit 2
}

# What every set builds with.
build_packages=(
  build-essential
  cmake
  ninja-build
  pkg-config
)

run_packages=(
  nlohmann-json3-dev  # rec2txt's JSON report
  qt6-base-dev  # the window
  qt6-base-dev-tools  # ... its moc, uic and rcc
  libgl-dev  # ... whose Qt's CMake files look for OpenGL
  fonts-liberation2  # ... and its font, whose widths fit its layout
  zlib1g-dev  # compressed recorder files read: .gz
  liblzma-dev  # .xz
  libbz2-dev  # .bz2
  libzstd-dev  # .zst
)

test_packages=(
  libgtest-dev libgmock-dev  # the C++ tests
  libbenchmark-dev  # bench/'s micro-benchmark
  hyperfine time  # ... and the benchmarks of whole programs
  fonts-dejavu-core
  python3-pandas desktop-file-utils shared-mime-info  # CSV read by pandas; desktop files checked
  xvfb xauth xdotool  # the window's tests on a real X server
  openbox x11-utils  # ... under a window manager (xprop sees it take the screen)
  libx11-dev  # ... and asked whether it is alive, as a window manager asks (_NET_WM_PING)
  xz-utils bzip2 zstd  # compressed files made by their commands, for the fuzzers' seeds and the benchmarks
  lintian man-db appstream  # the Debian packages, manual pages and AppStream metadata checked
  bash-completion  # rec2txt's completion in each shell
  zsh
  fish
  python3-dev pybind11-dev python3-numpy python3-dask python3-distributed  # the Python package
  python3-pytest mypy  # its tests, and its type hints checked as a user's script sees them
  python3-venv python3-pip python3-setuptools python3-wheel  # ... built and installed by pip
  python3-fsspec python3-packaging  # ... with its extras; its metadata compared by the tests
  python3-zstandard  # ... zstd-compressed files at URLs, which fsspec decompresses with it
  clang libclang-rt-14-dev  # the fuzz targets: clang's libFuzzer and sanitizer runtime
  clang-format  # the sources' layout checked (tests/build/format_check.cmake)
  acl  # ACLs set and read back by the tests of replaced files
  exfatprogs exfat-fuse dosfstools fusefat  # recorder cards: FAT and exFAT images mounted through FUSE
)
# A 32-bit C++ library, to check that the formatter builds for 32-bit x86.
if [[ "$(dpkg --print-architecture)" == amd64 ]]; then
  test_packages+=(g++-multilib)
fi

# MinGW-w64 of the posix thread model (std::thread), GoogleTest's source to
# build for it, and 64-bit Wine to test under; never wine32, which this
# machine cannot run and which breaks the wine command.
windows_packages=(
  nlohmann-json3-dev  # staged in the build folder for rec2txt's JSON report
  g++-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-posix
  googletest
  wine
  wine64
  libz-mingw-w64-dev  # zlib for them, linked in: .gz read on Windows
  fonts-wine  # Wine's own fonts: the window's MS Sans Serif, Tahoma in its dialogs
  wixl  # the installers (Windows Installer packages)
  msitools  # msibuild, which writes what wixl cannot into their tables
  faketime  # wixl and msibuild run at the changelog's date: the same bytes each build
  xvfb xauth xdotool  # the window's tests on Wine's desktop on a real X server
  python3  # ... driven by tests/windows/ and the desktop tests' scripts
)

# WebAssembly by Debian's emscripten and binaryen, its tests in Node and in
# Debian's Chromium (driven by npm's playwright-core, never a browser of its own).
web_packages=(
  emscripten
  binaryen
  nodejs
  chromium
  googletest  # GoogleTest's source, built with emscripten for the tests
)
# npm comes with some builds of Node.js; Debian packages it apart.
command -v npm >/dev/null || web_packages+=(npm)

list_only=false
sets=()
for argument in "$@"; do
  case "$argument" in
    --list) list_only=true ;;
    run | test | windows | web) sets+=("$argument") ;;
    *) usage ;;
  esac
done
[[ ${#sets[@]} -gt 0 ]] || sets=(test)

packages=("${build_packages[@]}")
web=false
for set in "${sets[@]}"; do
  case "$set" in
    run) packages+=("${run_packages[@]}") ;;
    test)
      packages+=("${run_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}" "${web_packages[@]}")
      web=true
      ;;
    windows) packages+=("${windows_packages[@]}") ;;
    web)
      packages+=("${web_packages[@]}")
      web=true
      ;;
  esac
done
# (Not a process substitution: a fresh chroot has no /dev/fd.)
mapfile -t packages <<<"$(printf '%s\n' "${packages[@]}" | sort -u)"

if $list_only; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

install_web_packages() {
  # The page's npm packages, from its lock file alone (uPlot, playwright-core).
  local folder
  folder="$(dirname "$0")/../web"
  if [[ ! "$folder/node_modules/.package-lock.json" -nt "$folder/package-lock.json" ]]; then
    npm ci --prefix "$folder" --no-audit --no-fund --loglevel=error
  fi
}

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == *"ok installed"* ]] || missing+=("$package")
done
# Another apt or dpkg at work (an unattended upgrade, a second install) is
# waited for, ten minutes at most, rather than failed on at once: dpkg's lock
# by apt itself (DPkg::Lock::Timeout), the locks apt takes without a timeout
# (its package lists' in an update, its downloads') by trying again.
readonly lock_wait=600 lock_poll=2
apt_get() {
  local log waited=0 status
  log=$(mktemp)
  while true; do
    status=0
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=$lock_wait "$@" 2>&1 |
      tee "$log" || status=$?
    if ((status == 0)) || ! grep -q "Could not get lock" "$log" || ((waited >= lock_wait)); then
      rm -f "$log"
      return "$status"
    fi
    echo "Another apt holds its lock; trying again in $lock_poll s." >&2
    sleep $lock_poll
    waited=$((waited + lock_poll))
  done
}
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
if $web; then
  install_web_packages
fi
