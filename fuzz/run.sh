#!/usr/bin/env bash
# Runs the fuzz targets that fuzz/build.sh built, one after the other, each for SECONDS (default
# 600) on its corpus in fuzz/out/corpus/NAME, which grows, with its dictionary fuzz/NAME.dict.
#
#   bash fuzz/run.sh [SECONDS] [NAME...]     # every target unless names are given
#
# Any crash, leak, sanitizer report, hang (30 s for one input) or runaway memory fails the run.
# The input that caused it is kept in fuzz/out/artifacts/NAME/TIME/ and printed as base64, so a CI log
# alone reproduces it:  base64 -d >input <<<'...' && fuzz/out/NAME_fuzzer input
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${TILORA_FUZZ_DIR:-$root/fuzz/out}
seconds=${1:-600}
shift || true
if (($#)); then
  names=("$@")
else
  mapfile -t names <"$out/fuzzers.txt"
fi

export LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Qt's decoders warn about each damaged picture, which is every other input: noise in the log and
# time taken from the fuzzer.
export QT_LOGGING_RULES=${QT_LOGGING_RULES:-"qt.gui.imageio*=false"}
failed=()
for name in "${names[@]}"; do
  fuzzer=$out/${name}_fuzzer
  if [[ ! -x $fuzzer ]]; then
    echo "fuzz: no target $name in $out (bash fuzz/build.sh)" >&2
    exit 2
  fi
  artifacts=$out/artifacts/$name/$(date -u +%Y%m%dT%H%M%S)
  log=$out/logs/$name.log
  mkdir -p "$artifacts" "$out/corpus/$name" "$out/logs"
  args=("$out/corpus/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072
        -artifact_prefix="$artifacts/" -print_final_stats=1)
  [[ -f $root/fuzz/$name.dict ]] && args+=(-dict="$root/fuzz/$name.dict")
  echo "fuzz: $name for $seconds s"
  "$fuzzer" "${args[@]}" >"$log" 2>&1
  status=$?
  # The last status line (executions, coverage, corpus) and the final statistics.
  grep -E '^#[0-9]+' "$log" | tail -n 1
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log"
  if ((status != 0)) || [[ -n $(ls -A "$artifacts") ]]; then
    failed+=("$name")
    echo "fuzz: $name FAILED (exit status $status); the end of its log:"
    tail -n 80 "$log"
    for input in "$artifacts"/*; do
      [[ -f $input ]] || continue
      echo "fuzz: reproducer $input ($(stat -c %s "$input") bytes), base64:"
      base64 -w 0 "$input"
      echo
    done
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${names[*]}: no findings"
