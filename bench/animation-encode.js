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
const { shared, pan, screenRecording, corpusAnimations, exact } = require('./animations');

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
