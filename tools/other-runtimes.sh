#!/usr/bin/env bash
# Runs the part of the suite that needs no Node-only feature on Bun and on Deno, both installed
# from npm (the `bun` and `deno` packages) into a folder of their own. The files below load
# the addon, take every kind of bytes, and compare with pngjs and with their own sync twins;
# the rest of the suite leans on Node itself (child processes of node, resident memory of a
# child, worker teardown, node:test features the other runners lack).
# Usage: tools/other-runtimes.sh [folder for the runtimes]   (default: a temporary one)
set -euo pipefail
cd "$(dirname "$0")/.."
files=(test/byte-types.test.js test/png.test.js test/animation-encode.test.js
       test/animation-decode.test.js test/animation-quantize.test.js test/colour.test.js
       test/encoder.test.js test/decoder.test.js test/frame.test.js test/neuquant.test.js
       test/cli-timeline.test.js)
if [ $# -gt 0 ]; then
  dir="$1"
  mkdir -p "$dir"
else
  dir="$(mktemp -d)"
  trap 'rm -rf "$dir"' EXIT
fi
if [ ! -x "$dir/node_modules/.bin/bun" ] || [ ! -x "$dir/node_modules/.bin/deno" ]; then
  echo '{"private": true}' >"$dir/package.json"
  # Both packages fetch their binary in a postinstall step.
  npm install --prefix "$dir" --no-audit --no-fund --silent --foreground-scripts bun deno >/dev/null
fi
bun="$dir/node_modules/.bin/bun"
deno="$dir/node_modules/.bin/deno"
echo "== the suite's runtime-neutral part on Bun $("$bun" --version)"
"$bun" test "${files[@]/#/./}"
echo "== the same on $("$deno" --version | head -1)"
NO_COLOR=1 "$deno" test -A --unstable-detect-cjs "${files[@]}"
