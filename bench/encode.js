'use strict';
// Encoding speed, size and fidelity against gifenc and sharp on the same frames, in one run:
// 20 frames of 480 x 270 flat artwork (at most 256 colours) and 20 of photo-like full colour,
// generated deterministically. Prints frames per second, output bytes and the PSNR of the
// decoded result against the source, with ratios to the peers and the targets.
//
//   npm --prefix bench install --ignore-scripts   (once)
//   node bench/encode.js [flat|photo] [runs]
const path = require('path');
const { performance } = require('perf_hooks');

const { Encoder, Frame } = require('..');
const peer = (name) => require(path.join(__dirname, 'node_modules', name));
const gifenc = peer('gifenc');
const sharp = peer('sharp');
const { GifReader } = peer('omggif');
// The tests' seeded xorshift32 generator.
const { rng } = require('../test/helpers');

const W = 480;
const H = 270;
const FRAMES = 20;

// Rectangles and discs in 48 colours drifting over a plain background.
function flatFrames() {
  const next = rng(2024);
  const colours = Array.from({ length: 48 }, () => [next() & 255, next() & 255, next() & 255]);
  const shapes = Array.from({ length: 40 }, () => ({
    x: next() % W, y: next() % H, w: 20 + (next() % 140), h: 10 + (next() % 90),
    dx: (next() % 9) - 4, dy: (next() % 7) - 3, c: colours[next() % colours.length], disc: (next() & 1) === 1,
  }));
  const frames = [];
  for (let f = 0; f < FRAMES; f++) {
    const px = Buffer.alloc(W * H * 4);
    for (let i = 0; i < W * H; i++) px.set([240, 236, 228, 255], i * 4);
    for (const s of shapes) {
      const x0 = s.x + s.dx * f;
      const y0 = s.y + s.dy * f;
      for (let y = Math.max(0, y0); y < Math.min(H, y0 + s.h); y++) {
        for (let x = Math.max(0, x0); x < Math.min(W, x0 + s.w); x++) {
          if (s.disc) {
            const u = (x - x0 - s.w / 2) / (s.w / 2);
            const v = (y - y0 - s.h / 2) / (s.h / 2);
            if (u * u + v * v > 1) continue;
          }
          px.set([s.c[0], s.c[1], s.c[2], 255], (y * W + x) * 4);
        }
      }
    }
    frames.push(px);
  }
  return frames;
}

// Smooth colour fields with texture and noise, moving a little each frame: many thousands
// of distinct colours per frame, like a photograph.
function photoFrames() {
  const next = rng(99);
  const frames = [];
  for (let f = 0; f < FRAMES; f++) {
    const px = Buffer.alloc(W * H * 4);
    for (let y = 0; y < H; y++) {
      for (let x = 0; x < W; x++) {
        const i = (y * W + x) * 4;
        const t = f / 4;
        const r = 128 + 80 * Math.sin(x / 53 + t) * Math.cos(y / 41) + 30 * Math.sin((x * y) / 4000);
        const g = 110 + 70 * Math.cos(x / 71 - t) + 40 * Math.sin(y / 23 + t / 2);
        const b = 120 + 90 * Math.sin((x + y) / 97 + t) * Math.sin(y / 61);
        const n = () => (next() % 13) - 6;
        px[i] = Math.max(0, Math.min(255, Math.round(r) + n()));
        px[i + 1] = Math.max(0, Math.min(255, Math.round(g) + n()));
        px[i + 2] = Math.max(0, Math.min(255, Math.round(b) + n()));
        px[i + 3] = 255;
      }
    }
    frames.push(px);
  }
  return frames;
}

function gifsmithAt(speed) {
  return async (frames) => {
    const e = new Encoder(W, H);
    for (const px of frames) e.addFrame(Frame.fromRgba(W, H, px, speed));
    return [e.getBuffer()];
  };
}

const encoders = {
  gifsmith: gifsmithAt(10),
  // For reference only: the best quantiser quality, at NeuQuant's slowest speed.
  'gifsmith@1': gifsmithAt(1),
  async gifenc(frames) {
    const gif = gifenc.GIFEncoder();
    for (const px of frames) {
      const palette = gifenc.quantize(px, 256);
      const index = gifenc.applyPalette(px, palette);
      gif.writeFrame(index, W, H, { palette });
    }
    gif.finish();
    return [gif.bytes()];
  },
  // sharp 0.33 cannot take raw frames as one animation, so each frame is its own GIF.
  async sharp(frames) {
    const out = [];
    for (const px of frames) {
      out.push(await sharp(px, { raw: { width: W, height: H, channels: 4 } }).gif({ effort: 1, dither: 0 }).toBuffer());
    }
    return out;
  },
};

// Decodes every file (compositing the frames of each) and returns the RGBA of each frame.
function decodeAll(files) {
  const frames = [];
  for (const file of files) {
    const r = new GifReader(file);
    const canvas = new Uint8Array(r.width * r.height * 4);
    for (let k = 0; k < r.numFrames(); k++) {
      const info = r.frameInfo(k);
      r.decodeAndBlitFrameRGBA(k, canvas);
      frames.push(Uint8Array.from(canvas));
      if (info.disposal === 2) {
        for (let y = info.y; y < info.y + info.height; y++) canvas.fill(0, (y * r.width + info.x) * 4, (y * r.width + info.x + info.width) * 4);
      }
    }
  }
  return frames;
}

function psnr(source, decoded) {
  if (decoded.length !== source.length) return NaN;
  let sq = 0;
  let count = 0;
  for (let f = 0; f < source.length; f++) {
    const a = source[f];
    const b = decoded[f];
    for (let i = 0; i < a.length; i += 4) {
      for (let c = 0; c < 3; c++) {
        const d = a[i + c] - b[i + c];
        sq += d * d;
      }
      count += 3;
    }
  }
  return sq === 0 ? Infinity : 10 * Math.log10((255 * 255) / (sq / count));
}

async function measure(name, frames, runs) {
  await encoders[name](frames);  // warm-up
  const times = [];
  let files;
  for (let r = 0; r < runs; r++) {
    const t0 = performance.now();
    files = await encoders[name](frames);
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  const ms = times[Math.floor(times.length / 2)];
  return {
    name,
    fps: (frames.length * 1000) / ms,
    bytes: files.reduce((n, f) => n + f.length, 0),
    psnr: psnr(frames, decodeAll(files)),
  };
}

function show(set, rows) {
  console.log(`\n${set}: ${FRAMES} frames of ${W}x${H}`);
  for (const r of rows) {
    console.log(`  ${r.name.padEnd(11)} ${r.fps.toFixed(1).padStart(8)} frames/s ${String(r.bytes).padStart(9)} bytes  PSNR ${r.psnr === Infinity ? 'lossless' : r.psnr.toFixed(2) + ' dB'}`);
  }
}

function verdict(label, ok) {
  console.log(`  ${ok ? 'met    ' : 'NOT met'}  ${label}`);
}

async function main() {
  const only = process.argv[2];
  const runs = Number(process.argv[3] || 5);
  console.log(`node ${process.version}, sharp ${sharp.versions.sharp} (libvips ${sharp.versions.vips}, concurrency ${sharp.concurrency()}), median of ${runs} runs`);
  if (!only || only === 'flat') {
    const frames = flatFrames();
    const [ours, ge, sh] = [await measure('gifsmith', frames, runs), await measure('gifenc', frames, runs), await measure('sharp', frames, runs)];
    show('flat', [ours, ge, sh]);
    console.log(`  gifsmith/gifenc: ${(ours.fps / ge.fps).toFixed(2)}x speed, ${(ours.bytes / ge.bytes).toFixed(3)} size; gifsmith/sharp: ${(ours.fps / sh.fps).toFixed(2)}x speed`);
    verdict('flat: at least 4x gifenc frames/s', ours.fps >= 4 * ge.fps);
    verdict('flat: lossless', ours.psnr === Infinity);
    verdict('flat: output at most 1.05x gifenc', ours.bytes <= 1.05 * ge.bytes);
  }
  if (!only || only === 'photo') {
    const frames = photoFrames();
    const [ours, ge, sh] = [await measure('gifsmith', frames, runs), await measure('gifenc', frames, runs), await measure('sharp', frames, runs)];
    show('photo', [ours, ge, sh, await measure('gifsmith@1', frames, runs)]);
    console.log(`  gifsmith/gifenc: ${(ours.fps / ge.fps).toFixed(2)}x speed, PSNR ${(ours.psnr - ge.psnr).toFixed(2)} dB; gifsmith/sharp: ${(ours.fps / sh.fps).toFixed(2)}x speed`);
    verdict('photo: at least 4x gifenc frames/s', ours.fps >= 4 * ge.fps);
    verdict('photo: at least 3x sharp frames/s', ours.fps >= 3 * sh.fps);
    verdict('photo: PSNR at least gifenc - 0.5 dB', ours.psnr >= ge.psnr - 0.5);
  }
}

module.exports = { flatFrames, photoFrames, W, H };

if (require.main === module) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}
