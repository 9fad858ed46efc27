#!/usr/bin/env bash
# The real application on a private X server under openbox, driven with the real wheel and
# keyboard: four wheel notches over the middle of a tile enlarge its photo there (a red square in
# the middle of a green photo grows from a quarter of the tile's height to about 0.6 of it, 1.25⁴
# times), Ctrl+S saves the project in place, and the export of the saved file shows the same
# magnified part.
# Needs Xvfb, openbox, xdotool and ImageMagick.
# Usage: x11_tile_zoom_test.sh <tilora> <tilora-cli>
set -euo pipefail
program=$1
cli=$2
source "$(dirname "$0")/x11_session.sh"
start_x11 1600x1000x24

export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_QPA_PLATFORM=xcb LANG=C.UTF-8
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"

# 4000 px square: enough pixels for the zoom at 300 DPI on A4 (the limit is about 3.6).
convert -size 4000x4000 xc:'#00A000' -fill '#E00000' -draw 'rectangle 1500,1500 2499,2499' \
  -quality 92 "$work/square.jpg"
"$cli" collage --no-faces -o "$work/zoom.tilora" "$work/square.jpg" >/dev/null 2>"$work/stderr" ||
  fail "could not make the project"

# The tile's rectangle in an image, as "W H X Y": the extent of the photo's green, which surrounds
# its red square at every zoom this test reaches.
tile_box() {
  convert "$1" -fuzz 10% -fill black +opaque '#00A000' -fill white -opaque '#00A000' -trim \
    -format '%w %h %X %Y\n' info: 2>/dev/null
}
# The share of the tile's height that is red, as a whole per cent (the window's other red, the
# title badge, lies outside the tile).
red_share() {
  local w h x y red
  read -r w h x y < <(tile_box "$1") || return 1
  ((h > 20)) || return 1
  red=$(convert "$1" -crop "${w}x${h}${x}${y}" +repage -fuzz 10% -fill black +opaque '#E00000' \
    -fill white -opaque '#E00000' -trim -format '%h' info: 2>/dev/null) || return 1
  echo $((red * 100 / h))
}
shot() { import -display "$DISPLAY" -window root "$work/shot.png" 2>/dev/null; }
share_within() {
  shot || return 1
  local share
  share=$(red_share "$work/shot.png") || return 1
  echo "$share" >"$work/share"
  ((share >= $1 && share <= $2))
}

QT_SCALE_FACTOR=1 "$program" "$work/zoom.tilora" >/dev/null 2>"$work/stderr" &
app_pid=$!
pids=("$app_pid" "${pids[@]}")
window=""
find_window() {
  window=$(xdotool search --onlyvisible --name 'Tilora' 2>/dev/null | head -n1)
  [[ -n "$window" ]]
}
eventually find_window || fail "no editor window for the project"
eventually share_within 22 28 || fail "the photo is not shown covering the tile (red $(cat "$work/share" 2>/dev/null)%)"

read -r w h x y < <(tile_box "$work/shot.png")
cx=$((x + w / 2))
cy=$((y + h / 2))
xdotool mousemove "$cx" "$cy"
sleep 0.3
for _ in 1 2 3 4; do
  xdotool click 4
  sleep 0.1
done
eventually share_within 55 67 ||
  fail "four notches did not enlarge the photo 2.44 times (red $(cat "$work/share")% of the tile)"
[[ -n "${TILORA_SHOT_DIR:-}" ]] && cp "$work/shot.png" "$TILORA_SHOT_DIR/tile_zoom.png"

before=$(stat -c %Y.%s "$work/zoom.tilora")
sleep 1.1  # a second apart, so the time stamp tells the saved file from the old one
xdotool windowactivate --sync "$window" key ctrl+s
saved() { [[ "$(stat -c %Y.%s "$work/zoom.tilora")" != "$before" ]]; }
eventually saved || fail "Ctrl+S did not save the project"
# The title loses its unsaved mark once the save has completed.
eventually sh -c "! xdotool getwindowname $window | grep -q '\*'" || true

"$cli" export "$work/zoom.tilora" "$work/zoom.png" --dpi 60 >/dev/null 2>"$work/stderr" ||
  fail "the saved project does not export"
share=$(red_share "$work/zoom.png") || fail "no tile in the export"
((share >= 57 && share <= 65)) || fail "the export shows red over $share% of the tile, not about 61%"
echo "passed: red over $share% of the exported tile"
