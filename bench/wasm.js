'use strict';
// gifsmith/wasm (the WebAssembly build) against gifenc (encode), omggif (decode) and the
// native addon, in one run, on bench/encode.js's photo and flat animations (20 frames of
// 480 x 270): frames per second of gifsmith/animation's encodeSync and decodeSync with default
// options, best of `runs`, and whether the WebAssembly build writes the native build's bytes.
// Then the same encode in headless Chromium (Debian's /usr/bin/chromium through puppeteer-core,
// a page on 127.0.0.1), gifsmith/wasm against gifenc in the same page, with the hash of the
// page's output compared with Node's. Between the two, the Promise forms on their Workers:
// the calling thread's event loop during one encode, and 8 encodes at once on one Worker and
// on the pool.
//
//   npm install; npm run build:wasm; npm --prefix bench install --ignore-scripts
//   node bench/wasm.js [runs]
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { performance } = require('node:perf_hooks');

const peer = (name) => require(path.join(__dirname, 'node_modules', name));
const gifenc = peer('gifenc');
const { GifReader } = peer('omggif');
const native = require('../animation');
const { flatFrames, photoFrames, W, H } = require('./encode');

const root = path.join(__dirname, '..');
const runs = Number(process.argv[2]) || 5;
const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');

function best(fn) {
  let t = Infinity;
  let out;
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    out = fn();
    t = Math.min(t, performance.now() - t0);
  }
  return { ms: t, out };
}

function gifencEncode(frames) {
  const gif = gifenc.GIFEncoder();
  for (const px of frames) {
    const palette = gifenc.quantize(px, 256);
    gif.writeFrame(gifenc.applyPalette(px, palette), W, H, { palette });
  }
  gif.finish();
  return gif.bytes();
}

function omggifDecode(file) {
  const r = new GifReader(file);
  const canvas = new Uint8Array(r.width * r.height * 4);
  const out = [];
  for (let k = 0; k < r.numFrames(); k++) {
    r.decodeAndBlitFrameRGBA(k, canvas);
    out.push(Uint8Array.from(canvas));
  }
  return out;
}

const fps = (n, ms) => (n * 1000) / ms;
const row = (name, f) => `    ${name.padEnd(22)} ${f.toFixed(1).padStart(8)} frames/s`;

async function node(sets, wasm) {
  console.log(`Node ${process.version}, best of ${runs}`);
  for (const [name, frames] of sets) {
    const input = frames.map((data) => ({ data }));
    const settings = { width: W, height: H };
    const n = frames.length;
    const nat = best(() => native.encodeSync(input, settings));
    const was = best(() => wasm.encodeSync(input, settings));
    const ge = best(() => gifencEncode(frames));
    const file = nat.out;
    const dn = best(() => native.decodeSync(file));
    const dw = best(() => wasm.decodeSync(file));
    const om = best(() => omggifDecode(file));
    console.log(`  ${name}: encode (same bytes as native: ${sha(was.out) === sha(nat.out)})`);
    console.log(row('native', fps(n, nat.ms)));
    console.log(row('wasm', fps(n, was.ms)));
    console.log(row('gifenc', fps(n, ge.ms)));
    console.log(`    wasm/gifenc ${(ge.ms / was.ms).toFixed(2)}x, wasm/native ${(nat.ms / was.ms).toFixed(2)}x`);
    console.log(`  ${name}: decode`);
    console.log(row('native', fps(n, dn.ms)));
    console.log(row('wasm', fps(n, dw.ms)));
    console.log(row('omggif', fps(n, om.ms)));
    console.log(`    wasm/omggif ${(om.ms / dw.ms).toFixed(2)}x, wasm/native ${(dn.ms / dw.ms).toFixed(2)}x`);
  }
}

// The Promise forms on Workers: how much of an async encode the calling thread carries (the
// event loop's delay while it runs, against encodeSync, which holds it throughout), and the
// frames per second of 8 encodes at once with one Worker and with the pool (concurrency()),
// the native addon's threads beside them.
async function workers(sets, wasm) {
  const { monitorEventLoopDelay } = require('node:perf_hooks');
  const watch = async (fn) => {
    const h = monitorEventLoopDelay({ resolution: 1 });
    h.enable();
    const t0 = performance.now();
    await fn();
    const ms = performance.now() - t0;
    h.disable();
    return { ms, max: h.max / 1e6, mean: h.mean / 1e6 };
  };
  const pool = wasm.concurrency();
  console.log(`Promise forms on Workers (Node ${process.version}; pool of ${pool}), best of ${runs}`);
  for (const [name, frames] of sets) {
    const input = frames.map((data) => ({ data }));
    const settings = { width: W, height: H };
    const n = frames.length;
    let one = { ms: Infinity };
    let sync = { ms: Infinity };
    for (let i = 0; i < runs; i++) {
      const a = await watch(() => wasm.encode(input, settings));
      if (a.ms < one.ms) one = a;
      const s = await watch(async () => wasm.encodeSync(input, settings));
      if (s.ms < sync.ms) sync = s;
    }
    console.log(`  ${name}: one encode, the calling thread's event loop`);
    console.log(`    wasm encode (Worker)   ${one.ms.toFixed(0).padStart(6)} ms, longest delay ${one.max.toFixed(1)} ms, mean ${one.mean.toFixed(2)} ms`);
    console.log(`    wasm encodeSync        ${sync.ms.toFixed(0).padStart(6)} ms, blocked throughout`);
    const eight = async (api) => {
      let t = Infinity;
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        await Promise.all(Array.from({ length: 8 }, () => api.encode(input, settings)));
        t = Math.min(t, performance.now() - t0);
      }
      return t;
    };
    wasm.concurrency(1);
    const single = await eight(wasm);
    wasm.concurrency(0);
    const several = await eight(wasm);
    const nat = await eight(native);
    console.log(`  ${name}: 8 encodes at once`);
    console.log(row('wasm, 1 Worker', fps(8 * n, single)));
    console.log(row(`wasm, ${Math.min(8, pool)} Workers`, fps(8 * n, several)));
    console.log(row('native', fps(8 * n, nat)));
    console.log(`    several/one ${(single / several).toFixed(2)}x, wasm/native ${(nat / several).toFixed(2)}x`);
  }
}

// The page: fetches the frames, times both encoders, hashes gifsmith's output.
const page = `<!doctype html><meta charset="utf-8"><title>bench</title>
<script type="module">
  import * as gifsmith from '/wasm/gifsmith.mjs';
  import { GIFEncoder, quantize, applyPalette } from '/gifenc.esm.js';
  window.bench = async (name, count, runs) => {
    await gifsmith.init();
    const all = new Uint8Array(await (await fetch('/frames/' + name)).arrayBuffer());
    const size = ${W} * ${H} * 4;
    const frames = [];
    for (let k = 0; k < count; k++) frames.push(all.subarray(k * size, (k + 1) * size));
    const best = (fn) => { let t = Infinity, out; for (let i = 0; i < runs; i++) { const t0 = performance.now(); out = fn(); t = Math.min(t, performance.now() - t0); } return { ms: t, out }; };
    const ours = best(() => gifsmith.encodeSync(frames.map((data) => ({ data })), { width: ${W}, height: ${H} }));
    const ge = best(() => {
      const gif = GIFEncoder();
      for (const px of frames) { const palette = quantize(px, 256); gif.writeFrame(applyPalette(px, palette), ${W}, ${H}, { palette }); }
      gif.finish();
      return gif.bytes();
    });
    const digest = [...new Uint8Array(await crypto.subtle.digest('SHA-256', ours.out))].map((b) => b.toString(16).padStart(2, '0')).join('');
    return { ours: ours.ms, gifenc: ge.ms, sha: digest };
  };
  window.ready = true;
</script>`;

async function browser(sets) {
  let puppeteer;
  try {
    puppeteer = require('puppeteer-core');
  } catch {
    return console.log('Chromium: skipped (puppeteer-core not installed)');
  }
  if (!fs.existsSync('/usr/bin/chromium')) return console.log('Chromium: skipped (/usr/bin/chromium not installed)');
  const blobs = Object.fromEntries(sets.map(([name, frames]) => [name, Buffer.concat(frames.map((f) => Buffer.from(f.buffer, f.byteOffset, f.byteLength)))]));
  const server = http.createServer((req, res) => {
    const url = req.url;
    const send = (type, body) => {
      res.writeHead(200, { 'content-type': type });
      res.end(body);
    };
    if (url === '/') return send('text/html', page);
    if (url === '/gifenc.esm.js') return send('text/javascript', fs.readFileSync(path.join(__dirname, 'node_modules', 'gifenc', 'dist', 'gifenc.esm.js')));
    if (url === '/wasm/gifsmith.mjs') return send('text/javascript', fs.readFileSync(path.join(root, 'wasm', 'gifsmith.mjs')));
    if (url === '/wasm/gifsmith_animation.wasm') return send('application/wasm', fs.readFileSync(path.join(root, 'wasm', 'gifsmith_animation.wasm')));
    if (url.startsWith('/frames/')) return send('application/octet-stream', blobs[url.slice(8)]);
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'gifsmith-bench-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const b = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args, protocolTimeout: 900_000 });
  try {
    const tab = await b.newPage();
    await tab.goto(`http://127.0.0.1:${server.address().port}/`);
    await tab.waitForFunction('window.ready === true');
    console.log(`Chromium ${await b.version()}, best of ${runs}`);
    for (const [name, frames] of sets) {
      const r = await tab.evaluate((n, c, k) => window.bench(n, c, k), name, frames.length, runs);
      const nodeSha = sha(native.encodeSync(frames.map((data) => ({ data })), { width: W, height: H }));
      console.log(`  ${name}: encode (same bytes as native in Node: ${r.sha === nodeSha})`);
      console.log(row('wasm', fps(frames.length, r.ours)));
      console.log(row('gifenc', fps(frames.length, r.gifenc)));
      console.log(`    wasm/gifenc ${(r.gifenc / r.ours).toFixed(2)}x`);
    }
  } finally {
    await b.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

async function main() {
  const wasm = await import(path.join(root, 'wasm', 'gifsmith.mjs'));
  await wasm.init();
  const sets = [['photo', photoFrames()], ['flat', flatFrames()]];
  await node(sets, wasm);
  await workers(sets, wasm);
  await browser(sets);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
