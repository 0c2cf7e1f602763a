#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that each file is where
# the desktop and man(1) look for it, is well-formed, and works from there.
#   check-install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
readonly build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for file in bin/rec2txt bin/recconvert share/man/man1/rec2txt.1.gz share/man/man1/recconvert.1.gz \
  share/bash-completion/completions/rec2txt share/zsh/site-functions/_rec2txt \
  share/fish/vendor_completions.d/rec2txt.fish share/doc/rec2txt/copyright \
  share/doc/rec2txt/README.md.gz share/doc/recconvert/README.md.gz \
  share/metainfo/invalid.recconvert.recconvert.metainfo.xml share/doc/recconvert/copyright \
  share/applications/recconvert.desktop share/mime/packages/recconvert.xml \
  share/icons/hicolor/32x32/apps/recconvert.png share/icons/hicolor/scalable/apps/recconvert.svg; do
  [[ -f $prefix/$file ]] || fail "$file is not installed"
done

# The installed converter writes the golden text of the shipped sample.
"$prefix/bin/rec2txt" -q -o - "$source/samples/sample.rec" | cmp -s - "$source/tests/data/sample.txt" ||
  fail "the installed rec2txt does not reproduce tests/data/sample.txt"

# Each shell finds the completion where it looks under the prefix, by itself,
# and offers rec2txt's options from it: zsh in share/zsh/site-functions of its
# fpath (Debian's zsh has /usr/local's there), fish in
# share/fish/vendor_completions.d of each folder of XDG_DATA_DIRS,
# bash-completion beside the program's bin/.
[[ ! -e $prefix/share/zsh/vendor-completions ]] ||
  fail "zsh's completion is in vendor-completions outside /usr, where zsh does not look"
shells=$prefix/shells
mkdir -p "$shells/home"
in_shell() {
  env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$shells/home" XDG_CONFIG_HOME="$shells/home/.config" \
    XDG_DATA_DIRS="$prefix/share:/usr/share" "$@"
}
# shellcheck disable=SC2016 # the words are the shells'
offers() {
  case $1 in
    zsh) in_shell timeout 20 zsh -f "$source/tests/rec2txt/zsh_offered.zsh" \
      "$prefix/share/zsh/site-functions" rec2txt -- ;;
    fish) in_shell timeout 20 fish -c 'complete -C "rec2txt --"' | cut -f1 ;;
    bash) in_shell timeout 20 bash -c 'source /usr/share/bash-completion/bash_completion
      __load_completion rec2txt && complete -p rec2txt >/dev/null || exit
      COMP_WORDS=(rec2txt --) COMP_CWORD=1 COMP_LINE="rec2txt --" COMP_POINT=10
      _rec2txt rec2txt -- rec2txt; printf "%s\n" "${COMPREPLY[@]}"' ;;
  esac
}
for shell in zsh fish bash; do
  offered=$(offers $shell 2>&1 || true)
  grep -q -- '^--output' <<<"$offered" ||
    fail "$shell does not find rec2txt's completion under the prefix: $(head -c 300 <<<"$offered")"
done
# Installed to /usr (as the Debian package is), zsh's completion goes to
# vendor-completions, which Debian's zsh searches there.
usr=$prefix/usr-root
DESTDIR=$usr cmake --install "$build" --prefix /usr --component rec2txt >/dev/null
[[ -f $usr/usr/share/zsh/vendor-completions/_rec2txt && ! -e $usr/usr/share/zsh/site-functions ]] ||
  fail "installed to /usr, zsh's completion is not in share/zsh/vendor-completions alone"

# The menu entry: valid, starting the window, offered for recorder files.
entry=$prefix/share/applications/recconvert.desktop
desktop-file-validate "$entry" || fail "recconvert.desktop is not valid"
grep -qx 'Exec=recconvert %f' "$entry" || fail "recconvert.desktop does not run recconvert on the chosen file"
grep -qx 'Icon=recconvert' "$entry" || fail "recconvert.desktop names another icon"
grep -qx 'MimeType=application/x-recorder-data;' "$entry" || fail "recconvert.desktop has no MimeType"

# What the README leaves to the user after cmake --install: the desktop's
# cache of which program opens which file type.
update-desktop-database "$prefix/share/applications" ||
  fail "update-desktop-database refuses the menu entry"
grep -qx 'application/x-recorder-data=recconvert.desktop;' "$prefix/share/applications/mimeinfo.cache" ||
  fail "update-desktop-database does not offer recconvert for recorder files"

# The window's AppStream metadata: valid (pedantic notes are shown, for the
# record), launching the menu entry installed, dated and numbered as the
# changelog's latest entry.
metainfo=$prefix/share/metainfo/invalid.recconvert.recconvert.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli finds the metadata invalid"
grep -q '<launchable type="desktop-id">recconvert.desktop</launchable>' "$metainfo" ||
  fail "the AppStream metadata launches no recconvert.desktop"
trailer=$(grep -m1 '^ -- ' "$source/desktop/changelog")
release_date=$(date -u -d "${trailer##*>  }" +%F)
release_version=$(sed -n '1s/^recconvert (\([^)]*\)).*/\1/p' "$source/desktop/changelog")
grep -q "<release version=\"$release_version\" date=\"$release_date\"/>" "$metainfo" ||
  fail "the AppStream metadata's release is not the changelog's ($release_version, $release_date)"

# Each package's README is the project's.
for package in rec2txt recconvert; do
  gzip -dc "$prefix/share/doc/$package/README.md.gz" | cmp -s - "$source/README.md" ||
    fail "share/doc/$package/README.md.gz is not README.md"
done

# The file type: the MIME database accepts it and knows *.rec by it.
update-mime-database "$prefix/share/mime" >"$prefix/mime.log" 2>&1 ||
  fail "update-mime-database refuses recconvert.xml: $(cat "$prefix/mime.log")"
grep -q ':application/x-recorder-data:\*\.rec$' "$prefix/share/mime/globs2" ||
  fail "*.rec is not known as application/x-recorder-data"

# The bitmap icon is 32 x 32: the PNG header's width and height.
read -r width height < <(od -An -tu4 --endian=big -j16 -N8 \
  "$prefix/share/icons/hicolor/32x32/apps/recconvert.png")
[[ "$width x $height" == "32 x 32" ]] || fail "the 32x32 icon is $width x $height"
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/recconvert.svg" ||
  fail "the scalable icon is no SVG"

# The manual pages are man pages without errors, and rec2txt's documents every
# option --help lists.
for page in rec2txt recconvert; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man warns about $page.1: $warnings"
done
# Each is dated as the changelog's latest entry.
for page in rec2txt recconvert; do
  th=$(gzip -dc "$prefix/share/man/man1/$page.1.gz" | head -1)
  [[ $th == ".TH ${page^^} 1 \"$release_date\" \"$page $release_version\""* ]] ||
    fail "$page.1 is not dated $release_date for version $release_version: $th"
done
manual=$(gzip -dc "$prefix/share/man/man1/rec2txt.1.gz" | sed 's/\\-/-/g')
[[ $manual == .TH\ REC2TXT\ 1* ]] || fail "rec2txt.1.gz is not the rec2txt manual page"
for option in $("$prefix/bin/rec2txt" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "$option" <<<"$manual" || fail "the manual page does not describe $option"
done

if ((failures > 0)); then exit 1; fi
echo "install: every file in place and working"
