#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/CMakeLists.txt with clang-14 and address and undefined-
# behaviour sanitizers into fuzz/out (or $TILORA_FUZZ_DIR), apart from the g++ build in build/,
# and gathers each target's corpus in fuzz/out/corpus/NAME: what its seed program writes, and the
# inputs earlier campaigns kept in fuzz/seeds/NAME.
#
#   bash fuzz/build.sh
#   bash fuzz/run.sh [SECONDS] [NAME...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${TILORA_FUZZ_DIR:-$root/fuzz/out}

# The fuzzers' compiler is needed by nothing else, so it is installed here and not by setup.sh.
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
if ! installed clang-14 || ! installed libclang-rt-14-dev; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "fuzz: clang-14 and libclang-rt-14-dev are missing (run as root to install them)" >&2
    exit 1
  fi
  echo "fuzz: installing clang-14 libclang-rt-14-dev"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends clang-14 libclang-rt-14-dev >/dev/null
fi
# The libraries the layers build with.
"$root/scripts/setup.sh"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$out" -G Ninja -DTILORA_FUZZ=ON -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" >/dev/null
cmake --build "$out" -j"$(nproc)"

# The seed programs are tools, not under test: what Qt keeps until exit is no finding.
export ASAN_OPTIONS=detect_leaks=0
while read -r name; do
  corpus=$out/corpus/$name
  mkdir -p "$corpus"
  "$out/${name}_seeds" "$corpus"
  if [[ -d $root/fuzz/seeds/$name ]]; then
    cp -n "$root/fuzz/seeds/$name"/* "$corpus"/ 2>/dev/null || true
  fi
  echo "fuzz: built $out/${name}_fuzzer, $(find "$corpus" -type f | wc -l) inputs in $corpus"
done <"$out/fuzzers.txt"
