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

"$@"
status=$?
exit "$status"
