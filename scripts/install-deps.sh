#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need, if missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
  fonts-liberation2  # the window's font, whose widths fit its layout
  hyperfine time
  python3-pandas desktop-file-utils shared-mime-info  # CSV read by pandas; desktop files checked
  xvfb xauth xdotool  # the window's tests on a real X server
  openbox x11-utils  # ... under a window manager (xprop sees it take the screen)
  libx11-dev  # ... and asked whether it is alive, as a window manager asks (_NET_WM_PING)
  zlib1g-dev liblzma-dev libbz2-dev libzstd-dev  # compressed recorder files read (.gz, .xz, .bz2, .zst)
  xz-utils bzip2 zstd  # ... and made by their commands, for the fuzzers' seeds and the benchmarks
  lintian man-db appstream  # the Debian packages, manual pages and AppStream metadata checked
  bash-completion zsh fish  # rec2txt's completion in each shell
  python3-dev pybind11-dev python3-numpy python3-dask python3-distributed  # the Python package
  python3-pytest mypy  # its tests, and its type hints checked as a user's script sees them
  python3-venv python3-pip python3-setuptools python3-wheel  # ... built and installed by pip
  python3-fsspec python3-packaging  # ... with its extras; its metadata compared by the tests
  python3-zstandard  # ... zstd-compressed files at URLs, which fsspec decompresses with it
  clang libclang-rt-14-dev  # the fuzz targets: clang's libFuzzer and sanitizer runtime
  clang-format  # the sources' layout checked (tests/build/format_check.cmake)
  acl  # ACLs set and read back by the tests of replaced files
  exfatprogs exfat-fuse dosfstools fusefat  # recorder cards: FAT and exFAT images mounted through FUSE
  # The Windows builds: MinGW-w64 of the posix thread model (std::thread),
  # GoogleTest's source to build for them, and 64-bit Wine to test under; never
  # wine32, which this machine cannot run and which breaks the wine command.
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest wine wine64
  libz-mingw-w64-dev  # ... with zlib for them, linked in: .gz read on Windows
  fonts-wine  # ... with Wine's own fonts: the window's MS Sans Serif, Tahoma in its dialogs
  wixl  # ... and their installers (Windows Installer packages)
  msitools  # ... msibuild, which writes what wixl cannot into their tables
  faketime  # ... with wixl and msibuild run at the changelog's date: the same bytes each build
  # The page (the web preset): WebAssembly by Debian's emscripten and
  # binaryen, its tests in Node and in Debian's Chromium (driven by npm's
  # playwright-core, never a browser of its own).
  emscripten binaryen nodejs chromium
)
# npm comes with some builds of Node.js; Debian packages it apart.
command -v npm >/dev/null || packages+=(npm)
# A 32-bit C++ library, to check that the formatter builds for 32-bit x86.
if [[ "$(dpkg --print-architecture)" == amd64 ]]; then
  packages+=(g++-multilib)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
install_web_packages() {
  # The page's npm packages, from its lock file alone (uPlot, playwright-core).
  local web
  web="$(dirname "$0")/../web"
  if [[ ! "$web/node_modules/.package-lock.json" -nt "$web/package-lock.json" ]]; then
    npm ci --prefix "$web" --no-audit --no-fund --loglevel=error
  fi
}
if [[ ${#missing[@]} -eq 0 ]]; then
  install_web_packages
  exit 0
fi

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_web_packages
