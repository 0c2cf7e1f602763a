#!/usr/bin/env bash
# Ctrl+C while rec2txt.exe writes: under Wine a terminal's Ctrl+C is SIGINT
# to the program's process, which Wine hands to the console handlers as
# CTRL_C_EVENT, as Windows does for a console's Ctrl+C. The program must end
# by it (STATUS_CONTROL_C_EXIT, whose low byte 0x3A is the status seen here)
# and leave no output and no temporary file.
#   interrupt.sh WINE_RUN REC2TXT_EXE RECGEN WORK_DIR
set -euo pipefail
wine_run=$1 exe=$2 recgen=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
cd "$work"
"$wine_run" "$recgen" -n 3000000 --seed 5 big.rec
"$wine_run" "$exe" -q big.rec &
program=$!
# Until its temporary file is there.
for _ in $(seq 3000); do
  compgen -G '.big.txt.rec*.tmp' > /dev/null && break
  sleep 0.005
done
if ! compgen -G '.big.txt.rec*.tmp' > /dev/null; then
  echo "FAILED: no temporary file appeared while it converted: $(ls -A)"
  exit 1
fi
kill -INT "$program"
status=0
wait "$program" || status=$?
left=$(ls -A)
echo "exit status $status; left: $left"
[[ $status -eq $((0x3A)) ]] || { echo "FAILED: not ended by Ctrl+C"; exit 1; }
[[ $left == big.rec ]] || { echo "FAILED: files left behind"; exit 1; }
