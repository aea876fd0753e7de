'use strict';
// The WebAssembly build of the gifsmith/animation addon, for Node: compiled and instantiated
// synchronously on first use (once a process or worker), with emnapi as its Node-API. Its
// exports are the native addon's, function for function; the asynchronous ones run on
// worker_threads Workers (lib/wasm/pool.js), started when first needed, each with an instance
// of the same compiled module, which keep no process alive while they have nothing to do.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { instantiate } = require('./instance');
const { Pool } = require('./pool');
const { withWorkers } = require('./threaded');

const defaultFile = path.join(__dirname, '..', '..', 'wasm', 'gifsmith_animation.wasm');
let exportsOnce;

function spawn({ onMessage, onExit }) {
  const { Worker } = require('node:worker_threads');
  // Not the parent's flags (--input-type, --test, ...), which a Worker may refuse.
  const w = new Worker(path.join(__dirname, 'worker-node.js'), { execArgv: [] });
  w.unref();
  w.on('message', onMessage);
  w.on('error', (e) => onExit(String((e && e.message) || e)));
  w.on('exit', (code) => onExit(`exit code ${code}`));
  return {
    post: (message, transfer) => w.postMessage(message, transfer),
    terminate: () => w.terminate(),
    // A Worker with calls to answer keeps the process alive until it has.
    busy: (on) => (on ? w.ref() : w.unref()),
    worker: w,
  };
}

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
  const module = new WebAssembly.Module(bytes);
  const pool = new Pool({ spawn, module, Bytes: Buffer });
  const cpus = () => (os.availableParallelism ? os.availableParallelism() : os.cpus().length);
  const local = instantiate(module, { fillRandom: randomFillSync });
  exportsOnce = withWorkers(local, pool, {
    maxWorkers: () => 1024,
    defaultWorkers: cpus,
    canBlock: true,
  });
  // For the tests: the Workers, and this thread's own instance.
  Object.defineProperty(exportsOnce, 'pool', { value: pool });
  Object.defineProperty(exportsOnce, 'local', { value: local });
  return exportsOnce;
}

module.exports = { loadWasm, defaultFile };
