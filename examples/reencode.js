'use strict';
// Reads a GIF frame by frame and writes it again, halving every frame's delay.
// Usage: node examples/reencode.js in.gif [out.gif]
const fs = require('node:fs');
const { Decoder, DecodeOptions, ColorOutput, Encoder } = require('gifsmith');

const [input, out = 'reencoded.gif'] = process.argv.slice(2);
if (!input) {
  console.error('usage: node examples/reencode.js in.gif [out.gif]');
  process.exit(1);
}
const options = new DecodeOptions();
options.setColorOutput(ColorOutput.IndexedPixels);
const decoder = options.readInfo(fs.readFileSync(input));

const encoder = new Encoder(decoder.width, decoder.height, decoder.globalPalette);
if (decoder.loops !== 0) encoder.setRepeat(decoder.loops);
let count = 0;
for (let frame = decoder.readNextFrame(); frame; frame = decoder.readNextFrame()) {
  frame.delay = Math.max(1, Math.round(frame.delay / 2));
  // A frame read from a decoder is written back with its palette and transparency.
  encoder.addFrame(frame);
  count++;
}
fs.writeFileSync(out, encoder.getBuffer());
console.log(`wrote ${out}: ${count} frames`);
