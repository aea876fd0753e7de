#!/usr/bin/env bash
# Builds the gifsmith/animation addon for WebAssembly: the same C++ sources as the native
# addon (the codec, the Node-API helpers and the animation entry, listed by tools/sources.js)
# compiled by clang for wasm32-wasip1 against emnapi's Node-API. Writes wasm/gifsmith_animation.wasm
# (and, with GIFSMITH_WASM_SIMD=0, wasm/gifsmith_animation.scalar.wasm: the same without SIMD128,
# for the tests of the plain code paths).
#
# Needs the Debian packages clang-19 lld-19 libc++-19-dev-wasm32 libc++abi-19-dev-wasm32
# libclang-rt-19-dev-wasm32 wasi-libc, and `npm install` (for emnapi). Object files go to
# build-wasm/; only changed sources are recompiled.
#
# Binaryen's wasm-opt is not used: Debian's (version 108) changes the bytes this build writes
# once SIMD128 is on. Clang runs it after any link given an -O option when it is on the PATH
# (and clang 19's --no-wasm-opt skips the link itself), so the link has no -O: the level goes
# to the linker's link-time optimiser instead, and the output does not depend on the machine.
#
# GIFSMITH_WASM_NAMES=1 keeps the function names (for `node --cpu-prof`).
set -euo pipefail
cd "$(dirname "$0")/.."

CXX="${CXX_WASM:-clang++-19}"
command -v "$CXX" >/dev/null || {
  echo "tools/wasm-build.sh: $CXX not found; apt-get install clang-19 lld-19 libc++-19-dev-wasm32 libc++abi-19-dev-wasm32 libclang-rt-19-dev-wasm32 wasi-libc" >&2
  exit 1
}
emnapi="$(node -p "require('path').dirname(require.resolve('emnapi/package.json'))")"
simd="${GIFSMITH_WASM_SIMD:-1}"
# -O2 with link-time optimisation for the codec; the Node-API side (argument reading, result
# objects, errors: code that runs once a call, and half of the whole) for size, with -Os: 389 kB
# in all, where -O2 throughout is 430 kB (the limit is 400 KiB). GIFSMITH_WASM_OPT sets one level
# for everything (its objects go to a folder of their own).
opt="${GIFSMITH_WASM_OPT:--O2 -flto}"
size_opt=()
[ -n "${GIFSMITH_WASM_OPT:-}" ] || size_opt=(-Os)
name=gifsmith_animation
flags=(-msimd128)
if [ "$simd" = 0 ]; then
  name=gifsmith_animation.scalar
  flags=(-DGIF_NEUQUANT_NO_SIMD)
fi
# Objects of another GIFSMITH_WASM_OPT go to a folder named by it, so that a change of level
# recompiles.
out="build-wasm/$name${GIFSMITH_WASM_OPT:+-$(printf %s "$GIFSMITH_WASM_OPT" | md5sum | cut -c1-8)}"
mkdir -p "$out" wasm

# wasm32-wasi is what clang 19 and Debian's sysroot call wasm32-wasip1 (the same ABI).
common=(--target=wasm32-wasi $opt -std=c++17 -fvisibility=hidden -fignore-exceptions
  -Wall -Wextra -DNAPI_VERSION=8 -DBUILDING_NODE_EXTENSION -DGIFSMITH_NO_THREADS
  -Isrc -I"$emnapi/include/node" -include tools/wasm/single_thread.h "${flags[@]}")
[ "${GIFSMITH_WERROR:-0}" = 1 ] && common+=(-Werror)

mapfile -t sources < <(node tools/sources.js core binding animation)
sources+=(tools/wasm/entry.cc tools/wasm/runtime.cc)
objects=()
pids=()
for src in "${sources[@]}" tools/wasm/neuquant_check.cc; do
  obj="$out/${src//\//_}.o"
  objects+=("$obj")
  # Recompile when the source, a header it includes, or this script is newer.
  if [ -f "$obj" ] && [ -f "$obj.d" ] && [ "$0" -ot "$obj" ] &&
    ! find $(sed -e 's/^[^:]*://' -e 's/\\$//' "$obj.d") -newer "$obj" 2>/dev/null | grep -q .; then
    continue
  fi
  level=()
  case "$src" in src/binding/* | src/animation_entry/* | src/png/* | tools/*) level=("${size_opt[@]}") ;; esac
  "$CXX" "${common[@]}" "${level[@]}" -MMD -MF "$obj.d" -c "$src" -o "$obj" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$(nproc)" ]; then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p"; done
check="${objects[-1]}"
unset 'objects[-1]'

# A reactor (no main); memory grows up to the 4 GiB that wasm32 addresses; the addon's
# registration and the allocator are what the loader calls.
strip=(-Wl,--strip-all)
[ "${GIFSMITH_WASM_NAMES:-0}" = 1 ] && strip=(-Wl,--strip-debug)
link_opt=()
for o in $opt; do
  case "$o" in
    -O[0-3]) link_opt+=("-Wl,--lto-${o#-}") ;;
    -O*) ;;
    *) link_opt+=("$o") ;;
  esac
done
"$CXX" --target=wasm32-wasi "${link_opt[@]}" -mexec-model=reactor -fignore-exceptions \
  -L"$emnapi/lib/wasm32-wasi" \
  -Wl,--initial-memory=16777216 -Wl,--max-memory=4294967296 -Wl,-z,stack-size=1048576 \
  -Wl,--export=malloc -Wl,--export=free \
  -Wl,--export=napi_register_wasm_v1 -Wl,--export-if-defined=node_api_module_get_api_version_v1 \
  -Wl,--import-undefined -Wl,--export-table "${strip[@]}" \
  "${objects[@]}" -lemnapi-basic -o "wasm/$name.wasm"
echo "wasm/$name.wasm: $(stat -c %s "wasm/$name.wasm") bytes"

# For the tests: NeuQuant, which the animation entry does not use, as a WASI command
# (tools/wasm/neuquant_check.cc), built the same way.
nq="$out/src_color_neuquant.cc.o"
"$CXX" --target=wasm32-wasi "${link_opt[@]}" -fignore-exceptions -Wl,--strip-all \
  "$check" "$nq" "$out/tools_wasm_runtime.cc.o" -o "$out/neuquant_check.wasm"
[ "$simd" = 0 ] || node tools/wasm-bundle.js
