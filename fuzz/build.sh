#!/usr/bin/env bash
# Builds the libFuzzer target for reading project files with clang (address and undefined
# behaviour sanitizers) and writes a seed corpus. Not part of CI or the CMake build.
#
#   fuzz/build.sh                 # builds into fuzz/out (or $TILORA_FUZZ_DIR)
#   fuzz/out/project_file_fuzzer fuzz/out/corpus -dict=fuzz/tilora.dict -max_total_time=600
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${TILORA_FUZZ_DIR:-$root/fuzz/out}
cxx=${CXX_FUZZ:-clang++-14}
# The fuzzer's compiler is not needed by the build or CI, so it is installed only here.
if ! command -v "$cxx" >/dev/null || ! dpkg-query -W libclang-rt-14-dev >/dev/null 2>&1; then
  if [[ $(id -u) -eq 0 ]]; then
    apt-get install -y -qq --no-install-recommends clang-14 libclang-rt-14-dev >/dev/null
  else
    echo "fuzz: $cxx not found (apt-get install clang-14 libclang-rt-14-dev)" >&2
    exit 1
  fi
fi
mkdir -p "$out/obj" "$out/corpus"

# The same sources as the tilora_core library, read from its CMake list.
mapfile -t sources < <(sed -n '/add_library(tilora_core/,/)/p' "$root/src/models/CMakeLists.txt" |
  grep -E '\.cpp$' | sed -E "s|^\s*|$root/src/models/|")

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$root/src" -D_GLIBCXX_ASSERTIONS
       -fsanitize=address,undefined -fno-sanitize-recover=all)
objs=()
for src in "${sources[@]}"; do
  obj="$out/obj/$(basename "${src%.cpp}").o"
  if [[ ! -f "$obj" || "$src" -nt "$obj" || "$0" -nt "$obj" ]] || \
     find "$root/src" -name '*.h' -newer "$obj" | grep -q .; then
    "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$obj"
  fi
  objs+=("$obj")
done

"$cxx" "${flags[@]}" -fsanitize=fuzzer "$root/fuzz/project_file_fuzzer.cpp" "${objs[@]}" -lz \
  -o "$out/project_file_fuzzer"
"$cxx" "${flags[@]}" "$root/fuzz/make_seeds.cpp" "${objs[@]}" -lz -o "$out/make_seeds"
"$out/make_seeds" "$out/corpus"
echo "fuzz: built $out/project_file_fuzzer, seeds in $out/corpus"
