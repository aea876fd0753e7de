'use strict';
// A worker_threads Worker of the WebAssembly build's pool in Node (lib/wasm/node.js).
const { parentPort } = require('node:worker_threads');
const { randomFillSync } = require('node:crypto');
const { instantiate } = require('./instance');
const { serve } = require('./worker');

const onMessage = serve(
  (message, transfer) => parentPort.postMessage(message, transfer),
  (module) => instantiate(module, { fillRandom: randomFillSync }),
);
parentPort.on('message', onMessage);
