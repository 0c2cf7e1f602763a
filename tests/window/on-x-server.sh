#!/bin/bash
# on-x-server.sh SCREEN PROGRAM [ARGUMENT...]: runs PROGRAM on an X server of
# its own, Xvfb with one screen of SCREEN (WIDTHxHEIGHTxDEPTH), and exits with
# PROGRAM's status once the server has ended too.
#
# The server finds a free display number itself and tells it when it listens
# there (-displayfd): numbers chosen beforehand (xvfb-run -a) are taken by
# tests running side by side, and a server still ending on a number has
# taken its socket from the next one started there ("Failed to open the
# display"). Connections need the cookie of this run alone.
set -u
if [ $# -lt 2 ]; then
  echo "usage: on-x-server.sh SCREEN PROGRAM [ARGUMENT...]" >&2
  exit 2
fi
screen=$1
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/on-x-server.XXXXXX") || exit 1
xvfb=
stop() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$work"
}
trap stop EXIT

cookie=$(mcookie) || exit 1
: >"$work/server-cookie"
: >"$work/cookie"
# The server takes every cookie of its file, whichever display it names.
xauth -q -f "$work/server-cookie" add :0 . "$cookie" || exit 1
mkfifo "$work/display" || exit 1
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -auth "$work/server-cookie" \
  3>"$work/display" 2>"$work/Xvfb.log" &
xvfb=$!
# Blocks until the server writes its number, or ends without one (or, as a
# safety net, a minute has passed).
display=
read -r -t 60 display <"$work/display"
if [ -z "$display" ]; then
  echo "on-x-server.sh: Xvfb did not start:" >&2
  cat "$work/Xvfb.log" >&2
  exit 1
fi
xauth -q -f "$work/cookie" add ":$display" . "$cookie" || exit 1

DISPLAY=":$display" XAUTHORITY="$work/cookie" "$@"
