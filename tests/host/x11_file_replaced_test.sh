#!/usr/bin/env bash
# A project replaced on disk under the open editor (as a sync client does, by renaming another
# file over it), in the real application on a private X server under openbox with the real mouse
# and keyboard. A tile of A.tilora is deleted, B.tilora is renamed over A.tilora, and the editor
# says so. Ctrl+S then asks before replacing the other program's version: Escape and Cancel
# leave A.tilora byte for byte B's; "Save as…" saves under the name "copy", a whole project with
# the edit and A's photos, read from the file the editor still holds open. The same clash on
# copy.tilora answered with Overwrite writes the edited project over it. Ctrl+Q then ends the
# program with exit code 0, nothing being unsaved.
# Needs Xvfb, openbox, xdotool, xwininfo (x11-utils) and ImageMagick.
# Usage: x11_file_replaced_test.sh <tilora> <tilora-cli>
set -euo pipefail
program=$(realpath "$1")
cli=$(realpath "$2")
source "$(dirname "$0")/x11_session.sh"
start_x11 1600x1000x24

export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_QPA_PLATFORM=xcb LANG=C.UTF-8
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"

# A: four landscape photos side by side on A5, red, green, yellow and blue from the left (the
# random layout with this seed). B: two dark portrait photos on A4 landscape, other photo ids.
for colour in C04040 40A060 D0A020 4060C0; do
  convert -size 1200x800 "gradient:#$colour-white" "$work/a_$colour.jpg"
done
for colour in 808080 20A0A0; do
  convert -size 800x1200 "gradient:#$colour-black" "$work/b_$colour.jpg"
done
(cd "$work" && "$cli" collage -o A.tilora --paper A5 --seed 3 --no-faces a_*.jpg &&
  "$cli" collage -o B.tilora --paper A4 --landscape --seed 5 --no-faces b_*.jpg) \
  >/dev/null 2>"$work/stderr" || fail "could not make the projects"
b_sum=$(sha256sum <"$work/B.tilora")
a_ids=$("$cli" info "$work/A.tilora" | grep -o '"photoId": "[^"]*"' | sort)
[[ $(wc -l <<<"$a_ids") == 4 ]] || fail "A.tilora does not have four tiles: $a_ids"

(cd "$work" && QT_SCALE_FACTOR=1 exec "$program" A.tilora) >/dev/null 2>"$work/stderr" &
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
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
# Whether a colour (#RRGGBB) is clearly red or green: that channel well above the other two.
reddish() {
  local r=$((16#${1:1:2})) g=$((16#${1:3:2})) b=$((16#${1:5:2}))
  ((r > g + 30 && r > b + 30))
}
greenish() {
  local r=$((16#${1:1:2})) g=$((16#${1:3:2})) b=$((16#${1:5:2}))
  ((g > r + 30 && g > b + 30))
}
shot() {
  [[ -n "${TILORA_SHOT_DIR:-}" ]] || return 0
  import -display "$DISPLAY" -window root "$TILORA_SHOT_DIR/file_replaced_$1.png" 2>/dev/null
}

# Places in the 1280 x 720 window: the middle of the red tile, the surround below the page's
# left corner, where the snack bar shows, and in the question about the changed file the left
# margin of its white body, the filled "Save as…" button and the buttons' centres.
red_tile=(482 400)
snack=(389 674)
question=(445 350)
save_as_fill=(765 400)
cancel_button=(550 416)
overwrite_button=(649 416)
save_as_button=(765 416)
surround="#444444"
dialog_white="#FAFDFB"
filled="#006A60"

eventually is "${snack[@]}" "$surround" || fail "the editor does not show the project"
red_there() { reddish "$(pixel "${red_tile[@]}")"; }
eventually red_there || fail "the first tile does not show the red photo"

# The edit: the red tile selected with a click and removed with Delete; its neighbour takes
# its place.
click "${red_tile[@]}"
sleep 0.3
xdotool key Delete
green_there() { greenish "$(pixel "${red_tile[@]}")"; }
eventually green_there || fail "Delete did not remove the selected tile"

# Another program renames its own project over the open one.
cp "$work/B.tilora" "$work/incoming.tilora"
mv "$work/incoming.tilora" "$work/A.tilora"
eventually isnt "${snack[@]}" "$surround" || fail "the editor did not notice A.tilora replaced"

asked() { is "${question[@]}" "$dialog_white" && is "${save_as_fill[@]}" "$filled"; }
gone() { isnt "${question[@]}" "$dialog_white"; }
unchanged_b() {
  [[ "$(sha256sum <"$work/A.tilora")" == "$b_sum" ]] || fail "$1 changed A.tilora"
}

xdotool key ctrl+s
eventually asked || fail "Ctrl+S over the replaced file did not ask"
shot question
xdotool key Escape
eventually gone || fail "Escape did not dismiss the question"
unchanged_b "Escape"

xdotool key ctrl+s
eventually asked || fail "the second Ctrl+S did not ask"
click "${cancel_button[@]}"
eventually gone || fail "Cancel did not dismiss the question"
unchanged_b "Cancel"

xdotool key ctrl+s
eventually asked || fail "the third Ctrl+S did not ask"
click "${save_as_button[@]}"
dialog() { xdotool search --onlyvisible --name '^Save As$' >/dev/null 2>&1; }
eventually dialog || fail "\"Save as…\" opened no save dialog"
sleep 0.3
# The whole path, as the dialog starts in the folder it used last (here the home folder).
xdotool type --delay 20 "$work/copy"
xdotool key Return
eventually test -s "$work/copy.tilora" || fail "saving as \"copy\" did not write copy.tilora"
[[ -e "$work/copy" ]] && fail "a file named copy without extension was written"
unchanged_b "Save as"

# The copy: every entry whole, A's paper, the three tiles left and A's photos in them (not B's,
# which now hold the path the photos were opened from), the green one first.
edited() {
  local info ids
  "$cli" check "$1" >"$work/check.json" 2>&1 ||
    fail "$1 is damaged: $(cat "$work/check.json")"
  info=$("$cli" info "$1") || fail "$1 does not open"
  grep -q '"name": "A5"' <<<"$info" || fail "$1 is not on A's paper"
  ids=$(grep -o '"photoId": "[^"]*"' <<<"$info" | sort)
  [[ $(wc -l <<<"$ids") == 3 ]] || fail "$1 does not have the three tiles left: $ids"
  [[ -z "$(comm -13 <(echo "$a_ids") <(echo "$ids"))" ]] || fail "$1 shows photos not from A"
  "$cli" export "$1" "$work/export.png" --dpi 20 >/dev/null 2>"$work/stderr" ||
    fail "$1 does not export"
  # 25 mm from the left, 40 mm from the top: the green photo's strong end.
  local colour
  colour=$(convert "$work/export.png" -crop 1x1+20+31 -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}')
  greenish "$colour" || fail "$1 shows $colour where the green photo belongs"
}
edited "$work/copy.tilora"

# The window now edits copy.tilora: the same clash there, answered with Overwrite. The file is
# replaced only once the save has ended, which its message tells.
eventually isnt "${snack[@]}" "$surround" || fail "no message about the save"
eventually is "${snack[@]}" "$surround" || fail "the message about the save stays"
cp "$work/B.tilora" "$work/incoming.tilora"
mv "$work/incoming.tilora" "$work/copy.tilora"
eventually isnt "${snack[@]}" "$surround" || fail "the editor did not notice copy.tilora replaced"
xdotool key ctrl+s
eventually asked || fail "Ctrl+S over the replaced copy.tilora did not ask"
click "${overwrite_button[@]}"
eventually gone || fail "Overwrite did not answer the question"
overwritten() { [[ "$(sha256sum <"$work/copy.tilora")" != "$b_sum" ]]; }
eventually overwritten || fail "Overwrite left B's bytes in copy.tilora"
edited "$work/copy.tilora"
unchanged_b "Overwrite on copy.tilora"

xdotool key ctrl+q
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "Ctrl+Q did not end the program (a question about unsaved changes?)"
status=0
wait "$app_pid" || status=$?
app_pid=""
((status == 0)) || fail "exit code $status"
echo "passed"
