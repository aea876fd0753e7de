'use strict';
// gifsmith/wasm in headless Chromium (Debian's /usr/bin/chromium, driven by puppeteer-core),
// from a page served on 127.0.0.1: encode, decode and quantize round trips give the same
// bytes as the native addon in Node, with and without cross-origin isolation, and the Promise
// forms run on Workers (one without isolation, several with it) while the page's thread turns. Skipped where
// Chromium, puppeteer-core or the WebAssembly build is missing.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..');
const chromium = '/usr/bin/chromium';
const bundle = path.join(root, 'wasm', 'gifsmith.mjs');
let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch {}
const skip =
  (!fs.existsSync(chromium) && `${chromium} not installed`) ||
  (!puppeteer && 'puppeteer-core not installed') ||
  (!fs.existsSync(bundle) && 'wasm/gifsmith.mjs not built (npm run build:wasm)');

// Runs where it is evaluated (Node or the page): every case's round trip, as SHA-256 hashes.
// `api` is gifsmith/animation or gifsmith/wasm, `subtle` Web Crypto's. Frames are made here,
// the same everywhere.
async function roundTrips(api, subtle) {
  const hex = async (bytes) =>
    [...new Uint8Array(await subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
  let seed = 12345;
  const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8) / 16777216;
  function frames(kind, width, height, count) {
    const out = [];
    for (let k = 0; k < count; k++) {
      const data = new Uint8Array(width * height * 4);
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          const i = (y * width + x) * 4;
          if (kind === 'photo') {
            data[i] = (x * 255) / width + random() * 24;
            data[i + 1] = (y * 255) / height + random() * 24;
            data[i + 2] = ((x + y + k * 9) * 3) & 255;
            data[i + 3] = 255;
          } else {
            const band = ((x + k * 4) >> 3) % 4;
            data.set([[255, 0, 0, 255], [0, 128, 255, 255], [250, 250, 250, 255], [0, 0, 0, 0]][band], i);
          }
        }
      }
      out.push({ data, delay: 40 + k * 10 });
    }
    return out;
  }
  const cases = [
    ['photo', {}],
    ['photo', { colors: 32, dither: 1 }],
    ['photo', { effort: 10, palette: 'local' }],
    ['flat', { loop: 3 }],
    ['flat', { optimize: false, colors: 4 }],
  ];
  const out = [];
  for (const [kind, options] of cases) {
    const width = 48;
    const height = 32;
    const input = frames(kind, width, height, 4);
    const settings = { width, height, ...options };
    const gif = api.encodeSync(input, settings);
    const same = await api.encode(input, settings);
    const back = api.decodeSync(gif);
    const streamed = new api.AnimationEncoder(settings);
    for (const f of input) streamed.add(f);
    const q = api.quantizeSync(input[0].data, { colors: 16 });
    out.push({
      kind,
      options,
      gif: await hex(gif),
      async: await hex(same),
      streamed: await hex(streamed.finish()),
      frames: await Promise.all(back.frames.map((f) => hex(f.data))),
      palette: await hex(q.palette),
      indices: await hex(q.indices),
    });
  }
  return out;
}

// In the page: the Promise forms off the page's thread. The Workers gifsmith starts are
// counted (it makes them with the global Worker); the page's event loop must turn while four
// encodes run, and they must give encodeSync's bytes.
async function offThread(api) {
  const width = 240;
  const height = 160;
  const frames = [];
  for (let k = 0; k < 6; k++) {
    const data = new Uint8Array(width * height * 4);
    for (let i = 0; i < data.length; i++) data[i] = (i * 7 + k * 31 + ((i * i) >>> 11)) & 255;
    frames.push({ data });
  }
  const options = { width, height, effort: 10 };
  const want = api.encodeSync(frames, options);
  const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
  const all = Promise.all([0, 1, 2, 3].map(() => api.encode(frames, options)));
  let done = false;
  all.then(() => (done = true), () => (done = true));
  let turns = 0;
  while (!done) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    turns++;
  }
  const out = await all;
  // The encoder: on the page's thread (add and finish cannot wait for a Worker there).
  const e = new api.AnimationEncoder(options);
  for (const f of frames) await e.addAsync(f);
  return { turns, workers: window.workersStarted, concurrency: api.concurrency(), same: out.every((g) => same(g, want)), encoder: same(e.finish(), want) };
}

const page = `<!doctype html><meta charset="utf-8"><title>gifsmith/wasm</title>
<script type="module">
  window.workersStarted = 0;
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(...args) {
      super(...args);
      window.workersStarted++;
    }
  };
  import * as gifsmith from '/wasm/gifsmith.mjs';
  window.run = async () => {
    await gifsmith.init();
    return (${roundTrips.toString()})(gifsmith, crypto.subtle);
  };
  window.offThread = () => (${offThread.toString()})(gifsmith);
  window.ready = true;
</script>`;

// A server on 127.0.0.1 for the page and wasm/; with `isolated`, the headers that make the
// page cross-origin isolated.
function serve(isolated) {
  const types = { '.mjs': 'text/javascript', '.wasm': 'application/wasm' };
  const server = http.createServer((req, res) => {
    const headers = isolated ? { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' } : {};
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/') {
      res.writeHead(200, { 'content-type': 'text/html', ...headers });
      return res.end(page);
    }
    const file = path.join(root, 'wasm', path.basename(url.pathname));
    if (!url.pathname.startsWith('/wasm/') || !fs.existsSync(file)) {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream', ...headers });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function launch(t) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'gifsmith-chromium-'));
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    `--user-data-dir=${profile}`,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  // Without the sanitizer runtime that the suite's ASan run preloads into Node: Chromium never
  // starts with it.
  const env = { ...process.env };
  for (const name of ['LD_PRELOAD', 'ASAN_OPTIONS', 'UBSAN_OPTIONS']) delete env[name];
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, env, timeout: 60_000 });
  t.after(async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  });
  return browser;
}

test('in Chromium, gifsmith/wasm gives the bytes the native addon gives in Node', { skip, timeout: 240_000 }, async (t) => {
  const expected = await roundTrips(require('../animation.js'), require('node:crypto').webcrypto.subtle);
  const browser = await launch(t);
  for (const isolated of [false, true]) {
    const server = await serve(isolated);
    t.after(() => server.close());
    const tab = await browser.newPage();
    const errors = [];
    tab.on('pageerror', (e) => errors.push(e.message));
    await tab.goto(`http://127.0.0.1:${server.address().port}/`);
    await tab.waitForFunction('window.ready === true', { timeout: 30_000 });
    assert.equal(await tab.evaluate('crossOriginIsolated'), isolated);
    const got = await tab.evaluate('window.run()');
    assert.deepEqual(errors, []);
    assert.deepEqual(got, expected, isolated ? 'cross-origin isolated' : 'not isolated');
    // Without isolation one Worker; with it, one a processor (Chromium's count), here 4 at most
    // for 4 calls.
    const cores = await tab.evaluate('navigator.hardwareConcurrency');
    const off = await tab.evaluate('window.offThread()');
    assert.ok(off.turns > 20, `${off.turns} turns of the page's event loop while 4 encodes ran`);
    assert.deepEqual({ ...off, turns: 0 }, {
      turns: 0,
      workers: isolated ? Math.min(4, cores) : 1,
      concurrency: isolated ? cores : 1,
      same: true,
      encoder: true,
    }, isolated ? 'cross-origin isolated' : 'not isolated');
    await tab.close();
  }
});
