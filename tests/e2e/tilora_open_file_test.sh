#!/usr/bin/env bash
# `tilora FILE.tilora` on a private X server: the window comes up with the project's page in the
# editor (its one orange photo fills the page), not the start screen.
# Usage: tilora_open_file_test.sh <path to tilora> <path to tilora-cli> <screenshot output file>
set -euo pipefail
tilora=$1
cli=$2
shot=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
chmod 700 "$work"
xvfb_pid=""
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

convert -size 400x300 xc:'#FFA500' "$work/orange.jpg"
"$cli" collage -o "$work/my trip.tilora" "$work/orange.jpg" >/dev/null

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
# The number comes as the server starts listening; the first client waits until it answers.
# (-noreset: the server would start over as that client leaves, refusing whoever comes next.)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb on $DISPLAY does not answer" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb LANGUAGE=en XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config"

# Started from another folder with a relative path, as a file manager or a shell would.
(cd "$work" && exec "$tilora" "my trip.tilora") >"$work/out.log" 2>"$work/err.log" &
app_pid=$!

window=""
for _ in $(seq 200); do
  kill -0 "$app_pid" 2>/dev/null || { echo "tilora ended early" >&2; cat "$work/err.log" >&2; exit 1; }
  if info=$(xwininfo -name Tilora 2>/dev/null) && grep -q "IsViewable" <<<"$info"; then
    window=$(awk '/Window id:/{print $4; exit}' <<<"$info")
    break
  fi
  sleep 0.1
done
[[ -n "$window" ]] || { echo "no visible window named Tilora" >&2; exit 1; }
x=$(awk '/Absolute upper-left X/{print $4}' <<<"$info")
y=$(awk '/Absolute upper-left Y/{print $4}' <<<"$info")
w=$(awk '/Width:/{print $2}' <<<"$info")
h=$(awk '/Height:/{print $2}' <<<"$info")

# The page sits in the middle of the editor below its title bar; the photo covers the page.
px=$((x + w / 2)); py=$((y + h / 2 + 20))
# Orange give or take the JPEG's rounding.
is_orange() {
  local r=$((16#${1:0:2})) g=$((16#${1:2:2})) b=$((16#${1:4:2}))
  ((r > 0xF0 && g > 0x98 && g < 0xB2 && b < 0x20))
}
pixel=""
for _ in $(seq 100); do
  import -window root "$shot"
  pixel=$(convert "$shot" -format "%[hex:p{$px,$py}]" info:)
  is_orange "$pixel" && break
  sleep 0.1
done
is_orange "$pixel" ||
  { echo "the project's page is not shown (pixel $pixel at $px,$py)" >&2; cat "$work/err.log" >&2; exit 1; }

python3 "$here/close_window.py" "$window"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
set +e
wait "$app_pid"
code=$?
set -e
app_pid=""
[[ $code -eq 0 ]] || { echo "exit code $code, expected 0" >&2; cat "$work/err.log" >&2; exit 1; }
echo "the project opened from the command line, screenshot in $shot"
