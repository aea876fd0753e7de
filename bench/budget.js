'use strict';
// Byte budgets against sharp, in one run, on the same frames: photo pans across two of
// ../shared/images and every corpus animation of more than 64 colours. Both sides start from
// one plain full-frame GIF of the animation (sharp reads it with { animated: true }; ours reads
// its frames with decodeSync), and PSNR is measured against those frames (RGB, over every
// pixel of every frame as shown).
// - interframeError 8 against sharp's interFrameMaxError 8: bytes and PSNR;
// - maxBytes at 0.5 and 0.3 of our plain output: met or not, PSNR, and the time against one plain
//   encode (medians of 3 runs alternating with a plain encodeSync); against the best PSNR of sharp's settings (colours, interFrameMaxError, effort)
//   that meets the same budget.
// Usage: npm --prefix bench install --ignore-scripts; node bench/budget.js
const { performance } = require('node:perf_hooks');
const sharp = require('sharp');
const { encode, encodeSync, decodeSync } = require('../animation');
const { pan, corpusAnimations } = require('./animations');

// Distinct opaque colours over every frame, counted up to `limit`.
function colours(a, limit) {
  const seen = new Set();
  for (const f of a.frames) {
    const d = f.data;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i + 3] < 128) continue;
      seen.add(d[i] | (d[i + 1] << 8) | (d[i + 2] << 16));
      if (seen.size > limit) return seen.size;
    }
  }
  return seen.size;
}

// PSNR (dB) of a file's frames as shown, over the time each source frame is on screen.
function psnr(file, a) {
  const got = decodeSync(file).frames;
  let err = 0;
  let n = 0;
  let d = 0;
  let end = got[0].delay;
  let t = 0;
  for (const f of a.frames) {
    while (t >= end && d + 1 < got.length) end += got[++d].delay;
    const x = f.data;
    const y = got[d].data;
    for (let i = 0; i < x.length; i += 4) {
      for (let c = 0; c < 3; c++) {
        const e = (x[i + 3] < 128 ? 0 : x[i + c]) - (y[i + 3] < 128 ? 0 : y[i + c]);
        err += e * e;
      }
      n += 3;
    }
    t += f.delay;
  }
  return err === 0 ? Infinity : 10 * Math.log10((255 * 255 * n) / err);
}

const ms = (fn) => {
  const t0 = performance.now();
  const out = fn();
  return [out, performance.now() - t0];
};

async function animations() {
  const list = [
    { name: 'astronaut pan', ...(await pan('astronaut.png', 320, 240, 60, 40, 40, 3, 1, 80)) },
    { name: 'rocket pan', ...(await pan('rocket.png', 320, 240, 48, 0, 0, 4, 2, 80)) },
  ];
  for (const a of corpusAnimations()) if (a.frames.length > 1 && colours(a, 64) > 64) list.push(a);
  // The same frames for both: those of one plain full-frame GIF.
  return list.map((a) => {
    const plain = encodeSync(a.frames, { width: a.width, height: a.height, loop: a.loop, optimize: false });
    const frames = decodeSync(plain).frames.map((f) => ({ data: f.data, delay: f.delay }));
    return { ...a, plain, frames };
  });
}

function sharpGif(a, options) {
  const delay = a.frames.map((f) => Math.min(65535, f.delay));
  return sharp(a.plain, { animated: true }).gif({ delay, loop: a.loop, ...options }).toBuffer();
}

async function main() {
  const list = await animations();
  const base = (a) => ({ width: a.width, height: a.height, loop: a.loop });

  console.log('interframeError 8 against sharp interFrameMaxError 8 (same frames)');
  console.log(`${'animation'.padEnd(40)}${'frames'.padStart(7)}  ${'ours bytes'.padStart(11)}${'sharp bytes'.padStart(12)}  ${'ours dB'.padStart(8)}${'sharp dB'.padStart(9)}`);
  let ours = 0;
  let theirs = 0;
  for (const a of list) {
    const mine = encodeSync(a.frames, { ...base(a), interframeError: 8 });
    const sh = await sharpGif(a, { interFrameMaxError: 8 });
    ours += mine.length;
    theirs += sh.length;
    console.log(`${a.name.slice(0, 39).padEnd(40)}${String(a.frames.length).padStart(7)}  ${String(mine.length).padStart(11)}${String(sh.length).padStart(12)}  ${psnr(mine, a).toFixed(2).padStart(8)}${psnr(sh, a).toFixed(2).padStart(9)}`);
  }
  console.log(`total: ours ${ours} bytes, sharp ${theirs} (ours ${(ours / theirs).toFixed(3)}x)\n`);

  console.log('maxBytes at 0.5 and 0.3 of the plain output, against the best of sharp\'s settings within the same budget');
  console.log(`${'animation'.padEnd(32)}${'share'.padStart(6)}${'budget'.padStart(10)}  ${'ours'.padStart(9)}${'dB'.padStart(7)}${'tries'.padStart(6)}${'time'.padStart(7)}  ${'async'.padStart(6)}  sharp best (dB, bytes, settings)`);
  const grid = [];
  for (const colors of [256, 128, 64, 32, 16]) {
    for (const interFrameMaxError of [0, 4, 8, 16, 32]) for (const effort of [1, 7, 10]) grid.push({ colours: colors, interFrameMaxError, effort });
  }
  // Times are medians of runs alternating with a plain encode (other work on the machine moves
  // absolute times; the ratio is what counts).
  const median = (xs) => xs.slice().sort((x, y) => x - y)[Math.floor(xs.length / 2)];
  const RUNS = 3;
  for (const a of list) {
    const plain = encodeSync(a.frames, base(a));
    const sharpFiles = [];
    for (const s of grid) sharpFiles.push({ s, file: await sharpGif(a, s) });
    for (const share of [0.5, 0.3]) {
      const maxBytes = Math.round(plain.length * share);
      let chosen;
      let line;
      try {
        const o = { ...base(a), maxBytes, onSettings: (s) => { chosen = s; } };
        const plainTimes = [];
        const syncTimes = [];
        const asyncTimes = [];
        let gif;
        for (let r = 0; r < RUNS; r++) {
          plainTimes.push(ms(() => encodeSync(a.frames, base(a)))[1]);
          const [out, t] = ms(() => encodeSync(a.frames, o));
          gif = out;
          syncTimes.push(t);
          const t0 = performance.now();
          await encode(a.frames, { ...base(a), maxBytes });
          asyncTimes.push(performance.now() - t0);
        }
        const tPlain = median(plainTimes);
        line = `${String(gif.length).padStart(9)}${psnr(gif, a).toFixed(2).padStart(7)}${String(chosen.tries).padStart(6)}${(median(syncTimes) / tPlain).toFixed(2).padStart(6)}x  ${(median(asyncTimes) / tPlain).toFixed(2).padStart(5)}x`;
      } catch (e) {
        line = `  not met: ${e.message}`;
      }
      const fits = sharpFiles.filter((x) => x.file.length <= maxBytes).map((x) => ({ ...x, db: psnr(x.file, a) }));
      fits.sort((x, y) => y.db - x.db);
      const best = fits[0];
      const theirs = best ? `${best.db.toFixed(2)} dB, ${best.file.length}, ${JSON.stringify(best.s)}` : 'none fits';
      console.log(`${a.name.slice(0, 31).padEnd(32)}${share.toFixed(1).padStart(6)}${String(maxBytes).padStart(10)}  ${line}  ${theirs}`);
    }
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
