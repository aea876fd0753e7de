'use strict';
// gifsmith/animation reading against sharp and omggif: composited RGBA frames per second
// (each frame the whole logical screen, as a browser shows it), on the decode benchmark's
// files (20 frames of 480 x 270, a 1920 x 1080 still) and the corpus files every reader
// takes. sharp decodes with { animated: true } to raw pages; omggif blits each frame with
// decodeAndBlitFrameRGBA and this harness applies the disposals and copies each frame out, as
// gifsmith hands out a buffer per frame. Then, for gifsmith alone: 8 files decoded at once on
// the default pool against 8 decodeSync calls in a row, the event-loop delay while decode
// runs on a 60-frame 1920 x 1080 file, and the peak memory of readFrames over 200 frames.
//
// Run: node --expose-gc bench/animation-decode.js [--seconds S] [--rounds N]
// (needs `npm --prefix bench install --ignore-scripts`)
const fs = require('node:fs');
const path = require('node:path');
const { monitorEventLoopDelay } = require('node:perf_hooks');

const g = require('..');
const { decode, decodeSync, readFrames } = require('../animation');
const { fixtureDir, photo } = require('./fixtures');
const { option, fileGroups, memoryChildFile, inMemoryChild } = require('./common');

const SECONDS = option('--seconds', 0.5);
const ROUNDS = option('--rounds', 5);

let sink = 0;

// --- fixtures of our own: long or large animations, written quickly by gifsmith ----------

// A fixed 6 x 7 x 6 colour cube: photo-like frames map to it without a quantiser.
const cube = Buffer.alloc(256 * 3);
for (let i = 0; i < 252; i++) cube.set([((i / 42) | 0) * 51, (((i / 6) | 0) % 7) * 42, (i % 6) * 51], i * 3);

// `frames` frames of w x h; with `mixed`, every third frame is a transparent overlay that
// disposal 3 takes away and every fifth clears itself with disposal 2.
function writeIndexed(name, w, h, frames, mixed) {
  const file = path.join(fixtureDir, name);
  if (fs.existsSync(file)) return file;
  const enc = new g.Encoder(w, h, cube);
  enc.setRepeat(-1);
  for (let k = 0; k < frames; k++) {
    const rgba = photo(w, h, k * 0.3, 99 + k);
    const px = Buffer.alloc(w * h);
    for (let i = 0; i < px.length; i++) {
      px[i] = ((rgba[4 * i] / 51 + 0.5) | 0) * 42 + ((rgba[4 * i + 1] / 42 + 0.5) | 0) * 6 + ((rgba[4 * i + 2] / 51 + 0.5) | 0);
    }
    const overlay = mixed && k % 3 === 1;
    if (overlay) for (let i = 0; i < px.length; i++) if ((i % w) % 4 !== 0) px[i] = 255;
    const frame = g.Frame.fromIndexedPixels(w, h, px, null, overlay ? 255 : null);
    frame.delay = 4;
    if (overlay) frame.dispose = g.DisposalMethod.Previous;
    else if (mixed && k % 5 === 0) frame.dispose = g.DisposalMethod.Background;
    enc.addFrame(frame);
  }
  fs.mkdirSync(fixtureDir, { recursive: true });
  fs.writeFileSync(file, enc.getBuffer());
  return file;
}

// --- readers: each composites every frame of a file; the number of frames -----------------

function omggif(buf) {
  const { GifReader } = require('omggif');
  const r = new GifReader(buf);
  const w = r.width;
  const canvas = new Uint8Array(w * r.height * 4);
  let saved = null;
  let prev = null;
  const frames = [];
  for (let i = 0; i < r.numFrames(); i++) {
    const info = r.frameInfo(i);
    if (prev && prev.disposal === 2) {
      for (let y = prev.y; y < Math.min(prev.y + prev.height, r.height); y++) {
        canvas.fill(0, (y * w + prev.x) * 4, (y * w + Math.min(prev.x + prev.width, w)) * 4);
      }
    } else if (prev && prev.disposal === 3) {
      canvas.set(saved);
    }
    if (info.disposal === 3) saved = canvas.slice();
    r.decodeAndBlitFrameRGBA(i, canvas);
    frames.push(canvas.slice());
    prev = info;
  }
  sink ^= frames.length && frames[0][0];
  return frames.length;
}

const readers = {
  'gifsmith decodeSync': (buf) => {
    const { frames } = decodeSync(buf);
    sink ^= frames.length && frames[0].data[0];
    return frames.length;
  },
  'gifsmith readFrames': (buf) => {
    let n = 0;
    for (const f of readFrames(buf)) {
      sink ^= f.data[0];
      n++;
    }
    return n;
  },
  'gifsmith decode': async (buf) => (await decode(buf)).frames.length,
  'gifsmith for await': async (buf) => {
    let n = 0;
    for await (const f of readFrames(buf)) {
      sink ^= f.data[0];
      n++;
    }
    return n;
  },
  sharp: async (buf) => {
    const sharp = require('sharp');
    const { data, info } = await sharp(buf, { animated: true, limitInputPixels: false })
      .ensureAlpha().raw().toBuffer({ resolveWithObject: true });
    sink ^= data[0];
    return info.pages || 1;
  },
  'omggif + disposal': omggif,
};

const turn = () => new Promise(setImmediate);

// Frames per second of one reader over the files: passes for SECONDS, after a warm-up.
async function rate(read, bufs) {
  const pass = async () => {
    let n = 0;
    for (const b of bufs) n += await read(b);
    await turn();
    return n;
  };
  await pass();
  if (global.gc) global.gc();
  let frames = 0;
  const t0 = process.hrtime.bigint();
  let elapsed = 0;
  do {
    frames += await pass();
    elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
  } while (elapsed < SECONDS);
  return frames / elapsed;
}

// Files every reader takes whole, so each reads the same set.
async function acceptedByAll(files) {
  const ok = [];
  for (const file of files) {
    const buf = fs.readFileSync(file);
    const log = console.log;
    console.log = () => {};  // omggif warns about LZW data of the wrong length
    try {
      const counts = [];
      for (const read of Object.values(readers)) counts.push(await read(buf));
      if (counts.every((c) => c === counts[0]) && counts[0] > 0) ok.push(file);
    } catch {
      // refused by one of them
    } finally {
      console.log = log;
    }
  }
  return ok;
}

// --- gifsmith alone ------------------------------------------------------------------------

// Best wall time of each form over the rounds, and the process CPU time (all threads) of that
// round: equal CPU times mean the pool adds no work of its own, and the wall-time ratio is then
// what the machine's free cores allow.
async function parallelRatio(buf, count) {
  const best = { serial: { wall: Infinity }, parallel: { wall: Infinity } };
  const time = async (form, run) => {
    const cpu = process.cpuUsage();
    const t = process.hrtime.bigint();
    await run();
    const wall = Number(process.hrtime.bigint() - t) / 1e6;
    const used = process.cpuUsage(cpu);
    if (wall < best[form].wall) best[form] = { wall, cpu: (used.user + used.system) / 1e3 };
  };
  for (let round = 0; round < ROUNDS; round++) {
    await time('serial', async () => {
      for (let i = 0; i < count; i++) sink ^= decodeSync(buf).frames.length;
    });
    await turn();
    await time('parallel', () => Promise.all(Array.from({ length: count }, () => decode(buf))));
    if (global.gc) global.gc();
  }
  return best;
}

async function eventLoopDelay(buf) {
  const worst = { p99: 0, max: 0, ms: 0 };
  for (let round = 0; round < 3; round++) {
    if (global.gc) global.gc();
    const h = monitorEventLoopDelay({ resolution: 1 });
    // A timer keeps the loop ticking, so that every turn is sampled.
    const tick = setInterval(() => {}, 1);
    h.enable();
    const t = process.hrtime.bigint();
    const a = await decode(buf);
    worst.ms = Math.max(worst.ms, Number(process.hrtime.bigint() - t) / 1e6);
    h.disable();
    clearInterval(tick);
    sink ^= a.frames.length;
    worst.p99 = Math.max(worst.p99, h.percentile(99) / 1e6);
    worst.max = Math.max(worst.max, h.max / 1e6);
  }
  return worst;
}

// In a child process: resident memory while readFrames goes through a file, over the level
// with the file loaded: measured at each frame, once the frame before it (the caller's
// garbage by then) has been collected, so that what counts is the reader and the one frame
// the caller holds (the codec's per-thread tables are made before the baseline).
async function memoryChild(file) {
  const buf = fs.readFileSync(file);
  const rss = () => process.memoryUsage.rss();
  // The codec's tables made once per thread (the LZW decoder's) come before the baseline.
  const tiny = new g.Encoder(1, 1, Buffer.alloc(6));
  tiny.addFrame(g.Frame.fromIndexedPixels(1, 1, Buffer.alloc(1)));
  for (const f of readFrames(tiny.getBuffer())) sink ^= f.data[0];
  global.gc();
  await turn();
  global.gc();
  const base = rss();
  let peak = 0;
  let n = 0;
  let canvas = 0;
  for (const f of readFrames(buf)) {
    // The frame before this one is the caller's garbage now: collected before measuring.
    global.gc();
    canvas = f.data.length;
    sink ^= f.data[0];
    peak = Math.max(peak, rss() - base);
    n++;
  }
  peak = Math.max(peak, rss() - base);
  process.stdout.write(JSON.stringify({ peak, canvas, frames: n, size: buf.length }));
}

// --- report ---------------------------------------------------------------------------------

async function main() {
  const child = memoryChildFile();
  if (child) return memoryChild(child);

  const groups = await fileGroups(acceptedByAll);
  console.log(`node ${process.version}, ${ROUNDS} interleaved rounds of ${SECONDS} s per reader; ` +
    'best round in composited frames/s (ratio of gifsmith decodeSync to each)');
  for (const [name, files] of groups) {
    const bufs = files.map((f) => fs.readFileSync(f));
    console.log(`\n${name}: ${bufs.reduce((a, b) => a + b.length, 0)} bytes`);
    const rates = {};
    const log = console.log;
    for (let round = 0; round < ROUNDS; round++) {
      for (const [reader, read] of Object.entries(readers)) {
        console.log = () => {};
        try {
          rates[reader] = Math.max(rates[reader] || 0, await rate(read, bufs));
        } finally {
          console.log = log;
        }
      }
    }
    const ours = rates['gifsmith decodeSync'];
    for (const [reader, r] of Object.entries(rates)) {
      console.log(`  ${reader.padEnd(20)} ${r.toFixed(1).padStart(9)}  (${(ours / r).toFixed(2)}x)`);
    }
  }

  const anim = fs.readFileSync(groups[0][1][0]);
  const p = await parallelRatio(anim, 8);
  const os = require('node:os');
  console.log(`\n8 x anim 20 x 480x270 on a pool of ${process.env.UV_THREADPOOL_SIZE || 4} ` +
    `(load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores): ` +
    `8 decodeSync in a row ${p.serial.wall.toFixed(1)} ms (CPU ${p.serial.cpu.toFixed(1)} ms), ` +
    `8 decode at once ${p.parallel.wall.toFixed(1)} ms (CPU ${p.parallel.cpu.toFixed(1)} ms): ` +
    `${(p.serial.wall / p.parallel.wall).toFixed(2)}x`);

  const big = fs.readFileSync(writeIndexed('anim-1920x1080x60.gif', 1920, 1080, 60, false));
  const d = await eventLoopDelay(big);
  console.log(`event-loop delay while decode runs on 60 x 1920x1080 (${(big.length / 1048576).toFixed(1)} MiB, ` +
    `${d.ms.toFixed(0)} ms): p99 ${d.p99.toFixed(2)} ms, max ${d.max.toFixed(2)} ms (worst of 3)`);

  const long = writeIndexed('anim-480x270x200-mixed.gif', 480, 270, 200, true);
  const m = inMemoryChild(__filename, long);
  const mib = (x) => (x / 1048576).toFixed(2);
  const bound = 2 * m.canvas + m.size + 2 * 1048576;
  console.log(`readFrames over ${m.frames} frames of 480x270 (disposals 1, 2, 3): peak ${mib(m.peak)} MiB, ` +
    `bound 2 x canvas + file + 2 MiB = ${mib(bound)} MiB ${m.peak <= bound ? 'within' : 'OVER'}`);
  if (sink === 0.5) console.log(sink);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
