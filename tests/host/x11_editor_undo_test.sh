#!/usr/bin/env bash
# The real application on a private X server under openbox, driven with real mouse and keyboard
# input: a new project, a tile inserted with its "+" button, Ctrl+Z takes it away, Ctrl+Shift+Z
# brings it back, Ctrl+Z again; the document is then as it was created, so closing the window
# ends the program at once (no question) with exit code 0.
# Needs Xvfb, openbox, xdotool, xwininfo (x11-utils) and ImageMagick's import.
# Usage: x11_editor_undo_test.sh <path of the tilora executable>
set -euo pipefail
program=$1
source "$(dirname "$0")/x11_session.sh"
start_x11 1600x1000x24

export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_QPA_PLATFORM=xcb LANG=C.UTF-8
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"

QT_SCALE_FACTOR=1 "$program" >/dev/null 2>"$work/stderr" &
app_pid=$!
pids=("$app_pid" "${pids[@]}")

window=""
find_window() {
  window=$(xdotool search --onlyvisible --name '^Tilora$' 2>/dev/null | head -n1)
  [[ -n "$window" ]]
}
eventually find_window || fail "no window"

# The colours of a block of the window's client area (x y width height), one line per pixel.
pixels() {
  local origin x y
  origin=$(xwininfo -id "$window")
  x=$(($(awk '/Absolute upper-left X/ {print $4}' <<<"$origin") + $1))
  y=$(($(awk '/Absolute upper-left Y/ {print $4}' <<<"$origin") + $2))
  import -display "$DISPLAY" -window root -crop "$3x$4+$x+$y" txt:-
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

# The editor's surround around the page is dark grey (#444444).
in_editor() { pixels 100 400 1 1 | grep -q "#444444"; }
# A tile inserted below the only one puts a dark gap across the middle of the page; one tile is
# plain light grey there.
page_split() { pixels 540 375 1 31 | grep -Eq "grey10|#1A1A1A"; }
page_whole() { ! page_split; }

# The first format card of the start screen opens the editor with one empty tile.
sleep 0.5
click 170 300
eventually in_editor || fail "the editor did not open"
eventually page_whole || fail "a new page is not one tile"

# Selecting the tile shows its "+" buttons; the one at the bottom edge inserts a tile below.
click 520 250
sleep 0.3
click 640 681
eventually page_split || fail "no tile inserted"

xdotool key ctrl+z
eventually page_whole || fail "Ctrl+Z did not remove the inserted tile"
xdotool key ctrl+shift+z
eventually page_split || fail "Ctrl+Shift+Z did not bring the tile back"
xdotool key ctrl+z
eventually page_whole || fail "the second Ctrl+Z did not undo"

# Back at the state the project started in: closing asks nothing.
xdotool key alt+F4
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the window stayed open (a question about unsaved changes?)"
status=0
wait "$app_pid" || status=$?
app_pid=""
((status == 0)) || fail "exit code $status"
echo "passed"
