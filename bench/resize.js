'use strict';
// Thumbnails of animations: transformSync(gif, { resize: { width: 128 } }) against sharp
// (sharp(gif, { animated: true }).resize(128).gif()) and gifsicle --resize-width 128, on the
// same files, in one run:
// - the animations of ../shared/corpus with at least 8 frames and at least 200 pixels wide, the
//   astronaut pan and the screen recording of bench/animations.js, and a 380-frame 472 x 298
//   pan (the size of a typical chat upload);
// - quality: PSNR of every frame shown (each source frame against the output frame on screen
//   at its start time) against a reference made by resizing each composited source frame with
//   the same kernel (Lanczos 3) in double precision (test/resize-reference.js), both over mid
//   grey;
// - bytes, and whether every delay and the loop count came through;
// - time: the fastest of `runs` (default 3), gifsicle's including its process start; ours as
//   transformSync (this thread) and transform (its parts on the pool; the same bytes);
// - resident memory of a child running transformSync on a 1,000-frame animation, against one
//   decoding it whole.
// Usage: npm --prefix bench install --ignore-scripts; apt-get install gifsicle;
//        node bench/resize.js [runs]
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { performance } = require('node:perf_hooks');
const sharp = require('sharp');
const { transform, transformSync, decodeSync, encodeSync } = require('../animation');
const { pan, screenRecording } = require('./animations');
const { resizeFloat } = require('../test/resize-reference');

const WIDTH = 128;
const runs = Number(process.argv[2] || 3);
const shared = path.join(__dirname, '..', '..', 'shared');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'gifsmith-bench-resize-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));

const now = () => performance.now();
async function best(fn) {
  let t = Infinity;
  let out;
  for (let i = 0; i < runs; i++) {
    const t0 = now();
    out = await fn();
    t = Math.min(t, now() - t0);
  }
  return { t, out };
}

function corpusAnimations() {
  const manifestFile = path.join(shared, 'corpus', 'manifest.json');
  if (!fs.existsSync(manifestFile)) return [];
  const out = [];
  for (const r of JSON.parse(fs.readFileSync(manifestFile, 'utf8')).files) {
    if (!r.valid || !r.features.includes('animated')) continue;
    const gif = fs.readFileSync(path.join(shared, 'corpus', r.file));
    const a = decodeSync(gif);
    if (a.frames.length >= 8 && a.width >= 200) out.push({ name: r.id, gif });
  }
  return out;
}

// Each source frame over mid grey, premultiplied reference resized to w x h.
const GREY = 128;
function referenceFrames(source, w, h) {
  return source.frames.map((f) => {
    const p = resizeFloat(f.data, source.width, source.height, w, h, 'lanczos3');
    const out = new Float64Array(w * h * 3);
    for (let i = 0; i < w * h; i++) {
      const a = Math.min(1, Math.max(0, p[i * 4 + 3] / 255));
      for (let c = 0; c < 3; c++) out[i * 3 + c] = Math.min(255, Math.max(0, p[i * 4 + c] + (1 - a) * GREY));
    }
    return out;
  });
}

// PSNR over every source frame: the output frame on screen when the source frame starts.
function psnr(file, source, refs, w, h) {
  const out = decodeSync(file);
  if (out.width !== w || out.height !== h) throw new Error(`output is ${out.width} x ${out.height}, reference ${w} x ${h}`);
  const ends = [];
  let t = 0;
  for (const f of out.frames) ends.push((t += f.delay));
  let se = 0, n = 0, k = 0, start = 0;
  source.frames.forEach((f, i) => {
    while (k < out.frames.length - 1 && ends[k] <= start) k++;
    const d = out.frames[k].data;
    const r = refs[i];
    for (let p = 0; p < w * h; p++) {
      const opaque = d[p * 4 + 3] >= 128;
      for (let c = 0; c < 3; c++) {
        const v = opaque ? d[p * 4 + c] : GREY;
        se += (v - r[p * 3 + c]) ** 2;
      }
    }
    n += w * h * 3;
    start += f.delay;
  });
  return 10 * Math.log10((255 * 255) / (se / n));
}

// Every delay (as the sum of the source's over each output frame's time) and the loop kept.
function timingKept(file, source) {
  const out = decodeSync(file);
  const total = (fs) => fs.reduce((s, f) => s + f.delay, 0);
  return out.loop === source.loop && total(out.frames) === total(source.frames);
}

async function measure({ name, gif }) {
  const file = path.join(tmp, 'in.gif');
  fs.writeFileSync(file, gif);
  const source = decodeSync(gif);
  const ours = await best(() => transformSync(gif, { resize: { width: WIDTH } }));
  const pool = await best(() => transform(gif, { resize: { width: WIDTH } }));
  if (!pool.out.equals(ours.out)) throw new Error(`${name}: transform and transformSync differ`);
  const sh = await best(() => sharp(gif, { animated: true, limitInputPixels: false }).resize(WIDTH).gif().toBuffer());
  const gsFile = path.join(tmp, 'gs.gif');
  const gs = await best(() => {
    execFileSync('gifsicle', ['--no-warnings', '--resize-width', String(WIDTH), file, '-o', gsFile]);
    return fs.readFileSync(gsFile);
  });
  const row = { name, frames: source.frames.length, size: `${source.width}x${source.height}`, original: gif.length, pool: pool.t };
  const refsBySize = new Map();
  for (const [key, r] of [['ours', ours], ['sharp', sh], ['gifsicle', gs]]) {
    const d = decodeSync(r.out);
    const sizeKey = `${d.width}x${d.height}`;
    if (!refsBySize.has(sizeKey)) refsBySize.set(sizeKey, referenceFrames(source, d.width, d.height));
    row[key] = { bytes: r.out.length, ms: r.t, psnr: psnr(r.out, source, refsBySize.get(sizeKey), d.width, d.height), timing: timingKept(r.out, source), size: sizeKey };
  }
  return row;
}

// Peak resident memory of a child that runs `op` ('transform' or 'decode') on a 1,000-frame
// 256 x 256 animation (written once, by another child, one frame at a time).
function childPeak(op) {
  const lib = JSON.stringify(path.join(__dirname, '..', 'animation'));
  const file = path.join(tmp, 'long.gif');
  if (!fs.existsSync(file)) {
    const make = `
const a = require(${lib});
const W = 256, H = 256, N = 1000;
const enc = new a.AnimationEncoder({ width: W, height: H });
const frame = Buffer.alloc(W * H * 4);
for (let i = 0; i < W * H; i++) frame.set([(i % W) & 0xf0, (i / W) & 0xf0, 90, 255], i * 4);
const fd = require('fs').openSync(${JSON.stringify(file)}, 'w');
for (let k = 0; k < N; k++) {
  for (let y = 0; y < 16; y++) for (let x = 0; x < 16; x++) frame.set([k & 255, 255 - (k & 255), 0, 255], (((k * 3 + y) % H) * W + (k * 7 + x) % W) * 4);
  enc.add({ data: frame, delay: 20 });
  require('fs').writeSync(fd, enc.takeBytes());
}
require('fs').writeSync(fd, enc.finish());
`;
    const r = spawnSync(process.execPath, ['-e', make], { encoding: 'utf8' });
    if (r.status !== 0) throw new Error(r.stderr);
  }
  const code = `
const a = require(${lib});
const fs = require('fs');
const file = fs.readFileSync(${JSON.stringify(file)});
// The peak of this process's own memory (the rusage peak starts from the parent's at the fork).
const peak = () => Number(/VmHWM:\\s*(\\d+)/.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
const before = peak();
if (${JSON.stringify(op)} === 'transform') a.transformSync(file, { resize: { width: 128 } });
else a.decodeSync(file);
process.stdout.write(String(Math.round((peak() - before) / 1024)));
`;
  const r = spawnSync(process.execPath, ['-e', code], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr);
  return Number(r.stdout);
}

async function main() {
  const astronaut = await pan('astronaut.png', 320, 240, 60, 0, 100, 3, 1, 40);
  const upload = await pan('hubble_deep_field.png', 472, 298, 380, 0, 0, 0.6, 0.3, 40);
  const screen = screenRecording();
  const made = [
    { name: 'astronaut pan', a: astronaut },
    { name: '472x298 pan, 380 frames', a: upload },
    { name: 'screen recording', a: screen },
  ].map(({ name, a }) => ({ name, gif: encodeSync(a.frames, { width: a.width, height: a.height, loop: a.loop }) }));
  const files = [...corpusAnimations(), ...made];
  const rows = [];
  for (const f of files) rows.push(await measure(f));

  const pad = (s, n) => String(s).padEnd(n);
  const num = (s, n) => String(s).padStart(n);
  console.log(`${pad('animation', 30)}${num('frames', 7)} ${pad('size', 8)} | ${['ours', 'sharp', 'gifsicle'].map((k) => pad(k + ': dB  bytes  ms  timing', 34)).join('| ')}`);
  for (const r of rows) {
    const cell = (c) => pad(`${c.psnr.toFixed(2)} ${num(c.bytes, 8)} ${num(c.ms.toFixed(1), 7)} ${c.timing ? 'kept' : 'LOST'} ${c.size}`, 34);
    console.log(`${pad(r.name.slice(0, 29), 30)}${num(r.frames, 7)} ${pad(r.size, 8)} | ${cell(r.ours)}| ${cell(r.sharp)}| ${cell(r.gifsicle)}`);
  }
  const sum = (k, f) => rows.reduce((s, r) => s + r[k][f], 0);
  const mean = (k) => sum(k, 'psnr') / rows.length;
  console.log('');
  console.log(`quality, mean PSNR: ours ${mean('ours').toFixed(2)} dB, sharp ${mean('sharp').toFixed(2)} dB, gifsicle ${mean('gifsicle').toFixed(2)} dB ` +
    `(ours - gifsicle ${(mean('ours') - mean('gifsicle')).toFixed(2)} dB); at least sharp's on ${rows.filter((r) => r.ours.psnr >= r.sharp.psnr).length}/${rows.length} files`);
  console.log(`bytes, total: ours ${sum('ours', 'bytes')}, sharp ${sum('sharp', 'bytes')} (ours ${(sum('ours', 'bytes') / sum('sharp', 'bytes')).toFixed(3)}x), gifsicle ${sum('gifsicle', 'bytes')}`);
  const poolTotal = rows.reduce((s, r) => s + r.pool, 0);
  console.log(`time, total: transform (the addon's threads, ${os.availableParallelism ? os.availableParallelism() : os.cpus().length} processors) ${poolTotal.toFixed(1)} ms: sharp ${(sum('sharp', 'ms') / poolTotal).toFixed(1)}x, gifsicle ${(sum('gifsicle', 'ms') / poolTotal).toFixed(2)}x that`);
  console.log(`time, total: ours ${sum('ours', 'ms').toFixed(1)} ms, sharp ${sum('sharp', 'ms').toFixed(1)} ms (${(sum('sharp', 'ms') / sum('ours', 'ms')).toFixed(1)}x ours), ` +
    `gifsicle ${sum('gifsicle', 'ms').toFixed(1)} ms (${(sum('gifsicle', 'ms') / sum('ours', 'ms')).toFixed(2)}x ours)`);
  console.log(`timing and loop kept: ours ${rows.filter((r) => r.ours.timing).length}/${rows.length}, sharp ${rows.filter((r) => r.sharp.timing).length}/${rows.length}, gifsicle ${rows.filter((r) => r.gifsicle.timing).length}/${rows.length}`);
  console.log(`peak resident memory over a 1,000-frame 256 x 256 animation: transformSync to 128 wide +${childPeak('transform')} MiB, decodeSync of it +${childPeak('decode')} MiB`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
