#!/usr/bin/env bash
# Builds the Debian packages from a complete release build and checks what a
# Debian 12 machine would get from them: lintian's verdict, their fields and
# files, dependencies the system can satisfy, the hardening of the programs,
# and programs that run (and the Python module that imports) once all the
# packages are installed in a scratch root.
#   check-package.sh BUILD_DIR SOURCE_DIR PACKAGE...
# PACKAGE...: the packages the build makes (python3-recconvert only where the
# Python module is built).
set -euo pipefail
readonly build=$1 source=$2
shift 2
readonly packages=("$@")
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
for package in "${packages[@]}"; do
  deb[$package]=$work/out/${package}_${version}_$arch.deb
  [[ -f ${deb[$package]} ]] || { fail "no package $(basename "${deb[$package]}")"; }
done
((failures == 0)) || { ls "$work/out"; exit 1; }

# Debian policy, as lintian reads it, pedantic tags included: no error, no
# warning and no pedantic tag. The informational tags are shown, for the
# record.
lintian --fail-on error,warning,pedantic --pedantic --display-info "${deb[@]}" \
  >"$work/lintian.log" 2>&1 || fail "lintian finds errors, warnings or pedantic tags"
cat "$work/lintian.log"

# The Python module is built for Debian's python3 (X.Y), and for it alone.
python=/usr/bin/python3
if [[ -v deb[python3-recconvert] ]]; then
  python_version=$($python -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  next_python_version=${python_version%.*}.$((${python_version#*.} + 1))
  extension=_recconvert$($python -c \
    'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
fi

# package | field | a package it must name, or !REGEX for those it must not
# (rows of packages the build does not make are skipped)
while IFS='|' read -r package field relation; do
  [[ -v deb[$package] ]] || continue
  named=$(dpkg-deb --field "${deb[$package]}" "$field")
  if [[ $relation == !* ]]; then
    [[ ! ${named,,} =~ ${relation#!} ]] || fail "$package's $field names ${relation#!}: $named"
  else
    [[ ", $named," == *", $relation"[\ ,]* ]] || fail "$package's $field lacks $relation: $named"
  fi
done <<TABLE
rec2txt|Depends|libc6
rec2txt|Depends|libstdc++6
rec2txt|Depends|!qt|libgl|libx11|libxcb|mesa
recconvert|Depends|libqt6core6
recconvert|Depends|libqt6gui6
recconvert|Depends|libqt6widgets6
recconvert|Depends|qt6-qpa-plugins
recconvert|Depends|fonts-liberation2
recconvert|Depends|!rec2txt
python3-recconvert|Depends|python3 (>= ${python_version-}~)
python3-recconvert|Depends|python3 (<< ${next_python_version-})
python3-recconvert|Depends|python3-numpy
python3-recconvert|Depends|python3-pandas
python3-recconvert|Depends|libc6
python3-recconvert|Depends|libstdc++6
python3-recconvert|Depends|!qt|libgl|libx11|libxcb|mesa|rec2txt
python3-recconvert|Suggests|python3-dask
python3-recconvert|Suggests|python3-distributed
python3-recconvert|Suggests|python3-fsspec
TABLE
for package in "${packages[@]}"; do
  for field in Maintainer Section Priority Source Description; do
    [[ -n $(dpkg-deb --field "${deb[$package]}" "$field") ]] || fail "$package has no $field"
  done
done
if [[ -v deb[python3-recconvert] ]]; then
  section=$(dpkg-deb --field "${deb[python3-recconvert]}" Section)
  [[ $section == python ]] || fail "python3-recconvert's Section is $section, not python"
fi

# package | a file it must hold
while IFS='|' read -r package file; do
  [[ -v deb[$package] ]] || continue
  dpkg-deb --contents "${deb[$package]}" | awk '{ print $NF }' | grep -qx "./$file" ||
    fail "$package lacks /$file"
done <<TABLE
rec2txt|usr/bin/rec2txt
rec2txt|usr/share/man/man1/rec2txt.1.gz
rec2txt|$(pkg-config --variable=completionsdir bash-completion | cut -c2-)/rec2txt
rec2txt|usr/share/zsh/vendor-completions/_rec2txt
rec2txt|$(pkg-config --variable=completionsdir fish | cut -c2-)/rec2txt.fish
rec2txt|usr/share/doc/rec2txt/copyright
rec2txt|usr/share/doc/rec2txt/changelog.gz
rec2txt|usr/share/doc/rec2txt/README.md.gz
rec2txt|usr/share/doc/rec2txt/examples/sample.rec
recconvert|usr/bin/recconvert
recconvert|usr/share/man/man1/recconvert.1.gz
recconvert|usr/share/applications/recconvert.desktop
recconvert|usr/share/mime/packages/recconvert.xml
recconvert|usr/share/icons/hicolor/32x32/apps/recconvert.png
recconvert|usr/share/icons/hicolor/scalable/apps/recconvert.svg
recconvert|usr/share/metainfo/invalid.recconvert.recconvert.metainfo.xml
recconvert|usr/share/doc/recconvert/copyright
recconvert|usr/share/doc/recconvert/changelog.gz
recconvert|usr/share/doc/recconvert/README.md.gz
python3-recconvert|usr/lib/python3/dist-packages/recconvert/__init__.py
python3-recconvert|usr/lib/python3/dist-packages/recconvert/dask.py
python3-recconvert|usr/lib/python3/dist-packages/recconvert/${extension-}
python3-recconvert|usr/lib/python3/dist-packages/recconvert/py.typed
python3-recconvert|usr/lib/python3/dist-packages/recconvert-${version}.dist-info/METADATA
python3-recconvert|usr/share/doc/python3-recconvert/copyright
python3-recconvert|usr/share/doc/python3-recconvert/changelog.gz
python3-recconvert|usr/share/doc/python3-recconvert/README.md.gz
TABLE

# Every dependency resolves on this Debian system (apt only simulates here).
apt-get install --simulate --no-install-recommends "${deb[@]}" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt cannot install the packages"; }

# All packages into a scratch root, with an empty dpkg database of its own:
# they install side by side, each file owned by one of them. (The Python
# package's scripts see DPKG_ROOT and leave this system's files alone.)
root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless \
  --install "${deb[@]}" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg cannot install the packages"; }

[[ $("$root/usr/bin/rec2txt" --version) == *"$version"* ]] ||
  fail "the installed rec2txt --version does not report $version"
"$root/usr/bin/rec2txt" -q -o - "$root/usr/share/doc/rec2txt/examples/sample.rec" |
  cmp -s - "$source/tests/data/sample.txt" || fail "the installed rec2txt converts its example differently"
if ldd "$root/usr/bin/recconvert" | grep 'not found'; then
  fail "the installed recconvert misses libraries"
fi
# The installed module, by Debian's python3 from the scratch root's
# dist-packages alone (-B: nothing written there), reads the shipped sample.
if [[ -v deb[python3-recconvert] ]]; then
  site=$root/usr/lib/python3/dist-packages
  read_sample='import sys, recconvert
frame = recconvert.read_frame(sys.argv[1])
print(recconvert.__file__, len(frame), ",".join(frame.columns))'
  read -r where rows columns < <(PYTHONPATH=$site $python -B -c "$read_sample" \
    "$source/samples/sample.rec" 2>"$work/python.log") || true
  [[ $where == "$site/recconvert/__init__.py" ]] ||
    { cat "$work/python.log"; fail "the installed module does not import from the scratch root"; }
  [[ "$rows $columns" == "200 timestamp,ch0,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,ch9" ]] ||
    fail "the installed module reads samples/sample.rec as $rows rows of $columns"
fi

[[ $(gzip -dc "$root/usr/share/doc/rec2txt/changelog.gz" | head -1) == "recconvert ($version) "* ]] ||
  fail "the changelog's latest entry is not version $version"
# The manual page points to the README the package installs.
gzip -dc "$root/usr/share/man/man1/rec2txt.1.gz" | grep -qF '/usr/share/doc/rec2txt/README.md.gz' ||
  fail "rec2txt(1) does not name /usr/share/doc/rec2txt/README.md.gz"

# Each package's copyright file names the code of other projects that its
# binary compiles in, and nothing it does not.
for package in "${packages[@]}"; do
  "$source/desktop/check-copyright.sh" "$build" "$source" "$root" "$package" || failures=$((failures + 1))
done

# Hardening: PIE, full RELRO with immediate binding, the stack protector and
# fortified functions (the __*_chk variants that -D_FORTIFY_SOURCE=2 calls),
# in the programs and in the Python extension (a shared object, so
# position-independent anyway). The extension is built with the same flags
# (cmake/Hardening.cmake), but it reads files and fills arrays only, and none
# of its calls has a buffer whose size the compiler knows, so it has no
# __*_chk call to show (lintian tells this as information only): it is held
# to the rest.
binaries=(usr/bin/rec2txt usr/bin/recconvert)
# rec2txt uses the system's C++ runtime, whose security updates then reach it.
readelf --dynamic "$root/usr/bin/rec2txt" | grep -q '(NEEDED).*\[libstdc++\.so\.6\]' ||
  fail "rec2txt does not load the shared C++ runtime (libstdc++.so.6)"
if [[ -v deb[python3-recconvert] ]]; then
  binaries+=("usr/lib/python3/dist-packages/recconvert/$extension")
fi
for binary in "${binaries[@]/#/$root/}"; do
  program=$(basename "$binary")
  readelf --file-header "$binary" | grep -q 'Type:.*DYN' || fail "$program is not PIE"
  readelf --program-headers "$binary" | grep -q GNU_RELRO || fail "$program has no RELRO"
  readelf --dynamic "$binary" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "$program has no BIND_NOW"
  symbols=$(readelf --dyn-syms --wide "$binary")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  [[ $program == _recconvert.* ]] ||
    grep -Eq '__[a-z0-9_]+_chk\b' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" ||
    fail "$program calls no fortified function"
done

# The same bytes on every build of one source: each file and folder owned by
# root and dated as the changelog's latest entry (not when this build wrote
# it), no folder of this build's or source's named in any file, and a second
# cpack of this build gives the same packages. (scripts/check-reproducible.sh
# builds two clones in two folders.)
release_epoch=$(date -u -d "$(sed -n '0,/^ -- /s/^ -- .*>  //p' "$source/desktop/changelog")" +%s)
release_stamp=$(date -u -d "@$release_epoch" '+%Y-%m-%d %H:%M')
for package in "${packages[@]}"; do
  others=$(TZ=UTC0 dpkg-deb --contents "${deb[$package]}" | grep -v -F " root/root " || true)
  [[ -z $others ]] || fail "$package holds files not owned by root: $(head -n 3 <<<"$others")"
  undated=$(TZ=UTC0 dpkg-deb --contents "${deb[$package]}" | grep -v -F " $release_stamp " || true)
  [[ -z $undated ]] || fail "$package holds files not dated $release_stamp: $(head -n 3 <<<"$undated")"
done
for folder in "$(cd "$source" && pwd -P)" "$(cd "$build" && pwd -P)"; do
  naming=$(grep -r -l -a -F -- "$folder" "$root/usr" || true)
  [[ -z $naming ]] || fail "installed files name the folder $folder: $(xargs <<<"$naming")"
done
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/again" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
for package in "${packages[@]}"; do
  cmp -s "${deb[$package]}" "$work/again/$(basename "${deb[$package]}")" ||
    fail "a second cpack makes another $(basename "${deb[$package]}")"
done

if ((failures > 0)); then exit 1; fi
echo "package: $(cd "$work/out" && echo *.deb) meet policy, install and work"
