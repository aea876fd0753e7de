'use strict';
// Quantises a smooth 512 x 256 colour gradient to 16 colours and writes it twice, side by
// side: on the left every pixel takes its nearest colour (bands), on the right the same 16
// colours are dithered (error diffusion), which reads as the smooth gradient from a distance.
// Usage: node examples/dither-gradient.js [out.gif]
const fs = require('node:fs');
const { Encoder, Frame } = require('gifsmith');
const { quantizeSync, applyPaletteSync } = require('gifsmith/animation');

// Red grows to the right, green downwards, blue the other way round: a gradient in two
// dimensions, so no palette of a few colours can follow it without dithering.
function gradient(width, height) {
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const u = x / (width - 1), v = y / (height - 1);
      rgba.set([255 * u, 255 * v, 255 * (1 - (u + v) / 2), 255].map(Math.round), (y * width + x) * 4);
    }
  }
  return rgba;
}

function main(out = 'dither-gradient.gif') {
  const width = 512, height = 256;
  const rgba = gradient(width, height);
  const { palette, indices } = quantizeSync(rgba, { colors: 16 });
  const dithered = applyPaletteSync(rgba, palette, { dither: 1, width });
  // Both halves in one image of twice the width, row by row.
  const both = Buffer.alloc(width * 2 * height);
  for (let y = 0; y < height; y++) {
    indices.copy(both, y * width * 2, y * width, (y + 1) * width);
    dithered.copy(both, y * width * 2 + width, y * width, (y + 1) * width);
  }
  const encoder = new Encoder(width * 2, height);
  encoder.addFrame(Frame.fromIndexedPixels(width * 2, height, both, palette));
  const file = encoder.getBuffer();
  fs.writeFileSync(out, file);
  console.log(`wrote ${out}: ${file.length} bytes, ${palette.length / 3} colours`);
}

module.exports = { gradient };
if (require.main === module) main(process.argv[2]);
