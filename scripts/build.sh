#!/usr/bin/env bash
# Configures and builds everything into build/ (or $TILORA_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TILORA_BUILD_DIR:-$root/build}
werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
cmake -S "$root" -B "$build" -G Ninja -DTILORA_WERROR=$werror >/dev/null
cmake --build "$build" -j"$(nproc)"
