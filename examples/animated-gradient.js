'use strict';
// Writes an animated GIF of a moving colour gradient, made from generated RGBA frames.
// Usage: node examples/animated-gradient.js [out.gif]
const fs = require('node:fs');
const { Encoder, Frame } = require('gifsmith');

const out = process.argv[2] || 'gradient.gif';
const width = 120, height = 80, frames = 16;

const encoder = new Encoder(width, height);
encoder.setRepeat(-1); // loop for ever
for (let n = 0; n < frames; n++) {
  const rgba = Buffer.alloc(width * height * 4);
  const shift = (n * 256) / frames;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      rgba[i] = (x * 255) / width;
      rgba[i + 1] = ((y * 255) / height + shift) % 256;
      rgba[i + 2] = 255 - ((x * 255) / width);
      rgba[i + 3] = 255;
    }
  }
  const frame = Frame.fromRgba(width, height, rgba, 10); // speed 10: the default balance
  frame.delay = 6; // hundredths of a second
  encoder.addFrame(frame);
}
const gif = encoder.getBuffer();
fs.writeFileSync(out, gif);
console.log(`wrote ${out}: ${gif.length} bytes, ${frames} frames`);
