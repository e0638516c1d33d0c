#!/usr/bin/env bash
# Runs the LV2 bundle inside jalv on a private JACK server with the dummy backend,
# plays a known signal through it with a probe client and checks what comes back
# (see OrvaneJackProbe.cpp). Starts and stops the server and jalv itself; the
# server's name is unique to this run so parallel runs never meet.
#   check_jalv.sh <JACK probe> <LV2 probe> <folder holding the .lv2 bundle>
# jalv runs four times: at the default state (the signal passes untouched); with a
# saved state at -6 dB output (processed); with that state and the plug-in's Bypass
# parameter on while jalv holds the "enabled" port at enabled (untouched); and with
# that state and jalv's "enabled" port at 0, the port's value saved with the state as
# hosts save the ports they drive (untouched).
set -euo pipefail
probe="$1"
lv2probe="$2"
LV2_PATH="$(cd "$3" && pwd)"
export LV2_PATH
uri="https://kavrin.audio/plugins/the-orvane"

work="$(mktemp -d)"
server="orvane-$$-$RANDOM"
export JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1
jackd_pid=""
jalv_pid=""

# Asks a process to stop, then insists after five seconds.
stop() {
  local pid="$1"
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  local status=$?
  exec 3>&- || true
  stop "$jalv_pid"
  stop "$jackd_pid"
  if [ "$status" -ne 0 ]; then
    echo "--- jackd"; cat "$work/jackd.log" 2>/dev/null || true
    echo "--- jalv"; cat "$work/jalv.log" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Saved states as a lilv host writes them, for jalv to load.
"$lv2probe" save-state "$uri" "$work/quieter" outputTrimDb=-6 | grep -v '^ok   port'
"$lv2probe" save-state "$uri" "$work/quieter-bypassed" outputTrimDb=-6 pluginBypass=1 | grep -v '^ok   port'
"$lv2probe" save-state "$uri" "$work/quieter-disabled" outputTrimDb=-6 port:enabled=0 | grep -v '^ok   port'

# Servers starting at the same moment race on JACK's shared registry, so starts
# take turns. Sync mode makes each period wait for every client: a busy machine
# then slows the run down instead of dropping periods.
exec 4>"${TMPDIR:-/tmp}/orvane-jackd-start.lock"
flock -w 60 4 || { echo "FAIL no turn to start jackd"; exit 1; }
timeout 120 jackd --no-realtime --sync -n "$server" -t 5000 -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 4>&- &
jackd_pid=$!
jack_wait -s "$server" -w -t 10 >/dev/null || { echo "FAIL jackd did not start"; exit 1; }
exec 4>&-
echo "ok   jackd runs as $server"

# play <what> <same|changed> [jalv options...]: one jalv run with the probe wired in.
play() {
  local what="$1" expect="$2" client="orvane_jalv_$3"
  shift 3
  echo "--- $what"
  # jalv reads commands from its standard input and quits at its end: a FIFO held
  # open here keeps it running, and closing it lets jalv shut down on its own.
  rm -f "$work/jalv.in"
  mkfifo "$work/jalv.in"
  timeout 60 jalv -x -n "$client" "$@" "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
  jalv_pid=$!
  exec 3>"$work/jalv.in"

  timeout 60 "$probe" "$client" audio_in_1 audio_in_2 audio_out_1 audio_out_2 1.0 "$expect" 3>&-

  kill -0 "$jalv_pid" 2>/dev/null || { echo "FAIL jalv is no longer running"; exit 1; }
  exec 3>&-
  for _ in $(seq 1 50); do
    kill -0 "$jalv_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$jalv_pid" 2>/dev/null; then
    echo "FAIL jalv did not quit at the end of its input"
    exit 1
  fi
  local jalv_status=0
  wait "$jalv_pid" || jalv_status=$?
  jalv_pid=""
  [ "$jalv_status" -eq 0 ] || { echo "FAIL jalv exited with status $jalv_status"; exit 1; }
  echo "ok   jalv shut down cleanly"
}

play "default state: the signal passes untouched" same default
play "saved state at -6 dB output: processed" changed quieter -l "$work/quieter"
play "the plug-in's Bypass on, jalv's enabled port at enabled: untouched" same bypassed -l "$work/quieter-bypassed"
play "jalv's enabled port at 0 (as saved with the state): untouched" same disabled -l "$work/quieter-disabled"
