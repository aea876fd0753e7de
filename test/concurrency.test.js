'use strict';
// Several threads encoding and decoding at once get byte-identical results.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { gifsmith } = require('./helpers');

// Encodes a small deterministic animation (flat, full-colour and indexed frames), decodes it
// in both colour outputs and returns the file and a digest of every decoded frame.
const workload = `
  const crypto = require('node:crypto');
  function run(g, rounds) {
    const { Encoder, Decoder, DecodeOptions, Frame, ColorOutput } = g;
    let last;
    for (let round = 0; round < rounds; round++) {
      const w = 48, h = 32;
      const enc = new Encoder(w, h, Buffer.from([0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255]));
      enc.setRepeat(-1);
      for (let n = 0; n < 4; n++) {
        const rgba = Buffer.alloc(w * h * 4);
        let s = 12345 + n;
        for (let i = 0; i < rgba.length; i++) { s = (s * 1103515245 + 12345) >>> 0; rgba[i] = (s >>> 16) & 0xff; }
        for (let i = 3; i < rgba.length; i += 4) rgba[i] = 255;
        const full = Frame.fromRgba(w, h, rgba, 10);
        full.delay = 5;
        enc.addFrame(full);
        const idx = Buffer.alloc(w * h);
        for (let i = 0; i < idx.length; i++) idx[i] = (i + n) % 4;
        enc.addFrame(Frame.fromIndexedPixels(w, h, idx, null, n % 4));
      }
      const gif = enc.getBuffer();
      const hash = crypto.createHash('sha256').update(gif);
      for (const output of [ColorOutput.IndexedPixels, ColorOutput.Rgba]) {
        const opts = new DecodeOptions();
        opts.setColorOutput(output);
        const dec = opts.readInfo(gif);
        for (let f = dec.readNextFrame(); f; f = dec.readNextFrame()) hash.update(f.buffer);
      }
      last = { gif: gif.toString('base64'), digest: hash.digest('hex') };
    }
    return last;
  }`;

const hasCodec = gifsmith.Encoder && gifsmith.Decoder;

test('four workers and the main thread encode and decode identically', { skip: !hasCodec }, async () => {
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    ${workload}
    parentPort.postMessage(run(require(workerData.root), 25));`;
  const workers = Array.from({ length: 4 }, () => new Promise((resolve, reject) => {
    const w = new Worker(source, { eval: true, workerData: { root: path.join(__dirname, '..') } });
    w.once('message', resolve);
    w.once('error', reject);
    w.once('exit', (code) => { if (code !== 0) reject(new Error(`worker exited with ${code}`)); });
  }));
  const run = new Function('require', `${workload}; return run;`)(require);
  const mine = run(gifsmith, 25);
  for (const theirs of await Promise.all(workers)) assert.deepEqual(theirs, mine);
});
