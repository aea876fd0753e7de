#!/usr/bin/env bash
# Builds and runs the LZW comparison against giflib (needs libgif-dev: apt-get install -y libgif-dev).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
out="$root/build-native/lzw_compare"
mkdir -p "$root/build-native"
gcc -O2 -c "$here/giflib_put_line.c" -o "$root/build-native/giflib_put_line.o"
g++ -std=c++17 -O2 -I"$root/src" -I"$here" "$here/lzw_compare.cc" "$root/src/gif/lzw_encoder.cc" \
  "$root/src/gif/writer.cc" "$root/src/gif/encoder.cc" "$root/src/gif/convert.cc" \
  "$root/src/color/neuquant.cc" "$root/build-native/giflib_put_line.o" -lgif -o "$out"
"$out"
