#!/usr/bin/env bash
# Cross-compiles the Windows layer of the host with MinGW-w64 and runs its checks under Wine. The
# window checks need an X server: a private Xvfb is started for them.
# Usage: win32_host_test.sh [build dir]   (the Windows build goes to <build dir>/win32-host)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$root/build}/win32-host" && cd "${1:-$root/build}/win32-host" && pwd)

werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
cmake -S "$root/src/host/win32" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/src/host/win32/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTILORA_WERROR=$werror >/dev/null
cmake --build "$build" -j2

# Debian's wine64 package puts its loader outside the PATH unless the wine package is there too.
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
[[ -x "$wine" ]] || { echo "win32_host_test: Wine not found (run scripts/setup.sh)" >&2; exit 1; }

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installers: the checks need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
export TILORA_WIN32_WINDOW_TEST=1

displayfile=$(mktemp)
xvfb_pid=""
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$displayfile"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s "$displayfile" ]] && break
  sleep 0.1
done
[[ -s "$displayfile" ]] || { echo "win32_host_test: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$displayfile")"

timeout 300 "$wine" "$build/tilora_win32_host_test.exe"
