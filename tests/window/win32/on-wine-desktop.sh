#!/bin/sh
# on-wine-desktop.sh PREFIX WINESERVER COMMAND [ARGUMENT...]: runs COMMAND, a
# test that runs the build's Windows programs through its Wine emulator
# (wine-run), in the Wine prefix PREFIX, whose virtual desktop is drawn on
# the X server of DISPLAY (the one on-x-server.sh started). The prefix is the
# desktop tests' own, apart from the one the other tests share, so that its
# desktop is made on this X server; its wineserver, and with it the desktop,
# ends with the test, so that the next test's desktop is made on its own
# X server. Exits with COMMAND's status.
set -u
prefix=$1
server=$2
shift 2
export RECCONVERT_WINE_PREFIX="$prefix"
"$@"
status=$?
WINEPREFIX="$prefix" "$server" -k 2>/dev/null
exit "$status"
