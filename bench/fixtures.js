'use strict';
// The benchmark fixtures: photo-like frames and the animation and still written from them
// once by gifenc into bench/build/fixtures (decode.js, loop.js and memory.js read the same files).
const fs = require('node:fs');
const path = require('node:path');

const fixtureDir = path.join(__dirname, 'build', 'fixtures');

// Smooth colour fields with a little noise, moving with t: a stand-in for photo content
// that needs a full 256-colour palette and gives LZW realistic work.
function photo(w, h, t, seed) {
  const rgba = new Uint8Array(w * h * 4);
  let s = seed >>> 0;
  const noise = () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return ((s >>> 24) - 128) / 10;
  };
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const u = x / w;
      const v = y / h;
      const i = (y * w + x) * 4;
      rgba[i] = 128 + 80 * Math.sin(6.1 * u + 2.3 * v + t) + 30 * Math.sin(17 * u * v + 1.7 * t) + noise();
      rgba[i + 1] = 128 + 75 * Math.sin(4.7 * v - 3.1 * u + 0.5 * t) + 25 * Math.cos(13 * u + 7 * v) + noise();
      rgba[i + 2] = 128 + 70 * Math.cos(5.3 * (u + v) - t) + 30 * Math.sin(23 * v + t) + noise();
      rgba[i + 3] = 255;
    }
  }
  return rgba;
}

function writeFixture(name, w, h, frames) {
  const file = path.join(fixtureDir, name);
  if (fs.existsSync(file)) return file;
  const { GIFEncoder, quantize, applyPalette } = require('gifenc');
  const enc = GIFEncoder();
  for (let k = 0; k < frames; k++) {
    const rgba = photo(w, h, k * 0.3, 1234 + k);
    const palette = quantize(rgba, 256);
    enc.writeFrame(applyPalette(rgba, palette), w, h, { palette, delay: 40, repeat: 0 });
  }
  enc.finish();
  fs.mkdirSync(fixtureDir, { recursive: true });
  fs.writeFileSync(file, enc.bytes());
  return file;
}

// The 20-frame 480 x 270 animation and the 1920 x 1080 still.
const animation = () => writeFixture('anim-480x270x20.gif', 480, 270, 20);
const still = () => writeFixture('still-1920x1080.gif', 1920, 1080, 1);

// The shared corpus's valid files, or none without it.
function corpusFiles() {
  const dir = path.join(__dirname, '..', '..', 'shared', 'corpus');
  const manifestFile = path.join(dir, 'manifest.json');
  if (!fs.existsSync(manifestFile)) return [];
  const manifest = JSON.parse(fs.readFileSync(manifestFile, 'utf8'));
  return manifest.files.filter((r) => r.valid).map((r) => path.join(dir, r.file));
}

module.exports = { fixtureDir, photo, writeFixture, animation, still, corpusFiles };
