'use strict';
// Helpers for the command-line tests: the command run as a child process, a scratch folder,
// PNG files written and read with the same PNG library the command uses, and small GIFs.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { PNG } = require('pngjs');
const { gifsmith } = require('./helpers');

const bin = path.join(__dirname, '..', 'bin', 'gifsmith.js');

// Runs `gifsmith ...args`; stderr is a pipe, not a terminal, so no progress line is expected.
// A command that hangs is killed after a minute and fails its test.
const run = (...args) => spawnSync(process.execPath, [bin, ...args], { encoding: 'utf8', timeout: 60000 });

// Runs a command that must fail with exit status `status` and one line on stderr; returns it.
function fails(status, ...args) {
  const r = run(...args);
  assert.equal(r.status, status, `gifsmith ${args.join(' ')}: ${r.stderr}`);
  assert.equal(r.stdout, '');
  assert.match(r.stderr, /^gifsmith[^\n]*\n$/, 'one line on stderr');
  return r.stderr.trim();
}

// Runs a command that must succeed quietly on stderr; returns stdout.
function succeeds(...args) {
  const r = run(...args);
  assert.equal(r.status, 0, `gifsmith ${args.join(' ')}: ${r.stderr}`);
  assert.equal(r.stderr, '');
  return r.stdout;
}

// A scratch folder removed after the file's tests.
function scratch(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gifsmith-cli-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function writePng(file, width, height, rgba) {
  const png = new PNG({ width, height });
  Buffer.from(rgba).copy(png.data);
  fs.writeFileSync(file, PNG.sync.write(png));
}
function readPng(file) {
  const png = PNG.sync.read(fs.readFileSync(file));
  return { width: png.width, height: png.height, data: png.data };
}

// A GIF made with the frame-level encoder: `frames` RGBA buffers of width x height, delays in
// hundredths of a second, and setRepeat(repeat) when repeat is given.
function makeGif(width, height, frames, { repeat, delay = 5 } = {}) {
  const encoder = new gifsmith.Encoder(width, height);
  if (repeat !== undefined) encoder.setRepeat(repeat);
  for (const rgba of frames) {
    const f = gifsmith.Frame.fromRgba(width, height, Buffer.from(rgba));
    f.delay = delay;
    encoder.addFrame(f);
  }
  return encoder.getBuffer();
}

// An opaque RGBA picture of few colours (so a GIF holds it exactly) that differs with `seed`.
function picture(width, height, seed) {
  const px = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const band = (Math.floor((x + seed * 3) / 4) + Math.floor(y / 5)) % 6;
      px[i] = band * 51;
      px[i + 1] = (seed * 40) & 255;
      px[i + 2] = 255 - band * 40;
      px[i + 3] = 255;
    }
  }
  return px;
}

module.exports = { bin, run, fails, succeeds, scratch, writePng, readPng, makeGif, picture };
