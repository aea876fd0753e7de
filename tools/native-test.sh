#!/usr/bin/env bash
# Builds the codec and its C++ tests with CMake and runs them. SANITIZE=1 adds ASan+UBSan,
# GIFSMITH_WERROR=1 makes warnings errors (as CI does).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-native
flags=()
if [ "${SANITIZE:-0}" = 1 ]; then dir=build-native-asan; flags+=(-DGIFSMITH_SANITIZE=ON); fi
if [ "${GIFSMITH_WERROR:-0}" = 1 ]; then flags+=(-DGIFSMITH_WERROR=ON); else flags+=(-DGIFSMITH_WERROR=OFF); fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" >/dev/null
ctest --test-dir "$dir" --output-on-failure
