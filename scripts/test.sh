#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite; then builds the tests once more
# with address and undefined-behaviour sanitizers (into build-asan/, or $TILORA_ASAN_BUILD_DIR)
# and runs them there. TILORA_SANITIZE=0 skips the second pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${TILORA_BUILD_DIR:-$root/build}
export QT_QPA_PLATFORM=offscreen
(cd "$build" && ctest --output-on-failure -j"$(nproc)" "$@")

[[ "${TILORA_SANITIZE:-1}" == "0" ]] && exit 0
asan=${TILORA_ASAN_BUILD_DIR:-$root/build-asan}
werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
cmake -S "$root" -B "$asan" -G Ninja -DTILORA_WERROR=$werror -DTILORA_SANITIZE=ON \
  -DTILORA_TOOLS=OFF >/dev/null
cmake --build "$asan" -j"$(nproc)"
# Any report fails its test: leaks (outside ones suppressed by file), memory errors and undefined
# behaviour alike.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=0:strict_string_checks=0
export LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Formatting is checked once above; the Windows host is cross-built without sanitizers; the
# package is built from the plain build; the multi-gigabyte project runs once, in the plain pass.
cd "$asan"
ctest --output-on-failure -j"$(nproc)" -E '^(clang_format|host_win32_under_wine)$' \
  -LE '^(large|package)$' "$@"
