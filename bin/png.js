'use strict';
// PNG files for the command line, through pngjs: every PNG is read as 8-bit RGBA.
const { PNG } = require('pngjs');
const { FileError, readInput, writeOutput } = require('./cli');

// { width, height, data } of a PNG file; data is RGBA, 4 bytes a pixel.
function readPng(file) {
  const bytes = readInput(file, 'PNG');
  try {
    const png = PNG.sync.read(bytes);
    return { width: png.width, height: png.height, data: png.data };
  } catch (e) {
    throw new FileError(file, `not a readable PNG (${e.message.split('\n')[0]})`);
  }
}

async function writePng(file, width, height, rgba) {
  const png = new PNG({ width, height });
  Buffer.from(rgba.buffer, rgba.byteOffset, rgba.byteLength).copy(png.data);
  await writeOutput(file, PNG.sync.write(png));
}

module.exports = { readPng, writePng };
