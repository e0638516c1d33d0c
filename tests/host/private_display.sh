# Sourced by the display checks: start_private_display <screen> starts an X server of
# its own on a display number the server picks itself (checks started at the same
# moment cannot pick the same one) and sets display and server (its process) once it
# accepts connections; it fails when no server came up within ten seconds.
start_private_display() {
  local ready
  ready="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3> "$ready" > /dev/null 2>&1 &
  server=$!
  for _ in $(seq 100); do [ -s "$ready" ] && break; sleep 0.1; done
  display="$(tr -d '[:space:]' < "$ready")"
  rm -f "$ready"
  [ -n "$display" ]
}
