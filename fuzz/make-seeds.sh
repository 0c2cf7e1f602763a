#!/usr/bin/env bash
# Regenerates the fuzzers' seed corpus in fuzz/corpus/: small recorder files
# from tools/recgen and by hand for convert_fuzzer, command lines (NUL
# between arguments) naming the files that rec2txt_fuzzer lays out, and those
# recorder files compressed by gzip, xz, bzip2 and zstd for decompress_fuzzer
# (which reads every input as each format).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target recgen >/dev/null
recgen=build/release/tools/recgen

convert=fuzz/corpus/convert
rm -rf "$convert"
mkdir -p "$convert"
"$recgen" --kind realistic --seed 1 -n 4 "$convert/realistic-4.rec"
"$recgen" --kind random --seed 2 -n 3 "$convert/random-3.rec"
"$recgen" --kind random --seed 3 -n 1 "$convert/random-1.rec"

# By hand: the sizes at the edges of the layout...
header='\x01\x02\x03\xc8\x00\xff\x0a\x14\x1e\x28\x32\x3c'
printf '' >"$convert/empty.rec"
printf '\x05\x06' >"$convert/short-header.rec"
printf "$header" >"$convert/header-only.rec"
# ...the worked example's record, with 27 trailing bytes that are no record...
example='\x00\x7b\xff\xd3\x80\x00\x80\x7f\x7f\xff\x80\x01\x00\x00\x01\x00\xff\xff\x12\x34'
example+='\x0e\x05\x09\x07\xd9\x07\x03\x00'
{ printf "$header$example"; head -c 27 /dev/zero | tr '\0' '\377'; } >"$convert/trailing-27.rec"
# ...and the fields that widen a line: -1000.0, -3276.8, 3276.7, samples
# without value, hour 200, minute 100, second 255, a month byte of 13, day 255.
wide='\xd8\xf0\x80\x00\x7f\xff\x80\xff\x81\x00\xfc\x19\xff\xff\x00\x00\x80\x00\xd8\xf1'
wide+='\xc8\x64\xff\xaa\x00\x0d\xff\xbb'
printf "$header$wide$example" >"$convert/wide-fields.rec"

rec2txt=fuzz/corpus/rec2txt
rm -rf "$rec2txt"
mkdir -p "$rec2txt"
line() { local name=$1; shift; printf '%s\0' "$@" | head -c -1 >"$rec2txt/$name"; }
line plain a.rec
line several a.rec b.rec c.REC d
line forced -q -f a.rec
line named-output -o named.dat a.rec
line standard-output -o - a.rec
line output-dir -d out a.rec sub
line recursive -r -d out sub
line directory-input sub
line special-inputs pipe.rec link.rec missing.rec out
line onto-itself -f -o a.rec a.rec
line csv --format csv --time split --missing NaN --meta a.rec
line tsv --format tsv --decimal-comma --delimiter tab a.rec
line time-range --format csv --from 2009-07-03 --to 2009-07-03T14:05:09 a.rec
line json --summary json -j 2 a.rec b.rec
line usage-error -o x.txt a.rec b.rec
line help --help
line version --version
# The command line read as the GNU tools read theirs: abbreviations (and one
# that several options share), the last of a repeated option, clustered short
# options with a glued value, a value that looks like an option, operands
# after "--".
line abbreviated --form csv --q --rec --output-d out sub
line ambiguous --fo a.rec
line repeated --format csv --format tsv -j 1 -j 2 a.rec b.rec
line clustered -qj2 -oz.txt a.rec
line dash-value -o -x.txt a.rec
line operands -- -a.rec a.rec
line help-then-error --help --bogus
# Up to date (a.txt is newer than a.rec): said only with -v; -q and -v, the
# last counts. -d making its folders.
line up-to-date -u a.rec b.rec
line up-to-date-verbose -u -q -v a.rec b.rec
line new-output-dir -r -d new_deeper sub

# Each format, of a whole file, of a file in two parts (members, streams,
# frames), of the header alone, and cut off; zstd also without its size, as
# it writes from a pipe.
decompress=fuzz/corpus/decompress
rm -rf "$decompress"
mkdir -p "$decompress"
for tool in gzip xz bzip2 zstd; do
  how=(-c -q)
  [[ $tool == gzip ]] && how+=(-n)  # no time stamp: the same seeds every time
  for seed in realistic-4 wide-fields header-only; do
    "$tool" "${how[@]}" <"$convert/$seed.rec" >"$decompress/$seed.$tool"
  done
  { head -c 40 "$convert/realistic-4.rec" | "$tool" "${how[@]}"
    tail -c +41 "$convert/realistic-4.rec" | "$tool" "${how[@]}"; } >"$decompress/two-parts.$tool"
  head -c 30 "$decompress/realistic-4.$tool" >"$decompress/cut-off.$tool"
done
zstd -c -q <"$convert/random-3.rec" >"$decompress/random-3.zstd"
cat "$convert/random-3.rec" | zstd -c -q --no-check >"$decompress/no-size.zstd"
# A window of 256 MiB (no size known, --long=28): more than the streaming
# decoder takes, so the reader refuses it where ZSTD_decompress does not.
cat "$convert/random-3.rec" | zstd -c -q --long=28 >"$decompress/window-too-large.zstd"
