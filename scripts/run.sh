#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${TILORA_BUILD_DIR:-$root/build}
if [[ -x "$build/tilora" ]]; then
  exec "$build/tilora" "$@"
fi
exec "$build/tilora-cli" --help
