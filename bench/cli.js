'use strict';
// The command line against its peers, each run as a child process the way a user runs it:
//
//   node bench/cli.js frames [runs]   gifsmith frames vs sharp's frame extraction (every page
//                                     decoded at once, each written as PNG, several at a time)
//                                     and ffmpeg, on the corpus animations and on a 380-frame
//                                     472 x 298 pan: wall time and PNG bytes
//   node bench/cli.js encode [runs]   gifsmith encode of 200 PNG frames of 1280 x 720 vs the
//                                     8-line script below (sharp reads the PNGs, encode
//                                     writes): wall time and peak resident memory
//
// Median of `runs` (3) runs; ratios are gifsmith's figure over the peer's.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { encodeSync, encodePngSync } = require('../animation');
const { photoLike } = require('./photo');
const { corpusAnimations } = require('./animations');

const bin = path.join(__dirname, '..', 'bin', 'gifsmith.js');
const ffmpeg = fs.existsSync('/usr/bin/ffmpeg') ? '/usr/bin/ffmpeg' : null;
const timeTool = fs.existsSync('/usr/bin/time') ? '/usr/bin/time' : null;
const runs = Number(process.argv[3] ?? 3);
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'gifsmith-bench-cli-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));

// Runs a command; { ms, peakMiB } (peak resident memory when /usr/bin/time is there).
function timed(cmd, args) {
  const t0 = process.hrtime.bigint();
  const r = timeTool
    ? spawnSync(timeTool, ['-f', '%M', cmd, ...args], { encoding: 'utf8' })
    : spawnSync(cmd, args, { encoding: 'utf8' });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.stderr}`);
  const peak = timeTool ? Number(r.stderr.trim().split('\n').pop()) / 1024 : NaN;
  return { ms, peakMiB: peak };
}
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const folderBytes = (dir) => fs.readdirSync(dir).filter((f) => f.endsWith('.png')).reduce((n, f) => n + fs.statSync(path.join(dir, f)).size, 0);
const fresh = (name) => {
  const dir = path.join(tmp, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  return dir;
};

// sharp's frame extraction as its documentation shows it: every page at once, raw, then each
// frame written as PNG, as many at a time as sharp has threads.
const sharpFrames = `
const sharp = require(${JSON.stringify(require.resolve('sharp'))});
const [file, out] = process.argv.slice(2);
(async () => {
  const { data, info } = await sharp(file, { animated: true }).ensureAlpha().raw().toBuffer({ resolveWithObject: true });
  const h = info.pageHeight, bytes = info.width * h * 4, n = info.height / h;
  await Promise.all(Array.from({ length: n }, (_, i) => sharp(data.subarray(i * bytes, (i + 1) * bytes), { raw: { width: info.width, height: h, channels: 4 } }).png().toFile(out + '/f-' + String(i + 1).padStart(4, '0') + '.png')));
})();`;

function framesBench() {
  const sharpScript = path.join(tmp, 'sharp-frames.js');
  fs.writeFileSync(sharpScript, sharpFrames);
  const inputs = [];
  for (const a of corpusAnimations()) {
    const file = path.join(tmp, `${a.name}.gif`);
    fs.writeFileSync(file, fs.readFileSync(path.join(__dirname, '..', '..', 'shared', 'corpus', 'gifs', `${a.name}.gif`)));
    inputs.push({ name: a.name, file, frames: a.frames.length, corpus: true });
  }
  // The shape of the file in the issue: 380 frames of 472 x 298, a slow pan over a photo.
  const W = 472, H = 298, N = 380;
  const wide = photoLike(W + N, H);
  const frames = [];
  for (let k = 0; k < N; k++) {
    const data = Buffer.alloc(W * H * 4);
    for (let y = 0; y < H; y++) data.set(wide.subarray((y * (W + N) + k) * 4, (y * (W + N) + k + W) * 4), y * W * 4);
    frames.push({ data, delay: 40 });
  }
  const pan = path.join(tmp, 'pan-472x298x380.gif');
  fs.writeFileSync(pan, encodeSync(frames, { width: W, height: H, effort: 1 }));
  inputs.push({ name: 'pan-472x298x380', file: pan, frames: N });

  const tools = {
    gifsmith: (file, out) => [process.execPath, [bin, 'frames', file, '-o', out]],
    sharp: (file, out) => [process.execPath, [sharpScript, file, out]],
    ...(ffmpeg ? { ffmpeg: (file, out) => [ffmpeg, ['-v', 'error', '-i', file, '-fps_mode', 'passthrough', `${out}/f-%04d.png`]] } : {}),
  };
  const total = Object.fromEntries(Object.keys(tools).map((t) => [t, { ms: 0, bytes: 0 }]));
  const rows = [];
  for (const input of inputs) {
    const row = { name: input.name, frames: input.frames };
    for (const [tool, make] of Object.entries(tools)) {
      const times = [];
      let bytes = 0;
      for (let r = 0; r < runs; r++) {
        const out = fresh(`${tool}-out`);
        times.push(timed(...make(input.file, out)).ms);
        bytes = folderBytes(out);
      }
      row[tool] = { ms: median(times), bytes };
      const key = input.corpus ? 'corpus' : input.name;
      total[tool][key] ??= { ms: 0, bytes: 0 };
      total[tool][key].ms += row[tool].ms;
      total[tool][key].bytes += bytes;
    }
    rows.push(row);
  }
  console.log(`gifsmith frames vs sharp${ffmpeg ? ' and ffmpeg' : ''}, median of ${runs} runs, each a child process`);
  for (const key of ['corpus', 'pan-472x298x380']) {
    const label = key === 'corpus' ? `corpus (${inputs.filter((i) => i.corpus).length} animations, summed)` : key;
    const g = total.gifsmith[key];
    const parts = Object.keys(tools).map((t) => `${t} ${total[t][key].ms.toFixed(0)} ms ${(total[t][key].bytes / 1e6).toFixed(2)} MB`);
    const ratios = Object.keys(tools).filter((t) => t !== 'gifsmith').map((t) => `time x${(g.ms / total[t][key].ms).toFixed(2)} bytes x${(g.bytes / total[t][key].bytes).toFixed(2)} of ${t}`);
    console.log(`${label}: ${parts.join(', ')}; gifsmith: ${ratios.join('; ')}`);
  }
}

// The script a user writes today: read every PNG, then encode.
const encodeScript = `
const fs = require('fs'), path = require('path');
const sharp = require(${JSON.stringify(require.resolve('sharp'))});
const { encode } = require(${JSON.stringify(path.join(__dirname, '..', 'animation.js'))});
const [dir, out] = process.argv.slice(2);
(async () => {
  const files = fs.readdirSync(dir).filter((f) => f.endsWith('.png')).sort((a, b) => a.localeCompare(b, undefined, { numeric: true }));
  const frames = await Promise.all(files.map(async (f) => ({ data: (await sharp(path.join(dir, f)).ensureAlpha().raw().toBuffer({ resolveWithObject: true })), delay: 40 })));
  fs.writeFileSync(out, await encode(frames.map((f) => ({ data: f.data.data, delay: f.delay })), { width: frames[0].data.info.width, height: frames[0].data.info.height }));
})();`;

function encodeBench() {
  const W = 1280, H = 720, N = 200;
  const dir = fresh('encode-frames');
  const wide = photoLike(W + 2 * N, H);
  const data = Buffer.alloc(W * H * 4);
  for (let k = 0; k < N; k++) {
    for (let y = 0; y < H; y++) data.set(wide.subarray((y * (W + 2 * N) + 2 * k) * 4, (y * (W + 2 * N) + 2 * k + W) * 4), y * W * 4);
    fs.writeFileSync(path.join(dir, `frame${k + 1}.png`), encodePngSync(data, { width: W, height: H, effort: 1 }));
  }
  const script = path.join(tmp, 'encode-script.js');
  fs.writeFileSync(script, encodeScript);
  const tools = {
    'gifsmith encode': (out) => [process.execPath, [bin, 'encode', '-o', out, '--delay', '40', dir]],
    'sharp + encode script': (out) => [process.execPath, [script, dir, out]],
  };
  const result = {};
  for (const [tool, make] of Object.entries(tools)) {
    const ms = [], peak = [];
    let bytes = 0;
    for (let r = 0; r < runs; r++) {
      const out = path.join(tmp, 'out.gif');
      const t = timed(...make(out));
      ms.push(t.ms);
      peak.push(t.peakMiB);
      bytes = fs.statSync(out).size;
    }
    result[tool] = { ms: median(ms), peak: median(peak), bytes };
  }
  console.log(`${N} PNG frames of ${W} x ${H}, median of ${runs} runs, each a child process`);
  for (const [tool, r] of Object.entries(result)) {
    console.log(`${tool}: ${(r.ms / 1000).toFixed(2)} s, peak resident ${r.peak.toFixed(0)} MiB, ${(r.bytes / 1e6).toFixed(2)} MB GIF`);
  }
  const [g, s] = Object.values(result);
  console.log(`gifsmith encode: time x${(g.ms / s.ms).toFixed(2)}, peak memory x${(g.peak / s.peak).toFixed(2)} of the script`);
}

const which = process.argv[2] ?? 'frames';
if (which === 'frames') framesBench();
else if (which === 'encode') encodeBench();
else throw new Error(`bench/cli.js: frames or encode, not ${which}`);
