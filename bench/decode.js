'use strict';
// Decoding throughput against omggif, gifuct-js, sharp and giflib's DGifSlurp (C), on the
// same files: an animation of 20 frames of 480 x 270 photo-like content and one 1920 x 1080
// frame (both written once by gifenc and kept in bench/build/fixtures), and the corpus
// files. Reports decoded megapixels per second to RGBA (readNextFrame plus reading
// `buffer`) and to indices, the ratios to each peer, and gifsmith's peak memory per file.
//
// Run: node --expose-gc bench/decode.js [--seconds S] [--rounds N]
// (needs `npm --prefix bench install --ignore-scripts`, gcc and libgif-dev)
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const g = require('..');
const { option, decodeOptions, omggifRgba, pixelsOf, fileGroups, memoryChildFile, inMemoryChild } = require('./common');

const here = __dirname;
const buildDir = path.join(here, 'build');

const SECONDS = option('--seconds', 0.5);
const ROUNDS = option('--rounds', 5);

let sink = 0;

// --- decoders ---------------------------------------------------------------------------

const rgbaOptions = decodeOptions(true);
const indexOptions = decodeOptions(false);

// Each decoder decodes every frame of a file in one colour output and touches the result.
const decoders = {
  gifsmith: {
    rgba(buf) {
      const d = rgbaOptions.readInfo(buf);
      for (let f = d.readNextFrame(); f; f = d.readNextFrame()) sink ^= f.buffer[0];
    },
    indices(buf) {
      const d = indexOptions.readInfo(buf);
      for (let f = d.readNextFrame(); f; f = d.readNextFrame()) sink ^= f.buffer[0];
    },
  },
  omggif: {
    // omggif has no index output.
    rgba(buf) {
      sink ^= omggifRgba(buf);
    },
  },
  'gifuct-js': {
    rgba(buf) {
      const { parseGIF, decompressFrames } = require('gifuct-js');
      const frames = decompressFrames(parseGIF(toArrayBuffer(buf)), true);
      for (const f of frames) sink ^= f.patch[0];
    },
    indices(buf) {
      const { parseGIF, decompressFrames } = require('gifuct-js');
      const frames = decompressFrames(parseGIF(toArrayBuffer(buf)), false);
      for (const f of frames) sink ^= f.pixels[0];
    },
  },
  sharp: {
    // libvips composites every frame onto the logical screen, as RGBA; no index output.
    async: true,
    async rgba(buf) {
      const sharp = require('sharp');
      const out = await sharp(buf, { animated: true, limitInputPixels: false }).ensureAlpha().raw().toBuffer();
      sink ^= out[0];
    },
  },
};

function toArrayBuffer(buf) {
  return buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.length);
}

// Each pass ends with a turn of the event loop: Node-API runs the finalisers of native
// objects from there, so a synchronous loop would keep every dropped frame alive.
const turn = () => new Promise(setImmediate);

async function measure(fn, isAsync, bufs) {
  const pass = isAsync
    ? async () => { for (const b of bufs) await fn(b); await turn(); }
    : async () => { for (const b of bufs) fn(b); await turn(); };
  await pass();  // warm-up
  if (global.gc) global.gc();
  let passes = 0;
  const t0 = process.hrtime.bigint();
  let elapsed = 0;
  do {
    await pass();
    passes++;
    elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
  } while (elapsed < SECONDS);
  return { passes, seconds: elapsed };
}

function giflib(mode, files) {
  const exe = path.join(buildDir, 'giflib_decode');
  if (!fs.existsSync(exe)) execFileSync('bash', [path.join(here, 'build-giflib.sh')], { stdio: 'inherit' });
  return JSON.parse(execFileSync(exe, [mode, String(SECONDS), ...files], { encoding: 'utf8' }));
}

// Files every peer reads, so each decodes the same set.
function acceptedByAll(files) {
  return files.filter((file) => {
    const buf = fs.readFileSync(file);
    try {
      for (const [, d] of Object.entries(decoders)) {
        if (d.async) continue;
        for (const mode of ['rgba', 'indices']) if (d[mode]) d[mode](buf);
      }
      return giflib('indices', [file]).refused === 0;
    } catch {
      return false;
    }
  });
}

// --- peak memory ------------------------------------------------------------------------

// In a child process: resident memory after each step of decoding one file to RGBA (with
// a collection and an event-loop turn after each frame, so only live objects count), over
// the level before.
async function memoryChild(file) {
  const buf = fs.readFileSync(file);
  const rss = () => process.memoryUsage.rss();
  const settle = async () => {
    global.gc();
    await turn();
    global.gc();
  };
  await settle();
  const base = rss();
  let peak = 0;
  let largest = 0;
  const d = rgbaOptions.readInfo(buf);
  peak = Math.max(peak, rss() - base);
  for (;;) {
    let f = d.readNextFrame();
    if (!f) break;
    peak = Math.max(peak, rss() - base);
    let b = f.buffer;
    largest = Math.max(largest, b.length);
    peak = Math.max(peak, rss() - base);
    sink ^= b[0];
    f = null;
    b = null;
    await settle();
  }
  process.stdout.write(JSON.stringify({ peak, largest, size: buf.length }));
}

// --- report -----------------------------------------------------------------------------

const fmt = (x) => (x === undefined ? 'n/a' : x.toFixed(1));

async function main() {
  const child = memoryChildFile();
  if (child) return memoryChild(child);

  const groups = await fileGroups(acceptedByAll);

  console.log(`node ${process.version}, ${ROUNDS} interleaved rounds of ${SECONDS} s per ` +
    'decoder; best round in Mpx/s (ratio gifsmith / peer)');
  for (const [name, files] of groups) {
    const bufs = files.map((f) => fs.readFileSync(f));
    const px = pixelsOf(bufs);
    console.log(`\n${name}: ${(px / 1e6).toFixed(3)} Mpx per pass, ${bufs.reduce((a, b) => a + b.length, 0)} bytes`);
    for (const mode of ['rgba', 'indices']) {
      // Rounds alternate between the decoders, so a burst of load elsewhere on the machine
      // does not land on one of them alone; each keeps its best round.
      const rates = {};
      for (let round = 0; round < ROUNDS; round++) {
        for (const [peer, d] of Object.entries(decoders)) {
          if (!d[mode]) continue;
          const r = await measure(d[mode], d.async, bufs);
          rates[peer] = Math.max(rates[peer] || 0, (px * r.passes) / r.seconds / 1e6);
        }
        const c = giflib(mode, files);
        const peer = 'giflib DGifSlurp';
        rates[peer] = Math.max(rates[peer] || 0, (c.pixels * c.passes) / c.seconds / 1e6);
      }
      const ours = rates.gifsmith;
      const cells = Object.entries(rates).map(([peer, rate]) =>
        peer === 'gifsmith' ? `gifsmith ${fmt(rate)}` : `${peer} ${fmt(rate)} (${(ours / rate).toFixed(2)}x)`);
      console.log(`  to ${mode.padEnd(7)}: ${cells.join(' | ')}`);
    }
  }

  console.log('\npeak memory of decoding one file to RGBA (bound: file + 2 x largest frame + 1 MiB)');
  const memFiles = groups.slice(0, 2).map(([name, files]) => [name, files[0]]);
  if (groups[2]) {
    const biggest = groups[2][1].map((f) => [f, fs.statSync(f).size]).sort((a, b) => b[1] - a[1])[0];
    if (biggest) memFiles.push([path.basename(biggest[0]), biggest[0]]);
  }
  for (const [name, file] of memFiles) {
    const m = inMemoryChild(__filename, file);
    const bound = m.size + 2 * m.largest + 1048576;
    const mib = (x) => (x / 1048576).toFixed(2);
    console.log(`  ${name}: peak ${mib(m.peak)} MiB, bound ${mib(bound)} MiB ` +
      `(file ${mib(m.size)}, frame ${mib(m.largest)}) ${m.peak <= bound ? 'within' : 'OVER'}`);
  }
  if (sink === 0.5) console.log(sink);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
