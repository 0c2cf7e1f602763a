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
# takes the windows already there: a window mapped meanwhile once stayed
# unframed and unexposed for the whole of a test. A probe window that gets
# its frame says it manages windows now.
probe=run-under-openbox-probe
xmessage -name "$probe" -timeout 30 "$probe" 2>/dev/null &
xmessage=$!
tries=0
until xprop -name "$probe" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then
    echo "run-under-openbox.sh: openbox did not frame a window" >&2
    kill "$xmessage" 2>/dev/null
    exit 1
  fi
  sleep 0.05
done
kill "$xmessage" 2>/dev/null
wait "$xmessage" 2>/dev/null

"$@"
status=$?
exit "$status"
