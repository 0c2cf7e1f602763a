#!/usr/bin/env bash
# Builds the Debian packages from a complete release build and checks what a
# Debian 12 machine would get from them: lintian's verdict, their fields and
# files, dependencies the system can satisfy, the hardening of the programs,
# and programs that run once both packages are installed in a scratch root.
#   check-package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
readonly build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

readonly version=2.0.0.0
arch=$(dpkg --print-architecture)
readonly arch
declare -A deb
for package in rec2txt recconvert; do
  deb[$package]=$work/out/${package}_${version}_$arch.deb
  [[ -f ${deb[$package]} ]] || { fail "no package $(basename "${deb[$package]}")"; }
done
((failures == 0)) || { ls "$work/out"; exit 1; }

# Debian policy, as lintian reads it: no error and no warning. The
# informational tags are shown, for the record.
lintian --fail-on error,warning --display-info "${deb[rec2txt]}" "${deb[recconvert]}" >"$work/lintian.log" 2>&1 ||
  fail "lintian finds errors or warnings"
cat "$work/lintian.log"

# package | a dependency it must have, or !REGEX for those it must not have
while IFS='|' read -r package dependency; do
  depends=$(dpkg-deb --field "${deb[$package]}" Depends)
  if [[ $dependency == !* ]]; then
    [[ ! ${depends,,} =~ ${dependency#!} ]] || fail "$package depends on ${dependency#!}: $depends"
  else
    [[ ", $depends," == *", $dependency"[\ ,]* ]] || fail "$package's Depends lacks $dependency: $depends"
  fi
done <<'TABLE'
rec2txt|libc6
rec2txt|libstdc++6
rec2txt|!qt|libgl|libx11|libxcb|mesa
recconvert|libqt6core6
recconvert|libqt6gui6
recconvert|libqt6widgets6
recconvert|qt6-qpa-plugins
recconvert|fonts-liberation2
recconvert|!rec2txt
TABLE
for package in rec2txt recconvert; do
  for field in Maintainer Section Priority Source; do
    [[ -n $(dpkg-deb --field "${deb[$package]}" "$field") ]] || fail "$package has no $field"
  done
done

# package | a file it must hold
while IFS='|' read -r package file; do
  dpkg-deb --contents "${deb[$package]}" | awk '{ print $NF }' | grep -qx "./$file" ||
    fail "$package lacks /$file"
done <<TABLE
rec2txt|usr/bin/rec2txt
rec2txt|usr/share/man/man1/rec2txt.1.gz
rec2txt|$(pkg-config --variable=completionsdir bash-completion | cut -c2-)/rec2txt
rec2txt|usr/share/doc/rec2txt/copyright
rec2txt|usr/share/doc/rec2txt/changelog.gz
recconvert|usr/bin/recconvert
recconvert|usr/share/man/man1/recconvert.1.gz
recconvert|usr/share/applications/recconvert.desktop
recconvert|usr/share/mime/packages/recconvert.xml
recconvert|usr/share/icons/hicolor/32x32/apps/recconvert.png
recconvert|usr/share/icons/hicolor/scalable/apps/recconvert.svg
recconvert|usr/share/doc/recconvert/copyright
recconvert|usr/share/doc/recconvert/changelog.gz
TABLE

# Every dependency resolves on this Debian system (apt only simulates here).
apt-get install --simulate --no-install-recommends "${deb[@]}" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt cannot install the packages"; }

# Both packages into a scratch root, with an empty dpkg database of its own:
# they install side by side, each file owned by one of them.
root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless \
  --install "${deb[@]}" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg cannot install both packages"; }

[[ $("$root/usr/bin/rec2txt" --version) == *"$version"* ]] ||
  fail "the installed rec2txt --version does not report $version"
"$root/usr/bin/rec2txt" -q -o - "$source/samples/sample.rec" |
  cmp -s - "$source/tests/data/sample.txt" || fail "the installed rec2txt converts differently"
if ldd "$root/usr/bin/recconvert" | grep 'not found'; then
  fail "the installed recconvert misses libraries"
fi
[[ $(gzip -dc "$root/usr/share/doc/rec2txt/changelog.gz" | head -1) == "recconvert ($version) "* ]] ||
  fail "the changelog's latest entry is not version $version"

# Hardening: PIE, full RELRO with immediate binding, the stack protector and
# fortified functions (the __*_chk variants that -D_FORTIFY_SOURCE=2 calls).
for program in rec2txt recconvert; do
  binary=$root/usr/bin/$program
  readelf --file-header "$binary" | grep -q 'Type:.*DYN' || fail "$program is not PIE"
  readelf --program-headers "$binary" | grep -q GNU_RELRO || fail "$program has no RELRO"
  readelf --dynamic "$binary" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "$program has no BIND_NOW"
  symbols=$(readelf --dyn-syms --wide "$binary")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -Eq '__[a-z0-9_]+_chk\b' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" ||
    fail "$program calls no fortified function"
done

if ((failures > 0)); then exit 1; fi
echo "package: $(cd "$work/out" && echo *.deb) meet policy, install and work"
