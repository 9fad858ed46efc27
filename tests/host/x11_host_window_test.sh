#!/usr/bin/env bash
# Shows a main window with the host's decorations on a private X server under openbox and checks
# from outside, with xprop and xwininfo, what the user would see: the title-bar theme following
# the GTK preference, the badge over the title bar, hidden while the window is too narrow or
# minimised, above the frame after a click into the window, gone while another workspace is shown,
# and the window opened at the monitor's scale.
# Needs Xvfb, openbox, xprop and xwininfo (x11-utils), xdotool and ImageMagick's import.
# Usage: x11_host_window_test.sh <path of test_host_x11_window>
set -euo pipefail
program=$1
check_pid=""
source "$(dirname "$0")/x11_session.sh"
start_x11 2560x1600x24

# The preference comes from GTK's settings file: a bus address that leads nowhere keeps any
# portal (and the autolaunch of a bus) out of the way.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
settings="$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
prefer_dark() {
  # Written aside and moved in, as settings tools do.
  printf '[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=%s\n' "$1" \
    >"$settings.new"
  mv "$settings.new" "$settings"
}

start() {
  coproc CHECK { exec env "$@" "$program" 2>"$work/stderr"; }
  check_pid=$CHECK_PID
  pids=("$check_pid" "${pids[@]}")
  read -r -t 20 word x y w h <&"${CHECK[0]}" || fail "no answer from the window program"
  [[ "$word" == geometry ]] || fail "unexpected first line: $word"
  physical=("$x" "$y" "$w" "$h")
}

send() {
  echo "$1" >&"${CHECK[1]}"
  read -r -t 10 answer <&"${CHECK[0]}" || fail "no answer to '$1'"
}

stop() {
  send quit
  wait "$check_pid" || fail "the window program ended with an error"
  check_pid=""
}

# Sets main and badge to the window ids once the badge exists.
badge_known() {
  send ids
  read -r _ main badge <<<"$answer"
  [[ "$badge" != 0 ]]
}

# Sets the named array to: x y width height map-state of a window.
window_info() {
  local -n info=$1
  local text
  text=$(xwininfo -id "$2")
  info=("$(awk '/Absolute upper-left X/ {print $4}' <<<"$text")"
        "$(awk '/Absolute upper-left Y/ {print $4}' <<<"$text")"
        "$(awk '/^  Width/ {print $2}' <<<"$text")"
        "$(awk '/^  Height/ {print $2}' <<<"$text")"
        "$(awk '/Map State/ {print $3}' <<<"$text")")
}

badge_state_is() {
  local b
  window_info b "$badge"
  [[ "${b[4]}" == "$1" ]]
}

theme_is() {
  xprop -id "$main" _GTK_THEME_VARIANT | grep -q "= \"$1\""
}

# The badge lies within the title bar: below the frame's top, above the client area, inside the
# frame horizontally and (for a wide window) centred on it. With "centred" it only needs to be
# centred on the title bar vertically: openbox does not scale its title bar with the program's
# scale factor, so at 150 % the badge's scaled margins make it taller than the title bar.
check_badge_in_title_bar() {
  local mode=${1:-contained}
  local m b extents l r t
  window_info m "$main"
  window_info b "$badge"
  extents=$(xprop -id "$main" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  read -r l r t _ <<<"$extents"
  local frame_left=$((m[0] - l)) frame_top=$((m[1] - t)) frame_right=$((m[0] + m[2] + r))
  if [[ "$mode" == contained ]]; then
    ((b[1] >= frame_top)) || fail "badge top ${b[1]} above the frame top $frame_top"
    ((b[1] + b[3] <= m[1])) || fail "badge bottom $((b[1] + b[3])) below the title bar (${m[1]})"
  fi
  local middle=$((2 * b[1] + b[3])) bar_top=$((2 * (frame_top + l))) bar_bottom=$((2 * m[1]))
  ((middle >= bar_top && middle <= bar_bottom)) || fail "badge middle outside the title bar"
  ((b[0] > frame_left + t)) || fail "badge left ${b[0]} over the window icon"
  ((b[0] + b[2] < frame_right - 3 * (t - l))) || fail "badge reaches into the caption buttons"
  # Twice the offset, in physical pixels; Qt's logical coordinates round by up to a pixel on each
  # of their ways to and from the screen at a fractional scale.
  local centre_offset=$(((2 * b[0] + b[2]) - (frame_left + frame_right))) tolerance=2
  [[ "$mode" == centred ]] && tolerance=4
  ((centre_offset >= -tolerance && centre_offset <= tolerance)) ||
    fail "badge not centred ($centre_offset)"
}

# The badge follows the window manager's placement a moment after it; check once it has settled,
# and report the last reason when it never does.
badge_placed() {
  for _ in $(seq 100); do
    ( check_badge_in_title_bar "$@" ) 2>/dev/null && return 0
    sleep 0.1
  done
  check_badge_in_title_bar "$@"
}

# The badge is on screen, above the title bar: its left margin shows its red.
badge_painted() {
  local b
  window_info b "$badge"
  import -display "$DISPLAY" -window root -crop "1x1+$((b[0] + 2))+$((b[1] + b[3] / 2))" txt:- |
    grep -q "srgb(210,32,32)"
}

# The frame's top-left corner lies at the given physical position.
check_frame_origin() {
  local m l t
  window_info m "$main"
  read -r l _ t _ <<<"$(xprop -id "$main" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
  [[ "$((m[0] - l)) $((m[1] - t))" == "$1 $2" ]] || fail "frame at $((m[0] - l)),$((m[1] - t))"
}

# --- 100 %: theme, badge placement, narrow and minimised windows ---
prefer_dark 1
start QT_SCALE_FACTOR=1
[[ "${physical[*]}" == "10 10 1280 720" ]] || fail "initial geometry ${physical[*]}"
eventually badge_known || fail "no badge window"
eventually theme_is dark || fail "title bar not dark: $(xprop -id "$main" _GTK_THEME_VARIANT)"
eventually badge_state_is IsViewable || fail "badge not shown"
# Unmanaged (no frame, no taskbar entry, no focus from the window manager) and never focused.
xwininfo -id "$badge" | grep -q "Override Redirect State: yes" || fail "badge is managed"
xprop -id "$badge" WM_HINTS | grep -q "accepts input or input focus: False" ||
  fail "badge accepts the focus"
badge_placed
check_frame_origin 10 10
eventually badge_painted || fail "badge not visible on screen"
window_info before "$badge"

# A click into the window makes the window manager raise its frame: the badge stays above it.
window_info m "$main"
for _ in 1 2; do
  xdotool mousemove --sync $((m[0] + m[2] / 2)) $((m[1] + m[3] / 2)) click 1
  sleep 0.5
  eventually badge_painted || fail "badge covered by the frame after a click into the window"
done
# On another workspace the badge goes with the window, and comes back with it.
xdotool set_desktop 1
eventually badge_state_is IsUnMapped || fail "badge shown on another workspace"
xdotool set_desktop 0
eventually badge_state_is IsViewable || fail "badge not back on the window's workspace"
eventually badge_painted || fail "badge not visible after returning to the workspace"

prefer_dark 0
eventually theme_is light || fail "title bar did not follow the light preference"
prefer_dark 1
eventually theme_is dark || fail "title bar did not follow the dark preference"

send "size 300 600"
eventually badge_state_is IsUnMapped || fail "badge shown on a narrow window"
send "size 1280 720"
eventually badge_state_is IsViewable || fail "badge not back on the wide window"
window_info after "$badge"
[[ "${after[*]}" == "${before[*]}" ]] || fail "badge moved: ${before[*]} -> ${after[*]}"

send minimize
eventually badge_state_is IsUnMapped || fail "badge shown while minimised"
send restore
eventually badge_state_is IsViewable || fail "badge not back after restoring"
badge_placed
eventually badge_painted || fail "badge not visible after restoring"
stop

# --- 150 %: the window opens scaled, the badge still fits the title bar ---
start QT_SCALE_FACTOR=1.5
[[ "${physical[*]}" == "15 15 1920 1080" ]] || fail "scaled geometry ${physical[*]}"
eventually badge_known || fail "no badge window at 150 %"
eventually badge_state_is IsViewable || fail "badge not shown at 150 %"
window_info scaled_main "$main"
[[ "${scaled_main[2]}x${scaled_main[3]}" == "1920x1080" ]] ||
  fail "window is ${scaled_main[2]}x${scaled_main[3]} at 150 %"
badge_placed centred
check_frame_origin 15 15
stop
echo "x11 host window checks passed"
