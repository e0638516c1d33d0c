#!/usr/bin/env bash
# Releases the last instance of a fresh process a dozen times, each in a process of
# its own, and prints how long each release took: the plug-in's message thread ends
# with the last instance, and a loop that learns of its end only at a timeout holds
# the host's thread for that long.
#
#   check_release.sh <probe command ...>   (the command's "release" mode)
set -u
failed=0
times=()
for run in $(seq 12); do
  output="$("$@" 2>&1)" || failed=1
  time="$(printf '%s\n' "$output" | sed -n 's/^last instance released in \([0-9.]*\) ms$/\1/p')"
  [ -n "$time" ] || { printf '%s\n' "$output"; failed=1; time="?"; }
  times+=("$time")
done
echo "last instance released in (ms): ${times[*]}"
if [ "$failed" -eq 0 ]; then
  echo "ok   12 fresh processes released their last instance without waiting for a timeout"
else
  echo "FAIL a release waited for a timeout or the probe failed"
fi
exit $failed
