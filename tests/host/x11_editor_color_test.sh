#!/usr/bin/env bash
# The real application on a private X server under openbox shows a flat Adobe RGB (1998) photo of
# (208, 16, 80) in its colours: without a monitor profile the editor's tile lies within ΔE00 2.0
# of LittleCMS's sRGB conversion (about (243, 8, 81)) and nothing on the screen shows the photo's
# raw numbers; once the X screen publishes a monitor profile (_ICC_PROFILE, as colour managers
# do), a new start shows the photo converted into that profile instead.
# Needs Xvfb, openbox, xdotool and ImageMagick's import.
# Usage: x11_editor_color_test.sh <tilora> <tilora-cli> <x11_editor_color_check>
set -euo pipefail
program=$1
cli=$2
check=$3
source "$(dirname "$0")/x11_session.sh"
start_x11 1600x1000x24

export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_QPA_PLATFORM=xcb LANG=C.UTF-8
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"

"$check" photo "$work/adobe.jpg" || fail "could not make the photo"
"$cli" collage -o "$work/adobe.tilora" "$work/adobe.jpg" 2>"$work/stderr" ||
  fail "could not make the project"

window=""
find_window() {
  window=$(xdotool search --onlyvisible --name 'Tilora' 2>/dev/null | head -n1)
  [[ -n "$window" ]]
}

# show_and_check NAME [MONITOR.icc]: starts the editor on the project, waits until the photo is
# shown as expected, and ends the program again.
show_and_check() {
  local name=$1
  shift
  QT_SCALE_FACTOR=1 "$program" "$work/adobe.tilora" >/dev/null 2>"$work/stderr" &
  local app=$!
  pids=("$app" "${pids[@]}")
  eventually find_window || fail "no editor window for the project ($name)"
  shown() {
    import -display "$DISPLAY" -window root "$work/shot.png" 2>/dev/null &&
      "$check" check "$work/shot.png" "$@" >"$work/result" 2>&1
  }
  if ! eventually shown "$@"; then
    cat "$work/result" >&2
    [[ -n "${TILORA_SHOT_DIR:-}" ]] && cp "$work/shot.png" "$TILORA_SHOT_DIR/$name.png"
    fail "the photo is not shown in its converted colours ($name)"
  fi
  echo "$name: $(cat "$work/result")"
  [[ -n "${TILORA_SHOT_DIR:-}" ]] && cp "$work/shot.png" "$TILORA_SHOT_DIR/$name.png"
  kill "$app"
  wait "$app" 2>/dev/null || true
  eventually sh -c '! xdotool search --onlyvisible --name Tilora >/dev/null 2>&1' ||
    fail "the editor did not end"
}

show_and_check srgb
# A wide-gamut "monitor" that is neither sRGB nor the photo's own space.
monitor=/usr/share/color/icc/colord/WideGamutRGB.icc
"$check" monitor "$monitor" || fail "could not publish the monitor profile"
show_and_check monitor "$monitor"
exit 0
