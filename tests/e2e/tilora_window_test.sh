#!/usr/bin/env bash
# Starts the real tilora on a private X server, waits for its window, takes a screenshot, closes
# the window like a window manager would and expects exit code 0.
# Usage: tilora_window_test.sh <path to tilora> <screenshot output file>
set -euo pipefail
tilora=$1
shot=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
# The number comes as the server starts listening; the first client waits until it answers.
# (-noreset: the server would start over as that client leaves, refusing whoever comes next.)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb on $DISPLAY does not answer" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb
export LANGUAGE=en XDG_RUNTIME_DIR="$work"

"$tilora" >"$work/out.log" 2>"$work/err.log" &
app_pid=$!

window=""
for _ in $(seq 200); do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "tilora ended before showing its window" >&2; cat "$work/err.log" >&2; exit 1
  fi
  if info=$(xwininfo -name Tilora 2>/dev/null) && grep -q "IsViewable" <<<"$info"; then
    window=$(awk '/Window id:/{print $4; exit}' <<<"$info")
    break
  fi
  sleep 0.1
done
[[ -n "$window" ]] || { echo "no visible window named Tilora" >&2; exit 1; }
grep -q "Width: 1280" <<<"$info" || { echo "window is not 1280 wide: $info" >&2; exit 1; }
grep -q "Height: 720" <<<"$info" || { echo "window is not 720 high: $info" >&2; exit 1; }

# The window appears with its content: the app bar's surface colour is on screen at once.
import -window root "$shot"
pixel=$(convert "$shot" -format '%[hex:p{200,30}]' info:)
[[ "${pixel^^}" == FAFDFB* ]] || { echo "window content not drawn (pixel $pixel)" >&2; exit 1; }

python3 "$here/close_window.py" "$window"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "tilora still runs after the window was closed" >&2; exit 1
fi
set +e
wait "$app_pid"
code=$?
set -e
app_pid=""
[[ $code -eq 0 ]] || { echo "exit code $code, expected 0" >&2; cat "$work/err.log" >&2; exit 1; }
echo "window shown, screenshot in $shot, closed with exit code 0"
