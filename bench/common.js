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

// Shared by the quality measures of bench/quality.js and bench/animation-encode.js.
// RGB over black as floats.
function flatten(rgba) {
  const out = new Float64Array((rgba.length / 4) * 3);
  for (let i = 0, j = 0; i < rgba.length; i += 4) {
    const a = rgba[i + 3] / 255;
    out[j++] = rgba[i] * a;
    out[j++] = rgba[i + 1] * a;
    out[j++] = rgba[i + 2] * a;
  }
  return out;
}

// A 4 x 4 box mean (window from -1 to +2), rows then columns, cut at the edges.
function blur(a, w, h) {
  const pass = (src, step, count, lines, lineStep) => {
    const out = new Float64Array(src.length);
    for (let l = 0; l < lines; l++) {
      for (let i = 0; i < count; i++) {
        for (let c = 0; c < 3; c++) {
          let s = 0, k = 0;
          for (let d = -1; d <= 2; d++) {
            if (i + d < 0 || i + d >= count) continue;
            s += src[(l * lineStep + (i + d) * step) * 3 + c];
            k++;
          }
          out[(l * lineStep + i * step) * 3 + c] = s / k;
        }
      }
    }
    return out;
  };
  return pass(pass(a, 1, w, h, w), w, h, w, 1);
}

function psnr(a, b) {
  let s = 0;
  for (let i = 0; i < a.length; i++) s += (a[i] - b[i]) ** 2;
  return 10 * Math.log10((255 * 255) / (s / a.length));
}

module.exports = { option, decodeOptions, omggifRgba, pixelsOf, fileGroups, memoryChildFile, inMemoryChild, flatten, blur, psnr };
