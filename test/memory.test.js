'use strict';
// Memory of dropped objects comes back while synchronous code runs: a child process decodes
// a file over and over, then makes encoders that each add a frame, in a plain loop that never
// lets the event loop turn (and never calls gc), and reports how far its resident memory rose
// in each phase. Objects whose memory waited for a finaliser (Node-API runs those only from
// the event loop) kept every dropped frame, file copy and stream: about 900 MiB in the decode
// phase and 250 MiB in the encode phase; freed by the collector, each phase stays within a few
// tens of MiB of where it started. The ceilings sit far from both.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const child = `
const g = require(${JSON.stringify(path.join(__dirname, '..'))});
const W = 200, H = 200, FRAMES = 10;
// Ten frames of 256 colours each (the exact palette path: no quantiser time).
const frames = [];
const enc = new g.Encoder(W, H);
for (let k = 0; k < FRAMES; k++) {
  const px = Buffer.alloc(W * H * 4);
  for (let i = 0; i < W * H; i++) {
    px[i * 4] = ((i % W) * 7) & 0xf0;
    px[i * 4 + 1] = (((i / W) | 0) * 5) & 0xf0;
    px[i * 4 + 2] = k * 16;
    px[i * 4 + 3] = 255;
  }
  frames.push(g.Frame.fromRgba(W, H, px));
  enc.addFrame(frames[k]);
}
const gif = enc.getBuffer();
const rgba = new g.DecodeOptions();
rgba.setColorOutput(g.ColorOutput.Rgba);
const mib = () => process.memoryUsage.rss() / 1048576;
let sink = 0;
function phase(count, step) {
  const start = mib();
  let peak = start;
  for (let i = 1; i <= count; i++) {
    step(i);
    if (i % 10 === 0) peak = Math.max(peak, mib());
  }
  return Math.round(peak - start);
}
const decode = phase(300, () => {
  const d = new g.Decoder(gif, rgba);
  for (let f = d.readNextFrame(); f; f = d.readNextFrame()) sink ^= f.buffer[0];
});
const encode = phase(3000, (i) => {
  const e = new g.Encoder(W, H);
  e.addFrame(frames[i % FRAMES]);
  sink ^= e.getBuffer()[10];
});
process.stdout.write(JSON.stringify({ decode, encode, sink }));
`;

// A sanitizer's allocator keeps freed memory in quarantine, so resident memory says nothing there.
const skip = Boolean(process.env.ASAN_OPTIONS) && 'resident memory under a sanitizer build';

test('a synchronous loop of decodes and encodes keeps resident memory bounded', { skip }, () => {
  const r = spawnSync(process.execPath, ['-e', child], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const rise = JSON.parse(r.stdout);
  // MiB of resident memory gained over each phase.
  assert.ok(rise.decode < 300, `300 decodes raised resident memory by ${rise.decode} MiB`);
  assert.ok(rise.encode < 100, `3000 encoders raised resident memory by ${rise.encode} MiB`);
});
