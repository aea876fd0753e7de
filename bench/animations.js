'use strict';
// The animations the writing benchmarks run on: every animation of ../shared/corpus (its frames
// as on screen), a slow pan across one of ../shared/images and a screen recording; and whether
// a file shows exactly the frames given.
const fs = require('node:fs');
const path = require('node:path');
const sharp = require('sharp');
const { decodeSync } = require('../animation');

const shared = path.join(__dirname, '..', '..', 'shared');
async function image(name) {
  const { data, info } = await sharp(path.join(shared, 'images', name)).ensureAlpha().raw().toBuffer({ resolveWithObject: true });
  return { data, width: info.width, height: info.height };
}

function crop(img, x0, y0, w, h) {
  const out = Buffer.alloc(w * h * 4);
  for (let y = 0; y < h; y++) img.data.copy(out, y * w * 4, ((y0 + y) * img.width + x0) * 4, ((y0 + y) * img.width + x0 + w) * 4);
  return out;
}

// A window of w x h moving over the image by (dx, dy) a frame.
async function pan(name, w, h, count, x0, y0, dx, dy, delay) {
  const img = await image(name);
  const frames = [];
  for (let k = 0; k < count; k++) frames.push({ data: crop(img, x0 + Math.round(k * dx), y0 + Math.round(k * dy), w, h), delay });
  return { width: w, height: h, loop: 0, frames };
}

// A still desktop (title bar, side bar, icons, static text), a cursor on a smooth path and a
// line typed one character a frame.
function screenRecording() {
  const W = 640, H = 400, N = 120;
  const bg = Buffer.alloc(W * H * 4);
  const rect = (buf, x0, y0, w, h, c) => {
    for (let y = Math.max(0, y0); y < Math.min(H, y0 + h); y++) {
      for (let x = Math.max(0, x0); x < Math.min(W, x0 + w); x++) buf.set(c, (y * W + x) * 4);
    }
  };
  rect(bg, 0, 0, W, H, [236, 239, 244, 255]);
  rect(bg, 0, 0, W, 28, [40, 56, 92, 255]);
  rect(bg, 0, 28, 130, H - 28, [214, 218, 226, 255]);
  const icons = [[220, 80, 60, 255], [60, 160, 90, 255], [70, 110, 200, 255], [230, 180, 40, 255]];
  for (let i = 0; i < 8; i++) rect(bg, 16, 44 + i * 40, 24, 24, icons[i % 4]);
  // A glyph: a 6 x 9 bitmap drawn from the character's code.
  const glyph = (buf, x0, y0, code, c) => {
    let s = (code * 2654435761) >>> 0;
    for (let y = 0; y < 9; y++) {
      for (let x = 0; x < 6; x++) {
        s = (Math.imul(s, 1103515245) + 12345) >>> 0;
        if ((s >>> 28) > 8) rect(buf, x0 + x, y0 + y, 1, 1, c);
      }
    }
  };
  for (let line = 0; line < 14; line++) {
    for (let i = 0; i < 50 + ((line * 7) % 20); i++) if ((i * 13 + line) % 9) glyph(bg, 150 + i * 7, 50 + line * 16, line * 100 + i, [60, 60, 70, 255]);
  }
  const frames = [];
  const text = Buffer.from(bg);
  for (let k = 0; k < N; k++) {
    if (k % 2 === 0 && k < 110) glyph(text, 150 + (k / 2) * 7, 300, 5000 + k, [20, 20, 20, 255]);
    const data = Buffer.from(text);
    rect(data, 150 + Math.ceil(k / 2) * 7, 298, 1, 13, k % 10 < 5 ? [20, 20, 20, 255] : [236, 239, 244, 255]);
    // The cursor: an arrow of 12 x 18, black edge, white inside.
    const cx = Math.round(320 + 220 * Math.sin(k / 19)), cy = Math.round(200 + 120 * Math.sin(k / 13));
    for (let y = 0; y < 18; y++) {
      for (let x = 0; x <= Math.min(y, 11); x++) {
        const edge = x === 0 || x === Math.min(y, 11) || y === 17;
        rect(data, cx + x, cy + y, 1, 1, edge ? [0, 0, 0, 255] : [255, 255, 255, 255]);
      }
    }
    frames.push({ data, delay: 100 });
  }
  return { width: W, height: H, loop: 0, frames };
}

function corpusAnimations() {
  const manifestFile = path.join(shared, 'corpus', 'manifest.json');
  if (!fs.existsSync(manifestFile)) return [];
  const manifest = JSON.parse(fs.readFileSync(manifestFile, 'utf8'));
  const out = [];
  for (const r of manifest.files) {
    if (!r.valid || !r.features.includes('animated')) continue;
    const file = fs.readFileSync(path.join(shared, 'corpus', r.file));
    const a = decodeSync(file);
    out.push({ name: r.id, original: file.length, file: path.join(shared, 'corpus', r.file), width: a.width, height: a.height, loop: a.loop, frames: a.frames.map((f) => ({ data: f.data, delay: f.delay })) });
  }
  return out;
}

// Whether a file shows exactly these frames (transparent pixels compared as transparent).
function exact(file, frames) {
  let got;
  try {
    got = decodeSync(file).frames;
  } catch {
    return false;
  }
  const screen = (d) => {
    const b = Buffer.from(d);
    for (let i = 0; i < b.length; i += 4) {
      if (b[i + 3] < 128) b.writeUInt32LE(0, i);
      else b[i + 3] = 255;
    }
    return b;
  };
  // Consecutive repeats may have been merged: compare what plays.
  const want = [];
  for (const f of frames) {
    const s = screen(f.data);
    if (!(want.length && want[want.length - 1].equals(s))) want.push(s);
  }
  const shown = [];
  for (const f of got) {
    const s = screen(f.data);
    if (!(shown.length && shown[shown.length - 1].equals(s))) shown.push(s);
  }
  return shown.length === want.length && shown.every((s, i) => s.equals(want[i]));
}

module.exports = { shared, image, crop, pan, screenRecording, corpusAnimations, exact };
