#!/usr/bin/env bash
# Runs the JavaScript test suite against an ASan+UBSan build of the addon, then puts the
# normal build back. Node itself is not instrumented, so the ASan runtime is preloaded;
# leak checking is off because Node's own allocations at exit would bury real reports
# (record lifetimes are checked by bench/memory.js instead).
set -euo pipefail
cd "$(dirname "$0")/.."
restore() { npm run build >/dev/null 2>&1 || true; }
trap restore EXIT

san="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
CFLAGS="$san" CXXFLAGS="$san" LDFLAGS="-fsanitize=address,undefined" npm run build >/dev/null
asan_lib="$(g++ -print-file-name=libasan.so)"
ubsan_lib="$(g++ -print-file-name=libubsan.so)"
LD_PRELOAD="$asan_lib:$ubsan_lib" \
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  node --test "${@:-test/}"
