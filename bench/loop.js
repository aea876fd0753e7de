'use strict';
// Decoding through JavaScript in the patterns scripts use: files decoded one after another
// in a plain synchronous loop, against the same loop letting the event loop turn between
// files (`await new Promise(setImmediate)`), to RGBA (readNextFrame plus reading `buffer`).
// Then the shared corpus decoded file after file in the synchronous loop, against omggif.
// With a CMake build of bench/native (build-native/decode_bench), also the codec's own RGBA
// throughput on the animation, without JavaScript.
//
// Run: node bench/loop.js [--decodes N] [--rounds R]
// (peers: npm --prefix bench install --ignore-scripts)
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const g = require('..');
const { animation, corpusFiles } = require('./fixtures');
const { option, decodeOptions, omggifRgba, pixelsOf } = require('./common');

const DECODES = option('--decodes', 100);
const ROUNDS = option('--rounds', 5);
let sink = 0;

const rgba = decodeOptions(true);

function ours(buf) {
  const d = new g.Decoder(buf, rgba);
  for (let f = d.readNextFrame(); f; f = d.readNextFrame()) sink ^= f.buffer[0];
}

function omggif(buf) {
  sink ^= omggifRgba(buf);
}

// Mpx/s of `times` passes over bufs, the best of ROUNDS.
async function rate(fn, bufs, times, yielding) {
  const px = pixelsOf(bufs) * times;
  let best = 0;
  for (let round = 0; round < ROUNDS; round++) {
    const t0 = process.hrtime.bigint();
    for (let k = 0; k < times; k++) {
      for (const b of bufs) {
        fn(b);
        if (yielding) await new Promise(setImmediate);
      }
    }
    const s = Number(process.hrtime.bigint() - t0) / 1e9;
    best = Math.max(best, px / s / 1e6);
    // Rounds start level: what earlier rounds left is let go before the next is timed.
    await new Promise(setImmediate);
  }
  return best;
}

function codecOnly() {
  const exe = path.join(__dirname, '..', 'build-native', 'decode_bench');
  if (!fs.existsSync(exe)) return undefined;
  const out = execFileSync(exe, ['--benchmark_filter=anim-480x270x20.gif/rgba', '--benchmark_format=json',
    '--benchmark_repetitions=5', '--benchmark_report_aggregates_only=true'],
    { cwd: path.join(__dirname, '..'), encoding: 'utf8' });
  const runs = JSON.parse(out).benchmarks.filter((b) => b.aggregate_name === 'median');
  return runs.length ? runs[0]['Mpx/s'] : undefined;
}

(async () => {
  console.log(`node ${process.version}; best of ${ROUNDS} rounds, Mpx/s`);
  const anim = [fs.readFileSync(animation())];
  const sync = await rate(ours, anim, DECODES, false);
  const yielding = await rate(ours, anim, DECODES, true);
  const codec = codecOnly();
  console.log(`anim 20 x 480x270 to RGBA, ${DECODES} decodes: sync loop ${sync.toFixed(1)}, ` +
    `yielding loop ${yielding.toFixed(1)} (sync/yielding ${(sync / yielding).toFixed(2)}x)` +
    (codec ? `, codec alone ${codec.toFixed(1)} (sync/codec ${(sync / codec).toFixed(2)}x)` : ''));
  const files = corpusFiles();
  if (files.length) {
    const bufs = files.map((f) => fs.readFileSync(f)).filter((b) => {
      try {
        ours(b);
        omggif(b);
        return true;
      } catch {
        return false;
      }
    });
    const times = 20;
    const a = await rate(ours, bufs, times, false);
    const b = await rate(omggif, bufs, times, false);
    console.log(`corpus (${bufs.length} files) file after file, sync loop: gifsmith ${a.toFixed(1)}, ` +
      `omggif ${b.toFixed(1)} (${(a / b).toFixed(2)}x)`);
  }
  if (sink === 0.5) console.log(sink);
})();
