'use strict';
// PNG files for the command line, through pngjs: every PNG is read as 8-bit RGBA.
const { PNG } = require('pngjs');
const { FileError, readInput, writeOutput } = require('./cli');

// The most pixels a frame may have: what gifsmith/animation reads by default (16383 x 16383).
const MAX_FRAME_PIXELS = 268402689;

// { width, height, data } of a PNG file; data is RGBA, 4 bytes a pixel. The size its header
// states is checked before decoding: the PNG library allocates the whole image from it, so a
// file of 74 bytes claiming 30000 x 30000 pixels took 20 GB before its missing data showed.
function readPng(file) {
  const bytes = readInput(file, 'PNG');
  if (bytes.length >= 24 && bytes.toString('latin1', 12, 16) === 'IHDR') {
    const width = bytes.readUInt32BE(16), height = bytes.readUInt32BE(20);
    if (width > 65535 || height > 65535) {
      throw new FileError(file, `${width}x${height}: a GIF is at most 65535x65535`);
    }
    if (width * height > MAX_FRAME_PIXELS) {
      throw new FileError(file, `${width}x${height}: over ${MAX_FRAME_PIXELS} pixels (16383 x 16383), the most a frame may have`);
    }
  }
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
