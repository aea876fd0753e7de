'use strict';
// Creates and drops many small objects and prints resident memory after garbage collection,
// so a leak in a native record's lifetime shows as growth between rounds.
// Run: node --expose-gc bench/memory.js [count]
const g = require('..');

if (typeof global.gc !== 'function') {
  console.error('run with node --expose-gc');
  process.exit(2);
}
const count = Number(process.argv[2] || 200000);
const px = Buffer.alloc(16 * 16 * 4, 7);

const makers = {
  frame: () => g.Frame.fromRgba(16, 16, px),
};
if (g.NeuQuant) makers.neuquant = () => new g.NeuQuant(30, 16, px);
if (g.Encoder) makers.encoder = () => new g.Encoder(16, 16, Buffer.from([0, 0, 0, 255, 255, 255]));
if (g.Decoder && g.Encoder) {
  const enc = new g.Encoder(16, 16);
  enc.addFrame(g.Frame.fromRgba(16, 16, px));
  const gif = enc.getBuffer();
  makers.decoder = () => new g.Decoder(gif);
  // The same, each also decoding its frame: the decompression state is taken and let go.
  makers['decoder, frame read'] = () => new g.Decoder(gif).readNextFrame();
  // Encoders that convert a frame take their conversion tables on the way.
  const frame = g.Frame.fromRgba(16, 16, px);
  makers['encoder, frame added'] = () => new g.Encoder(16, 16).addFrame(frame);
}

const mib = () => (process.memoryUsage().rss / 1048576).toFixed(1);
async function settle() {
  for (let i = 0; i < 4; i++) {
    global.gc();
    await new Promise((r) => setImmediate(r));
  }
}

(async () => {
  for (const [name, make] of Object.entries(makers)) {
    const rows = [];
    for (let round = 0; round < 4; round++) {
      for (let i = 0; i < count; i++) make();
      await settle();
      rows.push(mib());
    }
    console.log(`${name}: ${count} created and dropped per round; RSS after GC (MiB): ${rows.join(' ')}`);
  }
})();
