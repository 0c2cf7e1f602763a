#!/usr/bin/env bash
# Builds the Debian package from a complete build and checks what a Debian 12
# machine would get from it: its fields and files, dependencies the system can
# satisfy, and programs that run from the unpacked tree.
#   check-package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
readonly build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
debs=("$work"/out/*.deb)
readonly deb=${debs[0]}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

[[ $(basename "$deb") == recconvert_2.0.0.0_$(dpkg --print-architecture).deb ]] ||
  fail "unexpected package name $(basename "$deb")"
depends=$(dpkg-deb --field "$deb" Depends)
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
  [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends lacks $package: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{ print $NF }')
for file in usr/bin/rec2txt usr/bin/recconvert usr/share/man/man1/rec2txt.1.gz \
  usr/share/applications/recconvert.desktop usr/share/mime/packages/recconvert.xml \
  usr/share/icons/hicolor/32x32/apps/recconvert.png \
  usr/share/icons/hicolor/scalable/apps/recconvert.svg; do
  grep -qx "./$file" <<<"$contents" || fail "the package lacks /$file"
done

# Every dependency resolves on this Debian system (apt only simulates here).
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt cannot install the package"; }

dpkg-deb --extract "$deb" "$work/root"
"$work/root/usr/bin/rec2txt" -q -o - "$source/samples/sample.rec" |
  cmp -s - "$source/tests/data/sample.txt" || fail "the packaged rec2txt converts differently"
if ldd "$work/root/usr/bin/recconvert" | grep 'not found'; then
  fail "the packaged recconvert misses libraries"
fi

if ((failures > 0)); then exit 1; fi
echo "package: $(basename "$deb") complete, installable and working"
