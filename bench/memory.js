'use strict';
// Resident memory across rounds of a synchronous loop that never yields: objects are made
// and dropped, global.gc() runs every `gcEvery` items, and RSS is read after each round's
// last collection. Memory that only comes back when the event loop turns shows as growth
// from round to round; flat rows mean dropped objects are freed while the loop runs.
//
// Run: node --expose-gc bench/memory.js [scenario ...] [--rounds N] [--yield]
// Scenarios (default all): decode (100 RGBA decodes of the 20-frame 480 x 270 benchmark
// animation per round, gc every 10), encoder (100,000 encoders that each add a 16 x 16 frame),
// frame (100,000 frames), neuquant (20,000), decoder (100,000 decoders that read their frame).
// --yield turns the event loop after each round's collection, for comparison.
const g = require('..');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { animation } = require('./fixtures');
const { option } = require('./common');

if (typeof global.gc !== 'function') {
  console.error('run with node --expose-gc');
  process.exit(2);
}
const ROUNDS = option('--rounds', 8);
const YIELD = process.argv.includes('--yield');
const px = Buffer.alloc(16 * 16 * 4, 7);
let sink = 0;

function smallGif() {
  const enc = new g.Encoder(16, 16);
  enc.addFrame(g.Frame.fromRgba(16, 16, px));
  return enc.getBuffer();
}

const scenarios = {
  decode: {
    count: 100,
    gcEvery: 10,
    setup() {
      const buf = fs.readFileSync(animation());
      const options = new g.DecodeOptions();
      options.setColorOutput(g.ColorOutput.Rgba);
      return () => {
        const d = new g.Decoder(buf, options);
        for (let f = d.readNextFrame(); f; f = d.readNextFrame()) sink ^= f.buffer[0];
      };
    },
  },
  encoder: {
    count: 100000,
    gcEvery: 10000,
    setup() {
      const frame = g.Frame.fromRgba(16, 16, px);
      return () => new g.Encoder(16, 16).addFrame(frame);
    },
  },
  frame: { count: 100000, gcEvery: 10000, setup: () => () => g.Frame.fromRgba(16, 16, px) },
  neuquant: { count: 20000, gcEvery: 2000, setup: () => () => new g.NeuQuant(30, 16, px) },
  decoder: {
    count: 100000,
    gcEvery: 10000,
    setup() {
      const gif = smallGif();
      return () => new g.Decoder(gif).readNextFrame().buffer;
    },
  },
};

// The engine frees the memory of collected buffers on a thread of its own: a short wait that
// blocks this thread (it is not a turn of the event loop) lets that finish before RSS is read.
const pause = new Int32Array(new SharedArrayBuffer(4));
const mib = () => {
  Atomics.wait(pause, 0, 0, 50);
  return (process.memoryUsage.rss() / 1048576).toFixed(0);
};

async function run(name) {
  const { count, gcEvery, setup } = scenarios[name];
  const make = setup();
  const rows = [];
  const t0 = process.hrtime.bigint();
  for (let round = 0; round < ROUNDS; round++) {
    for (let i = 1; i <= count; i++) {
      make();
      if (i % gcEvery === 0) global.gc();
    }
    rows.push(mib());
    if (YIELD) await new Promise(setImmediate);
  }
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  // The first round also warms up (heap growth, compiled code): the spread is of the others.
  const rest = rows.slice(1).map(Number);
  const spread = rest.length ? ((Math.max(...rest) / Math.min(...rest) - 1) * 100).toFixed(0) : '-';
  console.log(`${name}: ${count} per round, gc every ${gcEvery}: ${rows.join(' ')} ` +
    `(rounds 2-${ROUNDS} within ${spread}%, ${(ms / (ROUNDS * count)).toFixed(3)} ms each)`);
  if (sink === 0.5) console.log(sink);
}

// Each scenario runs in a child process of its own, so none starts from another's heap.
const names = process.argv.slice(2).filter((a) => scenarios[a]);
if (names.length === 1) {
  run(names[0]);
} else {
  console.log(`node ${process.version}; RSS in MiB after each round's last gc ` +
    `(${YIELD ? 'event loop turned after each round' : 'never yields'})`);
  const flags = process.argv.slice(2).filter((a) => !scenarios[a]);
  for (const name of names.length ? names : Object.keys(scenarios)) {
    process.stdout.write(execFileSync(process.execPath, ['--expose-gc', __filename, name, ...flags],
      { encoding: 'utf8' }));
  }
}
