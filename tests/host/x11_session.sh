# Sourced by the window tests: a temporary folder, a private X server (Xvfb) under openbox, and
# the helpers the tests share. Processes the test starts go into `pids`; they, openbox and the X
# server end with the test, and the folder goes.
# A program's stderr kept in "$work/stderr" is shown when the test fails.

work=$(mktemp -d)
pids=()

cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  [[ -s "$work/stderr" ]] && sed 's/^/  program: /' "$work/stderr" >&2
  exit 1
}

# Waits up to twenty seconds for a command to succeed (CI machines run other tests alongside).
eventually() {
  for _ in $(seq 200); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Starts the X server with one screen of the given geometry (WxHxDEPTH) and openbox on it, and
# exports DISPLAY. The server picks a free display number itself, and keeps running as clients
# come and go (-noreset): by default it starts over whenever the last one leaves, refusing
# connections meanwhile.
start_x11() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  pids=("$!" "${pids[@]}")
  eventually test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
  openbox >/dev/null 2>&1 &
  pids=("$!" "${pids[@]}")
  eventually sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    fail "openbox did not start"
}
