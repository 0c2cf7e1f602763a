#!/bin/bash
# run-under-openbox.sh PROGRAM [ARGUMENT...]: runs PROGRAM on the X server of
# DISPLAY (the one on-x-server.sh started) with openbox managing the screen,
# as on a desktop: windows get frames and title bars, and are placed, moved
# and activated by a window manager. Exits with PROGRAM's status; openbox ends
# with it.
#
# Each step waits for the event that ends it, never for a while: openbox
# running its startup command, a window listed as managed, its frame put
# around it. A minute without the event is a safety net that fails the run.
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/run-under-openbox.XXXXXX") || exit 1
pids=()
stop() {
  if [ ${#pids[@]} -gt 0 ]; then
    kill "${pids[@]}" 2>/dev/null
    wait "${pids[@]}" 2>/dev/null
  fi
  rm -rf "$work"
}
trap stop EXIT
fail() {
  echo "run-under-openbox.sh: $*" >&2
  exit 1
}

# openbox runs its startup command once it has taken the screen, read its
# menus and taken the windows already there: a window mapped earlier, while
# it started, could stay unframed and unexposed for good (a test's window in
# a CI run; a probe window in one run of 40).
mkfifo "$work/running" || exit 1
openbox --sm-disable --startup "sh -c ': >\"$work/running\"'" &
openbox=$!
pids+=("$openbox")
{ read -r <"$work/running"; } 2>/dev/null &
running=$!
sleep 60 &
safety_net=$!
pids+=("$running" "$safety_net")
ended=
wait -n -p ended "$openbox" "$running" "$safety_net"
case $ended in
  "$running") ;;
  "$openbox") fail "openbox ended before it ran" ;;
  *) fail "openbox did not run within a minute" ;;
esac

# A probe window that gets its frame says openbox manages windows: listed
# among its clients on the root window, then framed (_NET_FRAME_EXTENTS).
# xprop -spy prints a property, then again at each change.
# Prints the first line of xprop -spy ARGUMENT... that matches PATTERN.
first_spied() {
  local pattern=$1 line
  shift
  coproc spy { exec xprop -spy "$@" 2>/dev/null; }
  local spy_pid=$spy_PID
  while read -r -t 60 line <&"${spy[0]}"; do
    if [[ $line =~ $pattern ]]; then
      kill "$spy_pid" 2>/dev/null
      wait "$spy_pid" 2>/dev/null
      echo "${BASH_REMATCH[1]}"
      return 0
    fi
  done
  kill "$spy_pid" 2>/dev/null
  wait "$spy_pid" 2>/dev/null
  return 1
}
probe=run-under-openbox-probe
xmessage -name "$probe" "$probe" 2>/dev/null &
pids+=($!)
client=$(first_spied 'window id # (0x[0-9a-f]+)' -root _NET_CLIENT_LIST) ||
  fail "openbox listed no probe window within a minute"
first_spied '(=.*)' -id "$client" _NET_FRAME_EXTENTS >/dev/null ||
  fail "openbox framed no probe window within a minute"
kill "${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null
unset 'pids[-1]'

"$@"
