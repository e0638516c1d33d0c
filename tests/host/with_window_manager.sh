#!/usr/bin/env bash
# Runs a command under a window manager on the display DISPLAY names, as on a desktop:
# openbox when it is installed (else the command runs without one).
#
#   with_window_manager.sh <command ...>
wm=""
if command -v openbox > /dev/null 2>&1; then
  openbox > /dev/null 2>&1 &
  wm=$!
  sleep 1
else
  echo "no openbox: running without a window manager"
fi
"$@"
status=$?
[ -n "$wm" ] && kill "$wm" 2> /dev/null
exit $status
