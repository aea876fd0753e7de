'use strict';
// Reads a GIF as its frames appear on screen and writes it again, halving every frame's
// delay. Works on any GIF: frames at offsets, transparency and disposals are composited on
// the way in, and the writer finds the small file on the way out.
// Usage: node examples/reencode.js in.gif [out.gif]
const fs = require('node:fs');
const { decodeSync, encodeSync } = require('gifsmith/animation');

const [input, out = 'reencoded.gif'] = process.argv.slice(2);
if (!input) {
  console.error('usage: node examples/reencode.js in.gif [out.gif]');
  process.exit(1);
}
const { width, height, loop, frames } = decodeSync(fs.readFileSync(input));
const faster = frames.map((f) => ({ data: f.data, delay: Math.max(10, f.delay / 2) })); // ms
fs.writeFileSync(out, encodeSync(faster, { width, height, loop }));
console.log(`wrote ${out}: ${frames.length} frames`);
