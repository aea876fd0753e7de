#!/usr/bin/env bash
# Builds the giflib baseline of bench/decode.js (needs gcc and libgif-dev).
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p build
gcc -O2 -o build/giflib_decode giflib_decode.c -lgif
