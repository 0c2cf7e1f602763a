#!/usr/bin/env bash
# Holds an installed Debian package's copyright file to what its binary
# compiles in, as the compiler recorded it (Ninja's log of the headers each
# object read): every header from outside the source and build trees is
#  - matched by the Files of a paragraph of the copyright file (the code of
#    another project, such as a library of headers alone), or
#  - from a package of headers that the binary reaches through the toolchain
#    or a shared library it loads (<build>/desktop/compiled-in/interfaces,
#    with the NEEDED entry that must then be in the binary);
# and every paragraph of other projects' code matches a header read.
#   check-copyright.sh BUILD_DIR SOURCE_DIR ROOT PACKAGE
# ROOT: a scratch root where PACKAGE is installed (dpkg --root).
set -euo pipefail
readonly build=$1 source=$2 root=$3 package=$4

failures=0
fail() {
  echo "FAIL: $package: $*"
  failures=$((failures + 1))
}

# What CMake says the package's binary is made of (desktop/CMakeLists.txt).
manifest=$build/desktop/compiled-in/$package
[[ -f $manifest ]] || { fail "no $manifest: configure the build again"; exit 1; }
read -r _ file < <(grep '^file ' "$manifest")
read -r -a objects < <(grep '^objects ' "$manifest" | cut -d' ' -f2-)
binary=$root$(dpkg --root="$root" --listfiles "$package" | grep -m1 "/$file\$")
[[ -f $binary ]] || { fail "its binary $file is not installed"; exit 1; }
copyright=$root/usr/share/doc/$package/copyright
[[ -f $copyright ]] || { fail "no copyright file"; exit 1; }

# The headers the compiler read for the binary's objects, from outside the
# source tree and the build tree (generated sources are named relative to it).
[[ -f $build/.ninja_deps ]] || { fail "no record of the headers read (build with Ninja)"; exit 1; }
source_real=$(realpath "$source")
build_real=$(realpath "$build")
mapfile -t headers < <(ninja -C "$build" -t deps | awk -v prefixes="${objects[*]}" '
  BEGIN { n = split(prefixes, prefix, " ") }
  /^[^ ].*: #deps/ {
    object = $1; sub(/:$/, "", object); ours = 0
    for (i = 1; i <= n; ++i) if (index(object, prefix[i]) == 1) ours = 1
    next
  }
  /^    / && ours { print $1 }' |
  grep '^/' | grep -v -e "^$source_real/" -e "^$build_real/" -e "^$source/" -e "^$build/" | sort -u)
((${#headers[@]} > 0)) || fail "no header of $file's objects is recorded (${objects[*]})"

# The Files patterns of the other projects' paragraphs (ours is "*").
mapfile -t patterns < <(sed -n 's/^Files: *//p' "$copyright" | tr ' ' '\n' | grep -vx '\*' || true)
declare -A used
unlisted=()
for header in "${headers[@]}"; do
  matched=false
  for pattern in "${patterns[@]}"; do
    # shellcheck disable=SC2053 # the pattern is a glob, as in a copyright file
    if [[ $header == $pattern ]]; then
      used[$pattern]=1
      matched=true
    fi
  done
  $matched || unlisted+=("$header")
done
for pattern in "${patterns[@]}"; do
  [[ -v used[$pattern] ]] || fail "its copyright file lists $pattern, which $file does not compile in"
done

# The rest must be interfaces: headers of a package the list names, whose
# shared library the binary loads.
needed=$(readelf --dynamic "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if ((${#unlisted[@]} > 0)); then
  declare -A owner
  while IFS= read -r line; do
    packages=${line%%: *}
    owner[${line#*: }]=$(sed 's/:[a-z0-9]*//g' <<<"$packages")  # "libc6-dev:amd64" is libc6-dev
  done < <(dpkg -S "${unlisted[@]}" 2>/dev/null || true)
  declare -A reported
  for header in "${unlisted[@]}"; do
    if [[ ! -v owner[$header] ]]; then
      fail "$file compiles in $header, which no package owns and its copyright file does not list"
      continue
    fi
    for from in ${owner[$header]//,/ }; do
      interface=false
      while read -r pattern library; do
        [[ $from =~ ^($pattern)$ ]] || continue
        grep -Eq -- "$library" <<<"$needed" && interface=true
      done <"$build/desktop/compiled-in/interfaces"
      if ! $interface && [[ ! -v reported[$from] ]]; then
        reported[$from]=1
        fail "$file compiles in code of $from (such as $header), which its copyright file does" \
          "not list; list it in cmake/CompiledIn.cmake's third_party_code, or as an interface" \
          "the binary loads in desktop/CMakeLists.txt"
      fi
    done
  done
fi

if ((failures > 0)); then exit 1; fi
echo "copyright: $package's file lists all that $file compiles in (${#headers[@]} headers of other packages)"
