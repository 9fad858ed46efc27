#!/usr/bin/env bash
# Poster benchmark: COUNT photos of about 7.7 MP (made here from the photos of Debian's dlib and
# matplotlib packages, enlarged, with noise so that they keep the bytes of camera photos) on an
# A0 page. Measures, one run each, wall time and peak memory of the command line's collage, info
# and export, and the editor's memory while it opens the project (its peak, and what it holds once
# the pictures on screen are decoded), for the build in BUILD and, side by side, for the build in
# PEER (an earlier build of the same program) when given.
# The build's own save_bench then saves the project after moving one divider, in the same run:
# photos copied as stored from the unchanged file after they were read (as drawn), checked by
# content on the way when they were not read yet or the file was touched, and inflated and
# deflated again; each against the first (SAVE_ROUNDS rounds of the quick ones, default 3).
#   bench/poster_bench.sh [COUNT]      (default 100; WORK keeps the photos between runs)
# Photos beyond the 200th are copies of the first 200 (UNIQUE sets another number), which keeps
# a run of a thousand from spending half an hour making photos.
# Needs Xvfb for the editor and ImageMagick's convert for the photos.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-100}
work=${WORK:-/tmp/tilora-poster-bench}
builds=("${BUILD:-$root/build}")
[[ -n "${PEER:-}" ]] && builds+=("$PEER")
mkdir -p "$work/photos"

sources=(/usr/share/doc/libdlib19.1/examples/faces/*.jpg /usr/share/doc/libdlib19.1/examples/*.jpg
         /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg)
unique=${UNIQUE:-200}
for i in $(seq 1 "$count"); do
  photo=$work/photos/p$i.jpg
  [[ -s $photo ]] && continue
  if (( i > unique )); then
    cp "$work/photos/p$(( (i - 1) % unique + 1 )).jpg" "$photo"
    continue
  fi
  convert "${sources[$((i % ${#sources[@]}))]}" -resize '3200x2400!' -attenuate 0.5 \
    +noise Gaussian -quality 90 "$photo"
done
photos=()
for i in $(seq 1 "$count"); do photos+=("$work/photos/p$i.jpg"); done
echo "poster: $count photos, $(du -sm "$work/photos" | cut -f1) MB"

# Runs a command and prints its wall time (s) and peak resident memory (MB).
measure() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
code = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode
wall = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
print(f"{wall:7.2f} s {peak:7.0f} MB" + ("" if code == 0 else f"  (exit {code})"))
PY
}

display=""
xvfb_pid=""
cleanup() { [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"

# The editor on the project: its peak while opening and what it holds 15 s later.
editor() {
  local program=$1 project=$2 pid status
  mkdir -p "$work/home"
  DISPLAY=$display QT_QPA_PLATFORM=xcb HOME=$work/home XDG_CONFIG_HOME=$work/home/config \
    XDG_RUNTIME_DIR=$work/home DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus \
    "$program" "$project" >/dev/null 2>&1 &
  pid=$!
  sleep 15
  status=$(grep -E 'VmHWM|VmRSS' "/proc/$pid/status" | awk '{printf "%s %.0f MB  ", $1, $2 / 1024}')
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$status"
}

for build in "${builds[@]}"; do
  echo "== $build"
  out=$work/$(basename "$(dirname "$build")")-$(basename "$build")
  mkdir -p "$out"
  rm -f "$out/poster.tilora"
  printf '  collage --paper A0 --layout fit  '
  measure "$build/tilora-cli" collage --paper A0 --layout fit -o "$out/poster.tilora" "${photos[@]}"
  echo "  project file: $(du -m "$out/poster.tilora" | cut -f1) MB"
  printf '  info                             '
  measure "$build/tilora-cli" info "$out/poster.tilora"
  printf '  export --dpi 150 (PNG)           '
  measure "$build/tilora-cli" export "$out/poster.tilora" "$out/poster.png" --dpi 150
  printf '  editor: '
  editor "$build/tilora" "$out/poster.tilora"
  if [[ -x $build/bench/save_bench ]]; then
    "$build/bench/save_bench" "$out/poster.tilora" "$out" "${SAVE_ROUNDS:-3}"
  fi
done
