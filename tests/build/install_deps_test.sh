#!/usr/bin/env bash
# Checks scripts/install-deps.sh against a stand-in apt-get and dpkg-query
# (first on PATH; nothing is installed): each set installs its own packages
# and no others' (the window's build needs no Wine, MinGW, clang, lintian or
# shells), test holds every other set, apt's lock held by another apt is
# waited for, and any other failure of apt fails at once.
#   install_deps_test.sh SOURCE_DIR
set -euo pipefail
readonly source=$1
readonly script=$source/scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The stand-ins: dpkg-query knows of no package, npm does nothing; apt-get logs each call as a
# line of its arguments, and fails its first $LOCKED_UPDATES updates as apt
# does when another apt holds the lists' lock, or every update with another
# error when $BROKEN is set.
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'STANDIN'
#!/bin/sh
exit 1
STANDIN
cat >"$work/bin/apt-get" <<'STANDIN'
#!/usr/bin/env bash
echo " $* " >>"$APT_LOG"
if [[ " $* " == *" update "* ]]; then
  if [[ -n ${BROKEN:-} ]]; then
    echo "E: The repository 'http://deb.debian.org/debian bookworm Release' does not have a Release file." >&2
    exit 100
  fi
  updates=$(grep -c ' update ' "$APT_LOG")
  if ((updates <= ${LOCKED_UPDATES:-0})); then
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
  fi
fi
STANDIN
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
printf '#!/bin/sh\n' >"$work/bin/npm"
chmod +x "$work/bin/"*

# run_install SET... : install-deps.sh run with the stand-ins; its status.
run_install() {
  rm -f "$work/apt.log"
  PATH="$work/bin:$PATH" APT_LOG="$work/apt.log" "$script" "$@" >"$work/out.log" 2>&1
}
listed() { PATH="$work/bin:$PATH" APT_LOG="$work/apt.log" "$script" --list "$@" 2>/dev/null || true; }

# Each set's packages, and what the window's build must not bring.
run=$(listed run)
for package in build-essential cmake ninja-build qt6-base-dev nlohmann-json3-dev zlib1g-dev \
  liblzma-dev libbz2-dev libzstd-dev; do
  grep -qx "$package" <<<"$run" || fail "the set run lacks $package"
done
for package in wine wine64 g++-mingw-w64-x86-64-posix clang lintian zsh fish emscripten chromium \
  libgtest-dev xvfb python3-dask; do
  ! grep -qx "$package" <<<"$run" || fail "the set run brings $package"
done
grep -qx wine <<<"$(listed windows)" || fail "the set windows lacks wine"
grep -qx emscripten <<<"$(listed web)" || fail "the set web lacks emscripten"
# test is every other set and more; two sets together are both.
all=$(listed test)
for set in run windows web; do
  others=$(comm -23 <(listed "$set") <(echo "$all"))
  [[ -z $others ]] || fail "the set test lacks $set's $(xargs <<<"$others")"
done
for package in libgtest-dev lintian zsh fish clang; do
  grep -qx "$package" <<<"$all" || fail "the set test lacks $package"
done
[[ $(listed run windows) == "$(sort -u <(listed run) <(listed windows))" ]] ||
  fail "run windows is not the two sets together"
[[ $(listed) == "$all" ]] || fail "no set named is not the set test"
if "$script" --list everything >/dev/null 2>&1; then fail "an unknown set is accepted"; fi

# The set run installs its packages alone, without recommendations, waiting
# for dpkg's lock.
if run_install run; then
  installs=$(grep ' install ' "$work/apt.log" || true)
  [[ $(wc -l <<<"$installs") == 1 ]] || fail "run: apt-get install ran $(wc -l <<<"$installs") times"
  [[ $installs == *"--no-install-recommends"* ]] || fail "run: installs recommendations too: $installs"
  [[ " $installs " == *" qt6-base-dev "* && " $installs " != *" wine "* ]] ||
    fail "run: installs other packages than its set's: $installs"
  calls=$(wc -l <"$work/apt.log")
  with_timeout=$(grep -c -- '-o DPkg::Lock::Timeout=600 ' "$work/apt.log" || true)
  [[ $with_timeout == "$calls" ]] || fail "$((calls - with_timeout)) of $calls apt-get calls do not wait for dpkg's lock"
else
  fail "install-deps.sh run fails: $(cat "$work/out.log")"
fi

# The lists' lock held by another apt (which DPkg::Lock::Timeout does not
# cover): tried again until it is free.
if LOCKED_UPDATES=2 run_install run; then
  updates=$(grep -c ' update ' "$work/apt.log" || true)
  [[ $updates == 3 ]] || fail "a held lock: apt-get update ran $updates times, not 3"
  grep -q ' install ' "$work/apt.log" || fail "a held lock: nothing installed once it was free"
else
  fail "install-deps.sh gives up on a lock another apt holds: $(cat "$work/out.log")"
fi
# Any other failure is not waited on.
if BROKEN=1 run_install run; then
  fail "install-deps.sh succeeds when apt-get update fails"
else
  updates=$(grep -c ' update ' "$work/apt.log" || true)
  [[ $updates == 1 ]] || fail "a broken source: apt-get update ran $updates times, not once"
  grep -q "does not have a Release file" "$work/out.log" || fail "apt's error is not shown"
fi

if ((failures > 0)); then exit 1; fi
echo "install-deps.sh: each set its packages, test all of them, a held lock waited for"
