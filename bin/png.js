'use strict';
// PNG files for the command line, through gifsmith/animation's PNG codec: every PNG is read as
// 8-bit RGBA; frames are written so that they give their pixels back exactly.
const { FileError, readInput, readInputAsync, writeOutput } = require('./cli');
const animation = require('../animation');

const unreadable = (file, e) => new FileError(file, `not a readable PNG (${e.message.replace(/^Failed to read the PNG: /, '').split('\n')[0]})`);

// { width, height, data } of a PNG file; data is RGBA, 4 bytes a pixel.
function readPng(file) {
  const bytes = readInput(file, 'PNG');
  try {
    return animation.decodePngSync(bytes);
  } catch (e) {
    throw unreadable(file, e);
  }
}

// The same, read and decoded off the main thread.
async function readPngAsync(file) {
  const bytes = await readInputAsync(file, 'PNG');
  try {
    return await animation.decodePng(bytes);
  } catch (e) {
    throw unreadable(file, e);
  }
}

// Encodes off the main thread, then writes the file whole.
async function writePng(file, width, height, rgba) {
  await writeOutput(file, await animation.encodePng(rgba, { width, height }));
}

module.exports = { readPng, readPngAsync, writePng };
