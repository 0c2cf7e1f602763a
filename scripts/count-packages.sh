#!/usr/bin/env bash
# How many Debian packages, and how many MB, each set of scripts/install-deps.sh
# brings to a fresh Debian 12: a debootstrap of bookworm in a temporary folder,
# with this machine's apt sources, asked by apt what installing each set alone
# would install (nothing is installed). Prints a line per set:
#
#   set  packages  download-MB  installed-MB
#
# scripts/count-packages.sh [--build] [SET...]   (default: run test windows web)
#
# --build then installs the set run for real in the same root and builds the
# window and rec2txt there from this checkout's committed files with
# scripts/run.sh, which fails if the set misses a package
# (CMAKE_BUILD_PARALLEL_LEVEL: its jobs, 4 unless set).
#
# Needs root, debootstrap and the network; takes a few minutes (more with
# --build). RECCONVERT_DEBIAN_MIRROR overrides the mirror debootstrap fetches
# from (default: the first of this machine's apt sources).
set -euo pipefail
cd "$(dirname "$0")/.."

build=false
sets=()
for argument in "$@"; do
  case "$argument" in
    --build) build=true ;;
    run | test | windows | web) sets+=("$argument") ;;
    *)
      echo "usage: $0 [--build] [run|test|windows|web]..." >&2
      exit 2
      ;;
  esac
done
[[ ${#sets[@]} -gt 0 ]] || sets=(run test windows web)

if [[ $(id -u) -ne 0 ]]; then
  echo "$0: run as root (debootstrap and chroot)" >&2
  exit 1
fi
command -v debootstrap >/dev/null || {
  echo "$0: debootstrap is missing (apt-get install debootstrap)" >&2
  exit 1
}

machine_mirror() {
  local uri
  uri=$(grep -h -E '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
    grep -v -e security -e nodesource -e google | head -n 1 | awk '{print $2}' || true)
  echo "${uri:-http://deb.debian.org/debian}"
}
mirror=${RECCONVERT_DEBIAN_MIRROR:-$(machine_mirror)}

root=$(mktemp -d /tmp/count-packages.XXXXXX)
unmount_all() {
  # Deepest first: what debootstrap or the build mounted (proc).
  local point
  { grep -F " $root/" /proc/mounts || true; } | awk '{print $2}' | sort -r | while read -r point; do
    umount -l "$point" || true
  done
}
cleanup() {
  unmount_all
  # --one-file-system: never through a mount that is still there.
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

echo "debootstrap bookworm from $mirror into $root ..." >&2
debootstrap bookworm "$root" "$mirror" >"$root.log" 2>&1 || {
  tail -n 20 "$root.log" >&2
  exit 1
}
rm -f "$root.log"
# The machine's own apt sources (its mirror, updates and security), the
# Debian ones only, in place of debootstrap's.
rm -f "$root/etc/apt/sources.list"
for sources in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  [[ -f "$sources" ]] || continue
  if grep -q -E 'debian\.org|debian' "$sources" && ! grep -q -E 'nodesource|google' "$sources"; then
    cp "$sources" "$root$sources"
  fi
done
cp scripts/install-deps.sh "$root/tmp/install-deps.sh"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
in_root apt-get -o DPkg::Lock::Timeout=600 update -qq

# apt's summary of an install it then declines: "N newly installed",
# "Need to get X MB" and "After this operation, Y MB of additional disk space".
megabytes() {
  # "1,234 kB" "12.3 MB" "1.2 GB" -> MB
  awk -v value="${1//,/}" -v unit="$2" 'BEGIN {
    if (unit == "kB") value /= 1000; else if (unit == "GB") value *= 1000; else if (unit == "B") value /= 1000000
    printf "%.0f", value }'
}
printf '%-8s %9s %12s %13s\n' set packages download-MB installed-MB
for set in "${sets[@]}"; do
  mapfile -t packages < <(in_root bash /tmp/install-deps.sh --list "$set")
  summary=$(in_root apt-get install --no-install-recommends --assume-no "${packages[@]}" 2>&1 || true)
  count=$(sed -n -E 's/^([0-9]+) upgraded, ([0-9]+) newly installed.*/\2/p' <<<"$summary")
  read -r download download_unit < <(sed -n -E 's/^Need to get ([0-9.,]+) ([kMG]?B).*/\1 \2/p' <<<"$summary")
  read -r installed installed_unit < <(sed -n -E 's/^After this operation, ([0-9.,]+) ([kMG]?B) .*/\1 \2/p' <<<"$summary")
  if [[ -z "$count" || -z "$download" || -z "$installed" ]]; then
    echo "$0: apt's answer for $set was not understood:" >&2
    echo "$summary" | tail -n 20 >&2
    exit 1
  fi
  printf '%-8s %9s %12s %13s\n' "$set" "$count" "$(megabytes "$download" "$download_unit")" \
    "$(megabytes "$installed" "$installed_unit")"
done

if $build; then
  echo "Installing the set run and building the window and rec2txt with it ..." >&2
  mapfile -t packages < <(in_root bash /tmp/install-deps.sh --list run)
  DEBIAN_FRONTEND=noninteractive in_root apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${packages[@]}" >/dev/null
  mkdir "$root/src"
  git archive HEAD | tar -x -C "$root/src"
  mount -t proc proc "$root/proc"
  # Without a display run.sh converts the sample with rec2txt; the window is
  # built after it.
  in_root CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}" bash -c \
    'cd /src && scripts/run.sh && cmake --build --preset run --target recconvert'
  echo "The set run builds the window and rec2txt." >&2
fi
