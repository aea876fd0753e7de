'use strict';
// The WebAssembly build of the gifsmith/animation addon, for Node: compiled and instantiated
// synchronously on first use (once a process or worker), with emnapi as its Node-API. Its
// exports are the native addon's, function for function.
const fs = require('node:fs');
const path = require('node:path');
const { instantiate } = require('./instance');

const defaultFile = path.join(__dirname, '..', '..', 'wasm', 'gifsmith_animation.wasm');
let exportsOnce;

// `file` (a .wasm path) is for the tests of other builds; the default is the package's own.
function loadWasm(file = defaultFile) {
  if (exportsOnce) return exportsOnce;
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch (e) {
    throw Object.assign(
      new Error(`gifsmith: the WebAssembly build is missing (${file}); run \`bash tools/wasm-build.sh\` to make it`),
      { code: 'MODULE_NOT_FOUND', cause: e },
    );
  }
  // Node 18 has no global Web Crypto.
  const { randomFillSync } = require('node:crypto');
  exportsOnce = instantiate(new WebAssembly.Module(bytes), { fillRandom: randomFillSync });
  return exportsOnce;
}

module.exports = { loadWasm, defaultFile };
