#!/usr/bin/env bash
# The daily path in the real application on a private X server under openbox, with the real mouse
# and keyboard and no print system: a click on Arrange, then Ctrl+Z at once (the keys still reach
# the editor after its busy work); Save as with the name "trip" writes trip.tilora; Ctrl+P says in
# the window that printing is not possible; Ctrl+Q asks about unsaved changes, Return presses the
# focused button (Cancel: the window stays), and Tab, Return on Discard ends the program with
# exit code 0, leaving the saved file as it was.
# Needs Xvfb, openbox, xdotool and ImageMagick.
# Usage: x11_daily_path_test.sh <tilora>
set -euo pipefail
program=$1
source "$(dirname "$0")/x11_session.sh"
start_x11 1600x1000x24

export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_QPA_PLATFORM=xcb LANG=C.UTF-8
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
# No print system: the address of a server that is not there.
export CUPS_SERVER="$work/no-cups.sock"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"

for colour in C04040 4060C0 40A060 D0A020; do
  convert -size 1200x800 "gradient:#$colour-white" "$work/p_$colour.jpg"
done
(cd "$work" && QT_SCALE_FACTOR=1 exec "$program" p_*.jpg) >/dev/null 2>"$work/stderr" &
app_pid=$!
pids=("$app_pid" "${pids[@]}")

window=""
find_window() {
  window=$(xdotool search --onlyvisible --name '^Tilora$' 2>/dev/null | head -n1)
  [[ -n "$window" ]]
}
eventually find_window || fail "no window"

# The colour of one pixel of the window's client area, as #RRGGBB.
pixel() {
  local origin x y
  origin=$(xwininfo -id "$window")
  x=$(($(awk '/Absolute upper-left X/ {print $4}' <<<"$origin") + $1))
  y=$(($(awk '/Absolute upper-left Y/ {print $4}' <<<"$origin") + $2))
  import -display "$DISPLAY" -window root -crop "1x1+$x+$y" -depth 8 txt:- 2>/dev/null |
    grep -o '#[0-9A-F]\{6\}' | head -n1
}
is() { [[ "$(pixel "$1" "$2")" == "$3" ]]; }
isnt() { [[ "$(pixel "$1" "$2")" != "$3" ]]; }

# Places in the 1280 x 720 window: the upper part of the page, the Arrange button, the snack bar
# at the bottom, and the white body of an in-window question.
page=(640 200)
arrange=(1155 31)
snack=(389 674)
question=(772 316)
empty_tile="#EDEDED"
surround="#444444"
dialog_white="#FAFDFB"

eventually is "${page[@]}" "$empty_tile" || fail "the new project does not show one empty tile"
# The photos are in once the message about them shows; it goes before the next one is looked for.
eventually isnt "${snack[@]}" "$surround" || fail "no message about the photos added"
eventually is "${snack[@]}" "$surround" || fail "the first message stays"

xdotool mousemove --window "$window" "${arrange[@]}" click 1
eventually isnt "${page[@]}" "$empty_tile" || fail "Arrange placed no photos"
xdotool key ctrl+z
eventually is "${page[@]}" "$empty_tile" || fail "Ctrl+Z right after Arrange did nothing"
xdotool key ctrl+shift+z
eventually isnt "${page[@]}" "$empty_tile" || fail "Ctrl+Shift+Z did not bring the arrangement back"

xdotool key ctrl+shift+s
dialog() { xdotool search --onlyvisible --name '^Save As$' >/dev/null 2>&1; }
eventually dialog || fail "Ctrl+Shift+S opened no save dialog"
sleep 0.3
xdotool type --delay 20 "$work/trip"
xdotool key Return
eventually test -s "$work/trip.tilora" || fail "saving as \"trip\" did not write trip.tilora"
[[ -e "$work/trip" ]] && fail "a file named trip without extension was written"
saved=$(md5sum <"$work/trip.tilora")

xdotool key ctrl+p
eventually isnt "${snack[@]}" "$surround" || fail "Ctrl+P without a print system said nothing"
xdotool search --onlyvisible --name 'Print' >/dev/null 2>&1 && fail "a print dialog opened"

# An unsaved change, then Ctrl+Q: the question comes with Cancel focused.
xdotool key ctrl+z
xdotool key ctrl+q
eventually is "${question[@]}" "$dialog_white" || fail "Ctrl+Q did not ask about the unsaved change"
xdotool key Return
eventually isnt "${question[@]}" "$dialog_white" || fail "Return did not answer the question"
sleep 0.5
kill -0 "$app_pid" 2>/dev/null || fail "Return on Cancel ended the program"

xdotool key ctrl+q
eventually is "${question[@]}" "$dialog_white" || fail "the second Ctrl+Q did not ask"
xdotool key Tab Return
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "Discard did not end the program"
status=0
wait "$app_pid" || status=$?
app_pid=""
((status == 0)) || fail "exit code $status"
[[ "$(md5sum <"$work/trip.tilora")" == "$saved" ]] || fail "Discard changed the saved file"
echo "passed"
