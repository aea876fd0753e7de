'use strict';
// Quantises a generated photo-like image to 16 colours with NeuQuant and prints the palette.
// Usage: node examples/quantise.js
const { NeuQuant, rgbaToHex } = require('gifsmith');

const width = 64, height = 64;
const rgba = Buffer.alloc(width * height * 4);
for (let y = 0; y < height; y++) {
  for (let x = 0; x < width; x++) {
    const i = (y * width + x) * 4;
    rgba[i] = 128 + 127 * Math.sin(x / 9);
    rgba[i + 1] = 128 + 127 * Math.cos(y / 7);
    rgba[i + 2] = (x * y) % 256;
    rgba[i + 3] = 255;
  }
}

const quant = new NeuQuant(1, 16, rgba); // sample factor 1: look at every pixel
console.log('palette:', rgbaToHex(quant.colorMapRgba()).join(' '));

// Map the image onto the palette in place and measure the error.
const mapped = Buffer.from(rgba);
let squared = 0;
for (let i = 0; i < mapped.length; i += 4) {
  const px = mapped.subarray(i, i + 4);
  quant.mapPixel(px);
  for (let c = 0; c < 3; c++) squared += (px[c] - rgba[i + c]) ** 2;
}
const psnr = 10 * Math.log10((255 * 255) / (squared / (width * height * 3)));
console.log(`PSNR of the 16-colour image: ${psnr.toFixed(2)} dB`);
