#!/usr/bin/env bash
# Runs a copy of the build output without data/app.so: tilora must say why on stderr and end with
# exit code 1 before showing anything.
# Usage: tilora_missing_app_test.sh <path to tilora>
set -euo pipefail
tilora=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$tilora" "$work/tilora"
mkdir -p "$work/data"
cp -r "$(dirname "$tilora")/data/." "$work/data/"
rm -f "$work/data/app.so"

set +e
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" "$work/tilora" >"$work/out.log" 2>"$work/err.log"
code=$?
set -e
[[ $code -eq 1 ]] || { echo "exit code $code, expected 1" >&2; cat "$work/err.log" >&2; exit 1; }
grep -q "app.so" "$work/err.log" || { echo "stderr does not name app.so:" >&2; cat "$work/err.log" >&2; exit 1; }

# A library that is no application (no entry point) is refused the same way.
printf 'not a library' >"$work/data/app.so"
set +e
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" "$work/tilora" >"$work/out.log" 2>"$work/err.log"
code=$?
set -e
[[ $code -eq 1 ]] || { echo "damaged app.so: exit code $code, expected 1" >&2; exit 1; }
[[ -s "$work/err.log" ]] || { echo "damaged app.so: nothing on stderr" >&2; exit 1; }
# No display to open the window on: exit code 1 with a message, not an abort.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$tilora" \
  >"$work/out.log" 2>"$work/err.log"
code=$?
set -e
[[ $code -eq 1 ]] || { echo "no display: exit code $code, expected 1" >&2; cat "$work/err.log" >&2; exit 1; }
grep -q "window cannot be created" "$work/err.log" || { echo "no display: no message" >&2; exit 1; }
echo "missing and damaged app.so and a missing display end with exit code 1 and a message"
