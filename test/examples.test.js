'use strict';
// The scripts under examples/ run and produce what they say.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { gifsmith, noCorpus, manifest, corpusDir, screenHash } = require('./helpers');
const { decodeSync } = require('../animation');

const dir = path.join(__dirname, '..', 'examples');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'gifsmith-examples-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
const run = (script, ...args) =>
  execFileSync(process.execPath, [path.join(dir, script), ...args], { encoding: 'utf8', cwd: tmp });

function frames(file) {
  const d = new gifsmith.Decoder(fs.readFileSync(file));
  const out = [];
  for (let f = d.readNextFrame(); f; f = d.readNextFrame()) out.push(f);
  return { decoder: d, frames: out };
}

test('animated-gradient writes a looping 16-frame GIF, and reencode halves its delays', () => {
  const gradient = path.join(tmp, 'g.gif');
  assert.match(run('animated-gradient.js', gradient), /^wrote .*g\.gif: \d+ bytes, 16 frames\n$/);
  const a = frames(gradient);
  assert.equal(a.decoder.loops, -1);
  assert.equal(a.frames.length, 16);
  assert.deepEqual(a.frames.map((f) => f.delay), Array(16).fill(6));

  const re = path.join(tmp, 'r.gif');
  assert.equal(run('reencode.js', gradient, re), `wrote ${re}: 16 frames\n`);
  const before = decodeSync(fs.readFileSync(gradient));
  const after = decodeSync(fs.readFileSync(re));
  assert.equal(after.loop, 0);
  assert.deepEqual(after.frames.map((f) => f.delay), Array(16).fill(30));
  for (let i = 0; i < 16; i++) assert.ok(after.frames[i].data.equals(before.frames[i].data), `frame ${i}`);
});

test('reencode works on every animation of the corpus: same frames, half the delays', { skip: noCorpus }, () => {
  for (const { id, file, valid, features } of manifest.files) {
    if (!valid || !features.includes('animated')) continue;
    const out = path.join(tmp, `${id}.gif`);
    const before = decodeSync(fs.readFileSync(path.join(corpusDir, file)));
    assert.equal(run('reencode.js', path.join(corpusDir, file), out), `wrote ${out}: ${before.frames.length} frames\n`);
    const after = decodeSync(fs.readFileSync(out));
    // Identical consecutive frames come back merged, their delays added.
    const shown = [];
    for (const f of before.frames) {
      const delay = Math.round(Math.max(10, f.delay / 2) / 10) * 10;
      const last = shown[shown.length - 1];
      if (last && screenHash(last.data) === screenHash(f.data)) last.delay += delay;
      else shown.push({ data: f.data, delay });
    }
    assert.deepEqual(after.frames.map((f) => screenHash(f.data)), shown.map((f) => screenHash(f.data)), id);
    assert.deepEqual(after.frames.map((f) => f.delay), shown.map((f) => f.delay), id);
  }
});

test('quantise prints a 16-colour palette and a sensible PSNR', () => {
  const out = run('quantise.js');
  const [paletteLine, psnrLine] = out.trim().split('\n');
  assert.equal(paletteLine.split(' ').length, 1 + 16);
  assert.match(paletteLine, /^palette:( #[0-9A-F]{8}| #[0-9A-F]{6}){16}$/);
  const psnr = Number(/([\d.]+) dB/.exec(psnrLine)[1]);
  assert.ok(psnr > 15 && psnr < 60, psnrLine);
});

test('dither-gradient writes the gradient at 16 colours twice: banded, then dithered', () => {
  const out = path.join(tmp, 'd.gif');
  assert.match(run('dither-gradient.js', out), /^wrote .*d\.gif: \d+ bytes, 16 colours\n$/);
  const { width, height, frames: [f] } = decodeSync(fs.readFileSync(out));
  assert.equal(width, 1024);
  assert.equal(height, 256);
  const { gradient } = require('../examples/dither-gradient');
  const src = gradient(512, 256);
  // The dithered half is farther from the source pixel by pixel but nearer once averaged
  // over 8 x 8 blocks; both halves use the same 16 colours.
  const err = (half, block) => {
    let s = 0;
    for (let by = 0; by < 256; by += block) {
      for (let bx = 0; bx < 512; bx += block) {
        for (let c = 0; c < 3; c++) {
          let d = 0;
          for (let y = by; y < by + block; y++) {
            for (let x = bx; x < bx + block; x++) d += f.data[(y * 1024 + half * 512 + x) * 4 + c] - src[(y * 512 + x) * 4 + c];
          }
          s += (d / (block * block)) ** 2;
        }
      }
    }
    return s;
  };
  assert.ok(err(1, 1) > err(0, 1));
  assert.ok(err(1, 8) < err(0, 8) / 2, `${err(1, 8)} ${err(0, 8)}`);
  const colours = new Set();
  for (let i = 0; i < 1024 * 256; i++) colours.add(f.data.readUInt32LE(i * 4));
  assert.equal(colours.size, 16);
});
