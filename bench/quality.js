'use strict';
// Colour quality against sharp (libimagequant), gifenc and the project's own NeuQuant path,
// in one run: the six images of ../shared/images and a smooth 512 x 256 gradient, each
// quantised to 256 colours and written as a one-frame GIF. For each peer: PSNR of the decoded
// file against the source (RGB over black, so a transparent pixel counts as black), the same
// after a 4 x 4 box blur of both (how dithering averages out at a distance), bytes, and the
// median time per image from RGBA in memory to GIF bytes. Then the targets, checked, and one
// 1920 x 1080 photo against one NeuQuant training at sample factor 10.
//
//   npm --prefix bench install --ignore-scripts   (once)
//   node bench/quality.js [runs]
const fs = require('node:fs');
const path = require('node:path');
const { performance } = require('node:perf_hooks');

const { Encoder, Frame, NeuQuant } = require('..');
const { quantizeSync } = require('../animation');
const { gradient } = require('../examples/dither-gradient');
const peer = (name) => require(path.join(__dirname, 'node_modules', name));
const { flatten, blur, psnr } = require('./common');
const sharp = peer('sharp');
const gifenc = peer('gifenc');
const { GifReader } = peer('omggif');

const RUNS = Number(process.argv[2] || 5);
const imagesDir = path.join(__dirname, '..', '..', 'shared', 'images');

function writeIndexed(w, h, indices, palette, transparent) {
  const enc = new Encoder(w, h);
  enc.addFrame(Frame.fromIndexedPixels(w, h, indices, palette, transparent ?? null));
  return enc.getBuffer();
}

// Each peer: RGBA in, GIF bytes out (a Promise for sharp).
const peers = {
  'gifsmith': (px, w, h) => {
    const q = quantizeSync(px);
    return writeIndexed(w, h, q.indices, q.palette, q.transparent);
  },
  'gifsmith dither 1': (px, w, h) => {
    const q = quantizeSync(px, { dither: 1, width: w });
    return writeIndexed(w, h, q.indices, q.palette, q.transparent);
  },
  'sharp default': (px, w, h) => sharp(px, { raw: { width: w, height: h, channels: 4 } }).gif().toBuffer(),
  'sharp effort 1 dither 0': (px, w, h) =>
    sharp(px, { raw: { width: w, height: h, channels: 4 } }).gif({ effort: 1, dither: 0 }).toBuffer(),
  // Its defaults (rgb565): the six images are opaque, the logo included.
  'gifenc': (px, w, h) => {
    const palette = gifenc.quantize(px, 256);
    const index = gifenc.applyPalette(px, palette);
    const g = gifenc.GIFEncoder();
    g.writeFrame(index, w, h, { palette });
    g.finish();
    return Buffer.from(g.bytes());
  },
  'NeuQuant (Frame.fromRgba)': (px, w, h) => {
    const enc = new Encoder(w, h);
    enc.addFrame(Frame.fromRgba(w, h, px));
    return enc.getBuffer();
  },
};

function decode(gif, w, h) {
  const r = new GifReader(new Uint8Array(gif));
  const out = new Uint8Array(w * h * 4);
  r.decodeAndBlitFrameRGBA(0, out);
  return out;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

async function images() {
  const out = [];
  if (fs.existsSync(imagesDir)) {
    for (const f of fs.readdirSync(imagesDir).filter((n) => n.endsWith('.png')).sort()) {
      const { data, info } = await sharp(path.join(imagesDir, f)).ensureAlpha().raw().toBuffer({ resolveWithObject: true });
      out.push({ name: f.replace('.png', ''), px: data, w: info.width, h: info.height, photo: true });
    }
  } else {
    console.log(`(no ${imagesDir}: the gradient only)`);
  }
  out.push({ name: 'gradient', px: gradient(512, 256), w: 512, h: 256, photo: false });
  return out;
}

async function main() {
  const rows = [];
  for (const img of await images()) {
    const src = flatten(img.px);
    const bsrc = blur(src, img.w, img.h);
    const times = Object.fromEntries(Object.keys(peers).map((k) => [k, []]));
    const files = {};
    // Rounds alternate between the peers, so a slow moment of the machine hits all alike.
    for (let r = 0; r < RUNS + 1; r++) {
      for (const [name, run] of Object.entries(peers)) {
        const t = performance.now();
        const gif = await run(img.px, img.w, img.h);
        if (r > 0) times[name].push(performance.now() - t);
        files[name] = gif;
      }
    }
    for (const name of Object.keys(peers)) {
      const dec = flatten(decode(files[name], img.w, img.h));
      rows.push({
        image: img.name, photo: img.photo, peer: name, psnr: psnr(src, dec),
        blurred: psnr(bsrc, blur(dec, img.w, img.h)), bytes: files[name].length, ms: median(times[name]),
      });
    }
  }

  console.log(`256 colours, one-frame GIF; median of ${RUNS} runs; PSNR in dB, RGB over black\n`);
  console.log('| image | peer | PSNR | blurred PSNR | bytes | ms |');
  console.log('|---|---|---:|---:|---:|---:|');
  for (const r of rows) {
    console.log(`| ${r.image} | ${r.peer} | ${r.psnr.toFixed(2)} | ${r.blurred.toFixed(2)} | ${r.bytes} | ${r.ms.toFixed(1)} |`);
  }

  // The targets.
  const get = (image, p) => rows.find((r) => r.image === image && r.peer === p);
  const photos = [...new Set(rows.filter((r) => r.photo).map((r) => r.image))];
  const checks = [];
  const check = (ok, text) => checks.push(`${ok ? 'ok  ' : 'MISS'} ${text}`);
  if (photos.length) {
    const mean = (p) => photos.reduce((s, i) => s + get(i, p).psnr, 0) / photos.length;
    check(mean('gifsmith') >= mean('sharp default'),
      `mean PSNR ${mean('gifsmith').toFixed(2)} >= sharp default ${mean('sharp default').toFixed(2)}`);
    for (const i of photos) {
      const o = get(i, 'gifsmith'), s = get(i, 'sharp default'), g = get(i, 'gifenc');
      const d = get(i, 'gifsmith dither 1');
      check(o.psnr >= s.psnr - 0.5, `${i}: PSNR ${o.psnr.toFixed(2)} >= sharp default - 0.5 (${(s.psnr - 0.5).toFixed(2)})`);
      check(o.psnr >= g.psnr + 1, `${i}: PSNR ${o.psnr.toFixed(2)} >= gifenc + 1 (${(g.psnr + 1).toFixed(2)})`);
      check(o.ms * 5 <= s.ms, `${i}: ${(s.ms / o.ms).toFixed(1)} x faster than sharp default (>= 5)`);
      check(o.ms <= g.ms, `${i}: ${(g.ms / o.ms).toFixed(2)} x gifenc's speed (>= 1)`);
      if (o.psnr >= s.psnr) check(o.bytes <= 1.05 * s.bytes, `${i}: bytes ${(o.bytes / s.bytes).toFixed(3)} x sharp default's (<= 1.05)`);
    }
  }
  for (const i of [...photos, 'gradient']) {
    const o = get(i, 'gifsmith'), d = get(i, 'gifsmith dither 1'), s = get(i, 'sharp default');
    check(d.blurred >= o.blurred + 2, `${i}: dithered blurred PSNR ${d.blurred.toFixed(2)} >= undithered + 2 (${(o.blurred + 2).toFixed(2)})`);
    check(d.blurred >= s.blurred, `${i}: dithered blurred PSNR ${d.blurred.toFixed(2)} >= sharp default (${s.blurred.toFixed(2)})`);
  }

  // One 1920 x 1080 photo (the rocket, scaled to cover) against NeuQuant training.
  const big = fs.existsSync(imagesDir)
    ? await sharp(path.join(imagesDir, 'rocket.png')).resize(1920, 1080, { fit: 'cover' }).ensureAlpha().raw().toBuffer()
    : gradient(1920, 1080);
  const tq = [], tn = [];
  for (let r = 0; r < RUNS + 1; r++) {
    let t = performance.now();
    quantizeSync(big);
    if (r > 0) tq.push(performance.now() - t);
    t = performance.now();
    new NeuQuant(10, 256, big);
    if (r > 0) tn.push(performance.now() - t);
  }
  const ratio = median(tq) / median(tn);
  check(ratio < 5, `1920 x 1080: quantize ${median(tq).toFixed(1)} ms = ${ratio.toFixed(2)} x one NeuQuant training at sample factor 10 (${median(tn).toFixed(1)} ms; < 5)`);
  console.log(`\n${checks.join('\n')}`);
}

main();
