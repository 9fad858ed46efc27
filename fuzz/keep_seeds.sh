#!/usr/bin/env bash
# Keeps what a campaign found: the inputs of fuzz/out/corpus/NAME that reach code which neither the
# target's seed program nor fuzz/seeds/NAME reach, minimised by libFuzzer (-merge=1), are added to
# fuzz/seeds/NAME, where fuzz/build.sh takes them from. Needs the targets of fuzz/build.sh.
#
#   bash fuzz/keep_seeds.sh NAME...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${TILORA_FUZZ_DIR:-$root/fuzz/out}
export ASAN_OPTIONS=detect_leaks=0
export QT_LOGGING_RULES=${QT_LOGGING_RULES:-"qt.gui.imageio*=false"}

for name in "$@"; do
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # What the seed program writes is made again by every build, so it is the floor, not kept.
  "$out/${name}_seeds" "$work/made"
  mkdir -p "$work/merged" "$root/fuzz/seeds/$name"
  cp "$work/made"/* "$work/merged"/
  cp -n "$root/fuzz/seeds/$name"/* "$work/merged"/ 2>/dev/null || true
  before=$(find "$work/merged" -type f | wc -l)
  "$out/${name}_fuzzer" -merge=1 -timeout=30 -rss_limit_mb=3072 -artifact_prefix="$work/" \
    "$work/merged" \
    "$out/corpus/$name" >"$work/merge.log" 2>&1 || {
    tail -n 20 "$work/merge.log"
    exit 1
  }
  for made in "$work/made"/*; do
    rm -f "$work/merged/$(basename "$made")"
  done
  cp -n "$work/merged"/* "$root/fuzz/seeds/$name"/ 2>/dev/null || true
  echo "fuzz: $name: $(($(find "$work/merged" -type f | wc -l) + $(find "$work/made" -type f | wc -l) - before)) inputs added, $(find "$root/fuzz/seeds/$name" -type f | wc -l) in fuzz/seeds/$name"
  rm -rf "$work"
  trap - EXIT
done
