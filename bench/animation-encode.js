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
// - lossy against gifsicle -O3 --lossy=80 on the photo-like animations, and dither: 1 against
//   sharp's default on a gradient animation and the pan (--quality-only: these alone).
// Usage: npm --prefix bench install --ignore-scripts; apt-get install gifsicle;
//        node bench/animation-encode.js [--baseline DIR] [--quality-only]
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { monitorEventLoopDelay, performance } = require('node:perf_hooks');
const sharp = require('sharp');
const { encode, encodeSync, decodeSync } = require('../animation');
// --baseline DIR: a built checkout of an earlier gifsmith (git archive REV | tar -x -C DIR; npm
// run build there), measured beside this one: its bytes and times.
const baselineAt = process.argv.indexOf('--baseline');
const baseline = baselineAt > 0 ? require(path.resolve(process.argv[baselineAt + 1], 'animation')) : null;
const { shared, pan, screenRecording, corpusAnimations, exact } = require('./animations');
const { flatten, blur, psnr } = require('./common');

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


async function measure(a, runs) {
  const o = { width: a.width, height: a.height, loop: a.loop };
  const ours = encodeSync(a.frames, o);
  const tOurs = best(() => encodeSync(a.frames, o), runs);
  const before = baseline ? baseline.encodeSync(a.frames, o) : null;
  const tBefore = baseline ? best(() => baseline.encodeSync(a.frames, o), runs) : 0;
  const plain = encodeSync(a.frames, { ...o, optimize: false });
  const plainFile = path.join(tmp, `${a.name}.plain.gif`);
  const gsFile = path.join(tmp, `${a.name}.O3.gif`);
  fs.writeFileSync(plainFile, plain);
  const tGifsicle = best(() => execFileSync('gifsicle', ['--no-warnings', '-O3', plainFile, '-o', gsFile]), runs);
  const gifsicleBytes = fs.readFileSync(gsFile);
  // The anchor: gifsicle -O3 of the original file (of the plain output for the made ones).
  const anchorFile = path.join(tmp, `${a.name}.orig.O3.gif`);
  execFileSync('gifsicle', ['--no-warnings', '-O3', a.file ?? plainFile, '-o', anchorFile]);
  const anchor = fs.statSync(anchorFile).size;
  // sharp takes at most 65535 ms a frame.
  const delays = a.frames.map((f) => Math.min(65535, Math.round((f.delay ?? 100) / 10) * 10));
  const sharpEncode = () => sharp(plain, { animated: true }).gif({ delay: delays, loop: a.loop }).toBuffer();
  const sharpBytes = await sharpEncode();
  const tSharp = await bestAsync(sharpEncode, runs);
  return {
    name: a.name, frames: a.frames.length, size: `${a.width}x${a.height}`, original: a.original,
    ours: ours.length, before: before ? before.length : 0, anchor, gifsicle: gifsicleBytes.length, sharp: sharpBytes.length,
    exactOurs: exact(ours, a.frames), exactGifsicle: exact(gifsicleBytes, a.frames), exactSharp: exact(sharpBytes, a.frames),
    tOurs, tBefore, tGifsicle, tSharp,
  };
}

async function main() {
  const made = [
    { name: 'astronaut pan', ...(await pan('astronaut.png', 320, 240, 60, 0, 100, 3, 1, 40)) },
    { name: 'screen recording', ...screenRecording() },
  ];
  const corpus = corpusAnimations();
  if (process.argv.includes('--quality-only')) {
    await lossySection(made[0], corpus);
    await ditherSection(made[0]);
    return;
  }
  const rows = [];
  for (const a of corpus) rows.push(await measure(a, 5));
  for (const a of made) rows.push(await measure(a, 3));

  const pad = (s, n) => String(s).padEnd(n);
  const num = (s, n) => String(s).padStart(n);
  // O3 orig: gifsicle -O3 of the original; O3 plain: of gifsicle's own plain full-frame output.
  console.log(`${pad('animation', 44)}${num('frames', 7)} ${pad('size', 8)}${num('original', 9)}${baseline ? num('before', 9) : ''}${num('ours', 9)}${num('O3 orig', 9)}${num('/O3', 7)}${num('O3 plain', 9)}${num('sharp', 9)}  exact o/g/s  ms ours/${baseline ? 'before/' : ''}gifsicle/sharp`);
  for (const r of rows) {
    const yn = (b) => (b ? 'y' : 'n');
    const ms = [r.tOurs, ...(baseline ? [r.tBefore] : []), r.tGifsicle, r.tSharp].map((t) => t.toFixed(2)).join('/');
    console.log(`${pad(r.name.slice(0, 43), 44)}${num(r.frames, 7)} ${pad(r.size, 8)}${num(r.original ?? '-', 9)}${baseline ? num(r.before, 9) : ''}${num(r.ours, 9)}${num(r.anchor, 9)}${num((r.ours / r.anchor).toFixed(3), 7)}${num(r.gifsicle, 9)}${num(r.sharp, 9)}  ${yn(r.exactOurs)}/${yn(r.exactGifsicle)}/${yn(r.exactSharp)}        ${ms}`);
  }
  const sum = (list, k) => list.reduce((s, r) => s + r[k], 0);
  const corpusRows = rows.filter((r) => r.original !== undefined);
  const geo = Math.exp(rows.reduce((s, r) => s + Math.log(r.ours / r.sharp), 0) / rows.length);
  console.log('');
  console.log(`corpus (${corpusRows.length} animations): ours ${sum(corpusRows, 'ours')} bytes, originals ${sum(corpusRows, 'original')} (${(sum(corpusRows, 'ours') / sum(corpusRows, 'original')).toFixed(3)}x)`);
  const above = rows.filter((r) => r.ours > r.anchor * 1.01);
  console.log(`all (${rows.length}): ours ${sum(rows, 'ours')} bytes, gifsicle -O3 of the originals (of the plain output for the made ones) ${sum(rows, 'anchor')} ` +
    `(${(sum(rows, 'ours') / sum(rows, 'anchor')).toFixed(3)}x); corpus alone ${(sum(corpusRows, 'ours') / sum(corpusRows, 'anchor')).toFixed(3)}x; ` +
    `more than 1% above it: ${above.length ? above.map((r) => `${r.name} (${(r.ours / r.anchor).toFixed(3)}x)`).join(', ') : 'none'}`);
  if (baseline) {
    console.log(`before (--baseline): ${sum(rows, 'before')} bytes (ours ${(sum(rows, 'ours') / sum(rows, 'before')).toFixed(3)}x), encodeSync ${sum(rows, 'tBefore').toFixed(1)} ms against ours ${sum(rows, 'tOurs').toFixed(1)} ms (${(sum(rows, 'tOurs') / sum(rows, 'tBefore')).toFixed(3)}x the time)`);
  }
  console.log(`all (${rows.length}): ours ${sum(rows, 'ours')} bytes, gifsicle -O3 of the plain output ${sum(rows, 'gifsicle')} (${(sum(rows, 'ours') / sum(rows, 'gifsicle')).toFixed(3)}x), sharp ${sum(rows, 'sharp')}`);
  console.log(`bytes against sharp, geometric mean: ${geo.toFixed(3)}x; exact: ours ${rows.filter((r) => r.exactOurs).length}/${rows.length}, gifsicle ${rows.filter((r) => r.exactGifsicle).length}/${rows.length}, sharp ${rows.filter((r) => r.exactSharp).length}/${rows.length}`);
  console.log(`time, all animations: encodeSync ${sum(rows, 'tOurs').toFixed(1)} ms, gifsicle -O3 ${sum(rows, 'tGifsicle').toFixed(1)} ms (${(sum(rows, 'tGifsicle') / sum(rows, 'tOurs')).toFixed(1)}x), sharp ${sum(rows, 'tSharp').toFixed(1)} ms (${(sum(rows, 'tSharp') / sum(rows, 'tOurs')).toFixed(1)}x)`);
  for (const r of rows.filter((x) => x.original === undefined)) {
    console.log(`  ${r.name}: gifsicle ${(r.tGifsicle / r.tOurs).toFixed(1)}x, sharp ${(r.tSharp / r.tOurs).toFixed(1)}x the time of encodeSync`);
  }

  await lossySection(made[0], corpus);
  await ditherSection(made[0]);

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

// PSNR over every frame of an animation against its source frames (RGB over black).
function framesPsnr(file, frames, blurred = false) {
  const got = decodeSync(file).frames;
  let s = 0, n = 0;
  for (let k = 0; k < frames.length; k++) {
    const w = decodeSync(file).width, h = got[0].data.length / 4 / w;
    let a = flatten(frames[k].data), b = flatten(got[Math.min(k, got.length - 1)].data);
    if (blurred) {
      a = blur(a, w, h);
      b = blur(b, w, h);
    }
    for (let i = 0; i < a.length; i++) s += (a[i] - b[i]) ** 2;
    n += a.length;
  }
  return 10 * Math.log10((255 * 255) / (s / n));
}

// lossy against gifsicle -O3 --lossy=80 of the plain full-frame file, on the photo-like
// animations: the astronaut pan and any corpus animation of more than 64 colours.
async function lossySection(astronaut, corpus) {
  const colours = (a) => {
    const seen = new Set();
    for (const f of a.frames) for (let i = 0; i < f.data.length && seen.size <= 64; i += 4) seen.add(f.data.readUInt32LE(i));
    return seen.size;
  };
  const photos = [astronaut, ...corpus.filter((a) => colours(a) > 64)];
  console.log('');
  console.log('lossy: bytes, PSNR against the source frames (dB), ms; gifsicle -O3 --lossy=80 of the plain file beside');
  for (const a of photos) {
    const o = { width: a.width, height: a.height, loop: a.loop };
    const plainFile = path.join(tmp, `${a.name}.lossy-plain.gif`);
    const gsFile = path.join(tmp, `${a.name}.lossy80.gif`);
    fs.writeFileSync(plainFile, encodeSync(a.frames, { ...o, optimize: false }));
    const tG = best(() => execFileSync('gifsicle', ['--no-warnings', '-O3', '--lossy=80', plainFile, '-o', gsFile]), 3);
    const g = fs.readFileSync(gsFile);
    const gPsnr = framesPsnr(g, a.frames);
    console.log(`  ${a.name}: gifsicle ${g.length} bytes, ${gPsnr.toFixed(2)} dB, ${tG.toFixed(1)} ms`);
    let winner = null;
    for (const lossy of [0, 10, 20, 30, 40, 60, 70, 75, 80, 90, 100]) {
      const file = encodeSync(a.frames, { ...o, lossy });
      const t = best(() => encodeSync(a.frames, { ...o, lossy }), 3);
      const p = framesPsnr(file, a.frames);
      const wins = file.length < g.length && p >= gPsnr;
      if (wins && !winner) winner = { lossy, bytes: file.length, p, t };
      console.log(`    lossy ${String(lossy).padStart(3)}: ${file.length} bytes (${(file.length / g.length).toFixed(3)}x), ${p.toFixed(2)} dB, ${t.toFixed(1)} ms${wins ? '  fewer bytes at no lower PSNR' : ''}`);
    }
    console.log(winner
      ? `    first level that beats it: ${winner.lossy}, ${(tG / winner.t).toFixed(1)}x as fast`
      : '    no level gives both fewer bytes and at least its PSNR');
  }
}

// dither: 1 on a gradient animation and the astronaut pan against sharp's default .gif() of
// each frame (sharp 0.33 takes no raw animation): bytes, PSNR after a 4 x 4 box blur; and
// whether still pixels keep their index from frame to frame.
async function ditherSection(astronaut) {
  const W = 320, H = 240;
  const grad = { name: 'gradient', width: W, height: H, loop: 0, frames: [] };
  for (let k = 0; k < 60; k++) {
    const data = Buffer.alloc(W * H * 4);
    for (let y = 0; y < H; y++) {
      for (let x = 0; x < W; x++) {
        const i = (y * W + x) * 4;
        data[i] = (x * 255) / (W - 1);
        data[i + 1] = (y * 255) / (H - 1);
        data[i + 2] = (128 + 100 * Math.sin((x + 2 * k) / 40)) | 0;
        data[i + 3] = 255;
      }
    }
    grad.frames.push({ data, delay: 50 });
  }
  console.log('');
  console.log('dither: bytes and PSNR after a 4 x 4 box blur (dB) against sharp\'s default .gif() of each frame');
  for (const a of [grad, astronaut]) {
    let sharpBytes = 0, s = 0, n = 0;
    for (const f of a.frames) {
      const gif = await sharp(f.data, { raw: { width: a.width, height: a.height, channels: 4 } }).gif().toBuffer();
      sharpBytes += gif.length;
      const back = decodeSync(gif).frames[0].data;
      const x = blur(flatten(f.data), a.width, a.height), y = blur(flatten(back), a.width, a.height);
      for (let i = 0; i < x.length; i++) s += (x[i] - y[i]) ** 2;
      n += x.length;
    }
    const sharpPsnr = 10 * Math.log10((255 * 255) / (s / n));
    const o = { width: a.width, height: a.height, loop: a.loop };
    const line = [`  ${a.name}: sharp ${sharpBytes} bytes, ${sharpPsnr.toFixed(2)} dB`];
    for (const dither of [0, 1]) {
      const file = encodeSync(a.frames, { ...o, dither });
      line.push(`dither ${dither}: ${file.length} bytes (${(file.length / sharpBytes).toFixed(2)}x), ${framesPsnr(file, a.frames, true).toFixed(2)} dB`);
    }
    console.log(line.join('; '));
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
