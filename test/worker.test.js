'use strict';
// Loading in worker threads: complete exports and per-environment classes.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { gifsmith } = require('./helpers');

function runWorker(source) {
  return new Promise((resolve, reject) => {
    const w = new Worker(source, { eval: true, workerData: { root: path.join(__dirname, '..') } });
    w.once('message', resolve);
    w.once('error', reject);
    w.once('exit', (code) => { if (code !== 0) reject(new Error(`worker exited with ${code}`)); });
  });
}

test('workers get complete exports and their own Frame class', async () => {
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const g = require(workerData.root);
    const f = g.Frame.fromRgba(1, 1, Buffer.from([1, 2, 3, 4]));
    parentPort.postMessage({
      keys: Object.keys(g),
      own: f instanceof g.Frame,
      hex: g.rgbaToHex(f.buffer, true),
    });`;
  const runs = Array.from({ length: 4 }, () => runWorker(source));
  // The main thread keeps using the addon meanwhile.
  for (let i = 0; i < 2000; i++) gifsmith.Frame.fromRgba(2, 2, Buffer.alloc(16));
  for (const r of await Promise.all(runs)) {
    assert.deepEqual(r.keys, Object.keys(gifsmith));
    assert.equal(r.own, true);
    assert.deepEqual(r.hex, ['#01020304']);
  }
});
