'use strict';
// What the decoding benchmarks share: numeric command-line options, DecodeOptions to RGBA or
// to indices, omggif's quiet RGBA decode, pixel counts, the groups of files they run on and
// the child process that measures one file's peak memory.
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');

const g = require('..');
const { animation, still, corpusFiles } = require('./fixtures');

// The number after `name` on the command line, or the fallback.
function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}

// DecodeOptions to RGBA (or to indices), with a memory limit none of the files reaches.
function decodeOptions(rgba) {
  const o = new g.DecodeOptions();
  if (rgba) o.setColorOutput(g.ColorOutput.Rgba);
  o.setMemoryLimit(1e9);
  return o;
}

// omggif blits each frame into a canvas of the logical screen; the canvas's first byte.
// It prints a warning for LZW data longer or shorter than the image; kept quiet here.
function omggifRgba(buf) {
  const { GifReader } = require('omggif');
  const log = console.log;
  console.log = () => {};
  try {
    const r = new GifReader(buf);
    const canvas = new Uint8Array(r.width * r.height * 4);
    for (let i = 0; i < r.numFrames(); i++) r.decodeAndBlitFrameRGBA(i, canvas);
    return canvas[0];
  } finally {
    console.log = log;
  }
}

// Pixels of one pass over the files: the sum of every image's own rectangle.
function pixelsOf(bufs) {
  let n = 0;
  for (const buf of bufs) {
    const d = new g.Decoder(buf);
    for (let f = d.nextFrameInfo(); f; f = d.nextFrameInfo()) n += f.width * f.height;
  }
  return n;
}

// The named groups of files: the animation, the still and, with the shared corpus, its valid
// files that `accept` (which may be async) keeps.
async function fileGroups(accept) {
  const groups = [
    ['anim 20 x 480x270', [animation()]],
    ['still 1920x1080', [still()]],
  ];
  const files = corpusFiles();
  if (files.length) {
    const ok = await accept(files);
    groups.push([`corpus (${ok.length} of ${files.length} valid files)`, ok]);
  }
  return groups;
}

// In a memory child, the file it measures; otherwise undefined.
function memoryChildFile() {
  const i = process.argv.indexOf('--memory-child');
  return i > 0 ? process.argv[i + 1] : undefined;
}

// Runs `script` with --expose-gc as the memory child for `file`; what it reports.
function inMemoryChild(script, file) {
  const out = execFileSync(process.execPath, ['--expose-gc', script, '--memory-child', file],
    { encoding: 'utf8' });
  return JSON.parse(out);
}

module.exports = { option, decodeOptions, omggifRgba, pixelsOf, fileGroups, memoryChildFile, inMemoryChild };
