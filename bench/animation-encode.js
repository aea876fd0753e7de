'use strict';
// gifsmith/animation's writer against the originals, gifsicle -O3 and sharp, in one run:
// - bytes and exactness on every animation of ../shared/corpus (re-encoded from its composited
//   frames) and on two made from ../shared/images: a slow pan across astronaut.png (60 frames of
//   320 x 240) and a screen recording (640 x 400, 120 frames: a still desktop, a moving cursor
//   and a line being typed);
// - speed of encodeSync against sharp (reading the plain full-frame GIF with { animated: true }
//   and writing .gif() with one delay per frame) and against gifsicle -O3 alone on that plain GIF;
// - encode (images made in parallel on the default 4-thread pool) against encodeSync on a
//   100-frame 480 x 270 photo animation, and the event-loop delay (p99) while encode runs.
// Usage: npm --prefix bench install --ignore-scripts; apt-get install gifsicle;
//        node bench/animation-encode.js
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { monitorEventLoopDelay, performance } = require('node:perf_hooks');
const sharp = require('sharp');
const { encode, encodeSync, decodeSync } = require('../animation');

const shared = path.join(__dirname, '..', '..', 'shared');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'gifsmith-bench-anim-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));

const now = () => performance.now();
// The fastest of `runs` calls of fn, in ms.
function best(fn, runs) {
  let t = Infinity;
  for (let i = 0; i < runs; i++) {
    const t0 = now();
    fn();
    t = Math.min(t, now() - t0);
  }
  return t;
}
async function bestAsync(fn, runs) {
  let t = Infinity;
  for (let i = 0; i < runs; i++) {
    const t0 = now();
    await fn();
    t = Math.min(t, now() - t0);
  }
  return t;
}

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
    out.push({ name: r.id, original: file.length, width: a.width, height: a.height, loop: a.loop, frames: a.frames.map((f) => ({ data: f.data, delay: f.delay })) });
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

async function measure(a, runs) {
  const o = { width: a.width, height: a.height, loop: a.loop };
  const ours = encodeSync(a.frames, o);
  const tOurs = best(() => encodeSync(a.frames, o), runs);
  const plain = encodeSync(a.frames, { ...o, optimize: false });
  const plainFile = path.join(tmp, `${a.name}.plain.gif`);
  const gsFile = path.join(tmp, `${a.name}.O3.gif`);
  fs.writeFileSync(plainFile, plain);
  const tGifsicle = best(() => execFileSync('gifsicle', ['--no-warnings', '-O3', plainFile, '-o', gsFile]), runs);
  const gifsicleBytes = fs.readFileSync(gsFile);
  // sharp takes at most 65535 ms a frame.
  const delays = a.frames.map((f) => Math.min(65535, Math.round((f.delay ?? 100) / 10) * 10));
  const sharpEncode = () => sharp(plain, { animated: true }).gif({ delay: delays, loop: a.loop }).toBuffer();
  const sharpBytes = await sharpEncode();
  const tSharp = await bestAsync(sharpEncode, runs);
  return {
    name: a.name, frames: a.frames.length, size: `${a.width}x${a.height}`, original: a.original,
    ours: ours.length, gifsicle: gifsicleBytes.length, sharp: sharpBytes.length,
    exactOurs: exact(ours, a.frames), exactGifsicle: exact(gifsicleBytes, a.frames), exactSharp: exact(sharpBytes, a.frames),
    tOurs, tGifsicle, tSharp,
  };
}

async function main() {
  const made = [
    { name: 'astronaut pan', ...(await pan('astronaut.png', 320, 240, 60, 0, 100, 3, 1, 40)) },
    { name: 'screen recording', ...screenRecording() },
  ];
  const corpus = corpusAnimations();
  const rows = [];
  for (const a of corpus) rows.push(await measure(a, 5));
  for (const a of made) rows.push(await measure(a, 3));

  const pad = (s, n) => String(s).padEnd(n);
  const num = (s, n) => String(s).padStart(n);
  console.log(`${pad('animation', 56)}${num('frames', 7)} ${pad('size', 8)}${num('original', 9)}${num('ours', 9)}${num('gifsicle', 9)}${num('sharp', 9)}  exact o/g/s  ms ours/gifsicle/sharp`);
  for (const r of rows) {
    const yn = (b) => (b ? 'y' : 'n');
    console.log(`${pad(r.name.slice(0, 55), 56)}${num(r.frames, 7)} ${pad(r.size, 8)}${num(r.original ?? '-', 9)}${num(r.ours, 9)}${num(r.gifsicle, 9)}${num(r.sharp, 9)}  ${yn(r.exactOurs)}/${yn(r.exactGifsicle)}/${yn(r.exactSharp)}        ${r.tOurs.toFixed(2)}/${r.tGifsicle.toFixed(2)}/${r.tSharp.toFixed(2)}`);
  }
  const sum = (list, k) => list.reduce((s, r) => s + r[k], 0);
  const corpusRows = rows.filter((r) => r.original !== undefined);
  const geo = Math.exp(rows.reduce((s, r) => s + Math.log(r.ours / r.sharp), 0) / rows.length);
  console.log('');
  console.log(`corpus (${corpusRows.length} animations): ours ${sum(corpusRows, 'ours')} bytes, originals ${sum(corpusRows, 'original')} (${(sum(corpusRows, 'ours') / sum(corpusRows, 'original')).toFixed(3)}x)`);
  console.log(`all (${rows.length}): ours ${sum(rows, 'ours')} bytes, gifsicle -O3 of the plain output ${sum(rows, 'gifsicle')} (${(sum(rows, 'ours') / sum(rows, 'gifsicle')).toFixed(3)}x), sharp ${sum(rows, 'sharp')}`);
  console.log(`bytes against sharp, geometric mean: ${geo.toFixed(3)}x; exact: ours ${rows.filter((r) => r.exactOurs).length}/${rows.length}, gifsicle ${rows.filter((r) => r.exactGifsicle).length}/${rows.length}, sharp ${rows.filter((r) => r.exactSharp).length}/${rows.length}`);
  console.log(`time, all animations: encodeSync ${sum(rows, 'tOurs').toFixed(1)} ms, gifsicle -O3 ${sum(rows, 'tGifsicle').toFixed(1)} ms (${(sum(rows, 'tGifsicle') / sum(rows, 'tOurs')).toFixed(1)}x), sharp ${sum(rows, 'tSharp').toFixed(1)} ms (${(sum(rows, 'tSharp') / sum(rows, 'tOurs')).toFixed(1)}x)`);
  for (const r of rows.filter((x) => x.original === undefined)) {
    console.log(`  ${r.name}: gifsicle ${(r.tGifsicle / r.tOurs).toFixed(1)}x, sharp ${(r.tSharp / r.tOurs).toFixed(1)}x the time of encodeSync`);
  }

  // encode against encodeSync, and the event loop while encode runs.
  const photo = await pan('hubble_deep_field.png', 480, 270, 100, 0, 100, 5, 2, 40);
  const o = { width: photo.width, height: photo.height };
  const tSync = best(() => encodeSync(photo.frames, o), 3);
  const tAsync = await bestAsync(() => encode(photo.frames, o), 3);
  const same = (await encode(photo.frames, o)).equals(encodeSync(photo.frames, o));
  const h = monitorEventLoopDelay({ resolution: 1 });
  h.enable();
  for (let i = 0; i < 5; i++) await encode(photo.frames, o);
  h.disable();
  console.log('');
  console.log(`100 x 480x270 photo pan: encodeSync ${tSync.toFixed(1)} ms, encode ${tAsync.toFixed(1)} ms (${(tSync / tAsync).toFixed(2)}x faster; ` +
    `pool ${process.env.UV_THREADPOOL_SIZE || 4} threads, ${os.cpus().length} cores); same bytes: ${same}`);
  console.log(`event-loop delay while encode runs: p50 ${(h.percentile(50) / 1e6).toFixed(2)} ms, p99 ${(h.percentile(99) / 1e6).toFixed(2)} ms, max ${(h.max / 1e6).toFixed(2)} ms`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
