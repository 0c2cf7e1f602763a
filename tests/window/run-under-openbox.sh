#!/bin/sh
# run-under-openbox.sh PROGRAM [ARGUMENT...]: runs PROGRAM on the X server of
# DISPLAY (the one xvfb-run started) with openbox managing the screen, as on
# a desktop: windows get frames and title bars, and are placed, moved and
# activated by a window manager. Exits with PROGRAM's status; openbox ends
# with it.
set -u

openbox --sm-disable &
openbox=$!
trap 'kill "$openbox" 2>/dev/null; wait "$openbox" 2>/dev/null' EXIT

# openbox has taken the screen once it names its check window on the root.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  if ! kill -0 "$openbox" 2>/dev/null; then
    echo "run-under-openbox.sh: openbox ended before taking the screen" >&2
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then
    echo "run-under-openbox.sh: openbox did not take the screen" >&2
    exit 1
  fi
  sleep 0.05
done

# It names that window early in its start, before it reads its menus and
# takes the windows already there, and a window mapped meanwhile may stay
# unframed and unexposed for good (one test's window in a CI run; a probe
# window in one run of 40). A probe window that gets its frame says it
# manages windows now; one that gets none in 2 s is replaced by another.
probe=run-under-openbox-probe
framed() { xprop -name "$probe" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }
attempt=0
until [ -n "${xmessage:-}" ] && framed; do
  if [ -n "${xmessage:-}" ]; then
    kill "$xmessage" 2>/dev/null
    wait "$xmessage" 2>/dev/null
  fi
  attempt=$((attempt + 1))
  if [ "$attempt" -gt 5 ]; then
    echo "run-under-openbox.sh: openbox framed none of $((attempt - 1)) windows" >&2
    exit 1
  fi
  xmessage -name "$probe" -timeout 30 "$probe" 2>/dev/null &
  xmessage=$!
  tries=0
  while [ "$tries" -lt 40 ] && ! framed; do
    tries=$((tries + 1))
    sleep 0.05
  done
  [ "$attempt" -gt 1 ] && echo "run-under-openbox.sh: probe window $attempt" >&2
done
kill "$xmessage" 2>/dev/null
wait "$xmessage" 2>/dev/null

"$@"
status=$?
exit "$status"
