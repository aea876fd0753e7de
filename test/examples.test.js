'use strict';
// The scripts under examples/ run and produce what they say.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { gifsmith } = require('./helpers');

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
  const b = frames(re);
  assert.equal(b.decoder.loops, -1);
  assert.deepEqual(b.frames.map((f) => f.delay), Array(16).fill(3));
  for (let i = 0; i < 16; i++) {
    const pal = (f) => gifsmith.indexedToRgba(f.buffer, f.palette || a.decoder.globalPalette);
    assert.deepEqual(pal(b.frames[i]), pal(a.frames[i]), `frame ${i} has the same colours`);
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
