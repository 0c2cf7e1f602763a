#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need, if missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
  hyperfine time
  python3-pandas desktop-file-utils shared-mime-info  # CSV read by pandas; desktop files checked
  python3-dev pybind11-dev python3-numpy python3-dask python3-distributed  # the Python package
  python3-pytest  # its tests
  clang libclang-rt-14-dev  # the fuzz targets: clang's libFuzzer and sanitizer runtime
)
if [[ "${1:-}" == "--all" ]]; then
  packages+=(xvfb xauth)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
