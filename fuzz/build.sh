#!/usr/bin/env bash
# Builds every fuzz/*_fuzz.cc into fuzz/out/ with libFuzzer, ASan and UBSan (clang).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p fuzz/out/obj
# The warning set of every target (binding.gyp, CMakeLists.txt): -Wconversion as GCC has it.
flags=(-std=c++17 -O1 -g -fno-omit-frame-pointer -Isrc -I. -Wall -Wextra -Wconversion
       -Wno-sign-conversion
       -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
objs=()
pids=()
for src in $(find src/base src/gif src/color src/png -name '*.cc' | sort); do
  obj="fuzz/out/obj/$(echo "${src#src/}" | tr / _ | sed 's/\.cc$/.o/')"
  clang++ "${flags[@]}" -c "$src" -o "$obj" &
  pids+=($!)
  objs+=("$obj")
done
# A source or target that does not compile fails the build (and the run), rather than
# leaving its target out of fuzz/out unnoticed.
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
[ $failed = 0 ] || exit 1
pids=()
for target in fuzz/*_fuzz.cc; do
  name=$(basename "${target%.cc}")
  rm -f "fuzz/out/$name"
  clang++ "${flags[@]}" -fsanitize=fuzzer "$target" "${objs[@]}" -o "fuzz/out/$name" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
[ $failed = 0 ] || exit 1
ls fuzz/out | grep _fuzz
