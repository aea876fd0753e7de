'use strict';
// Encoder output pinned by SHA-256: one stream per kind of frame and per block the encoder
// writes. Any change to the bytes the encoder produces breaks one of these; a deliberate
// change must update the hash and say why.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { gifsmith, rng } = require('./helpers');

const { Encoder, Frame, DisposalMethod } = gifsmith;

function bytes(n, seed, mod = 256) {
  const next = rng(seed);
  return Buffer.from(Array.from({ length: n }, () => next() % mod));
}

// Smooth RGBA over far more than 256 colours, so NeuQuant picks the palette.
function gradient(w, h, alpha) {
  const px = Buffer.alloc(w * h * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      px[i] = (x * 255) / (w - 1);
      px[i + 1] = (y * 255) / (h - 1);
      px[i + 2] = ((x + y) * 7) & 255;
      px[i + 3] = alpha ? alpha(x, y) : 255;
    }
  }
  return px;
}

function encode(w, h, palette, frames, repeat) {
  const e = palette === undefined ? new Encoder(w, h) : new Encoder(w, h, palette);
  if (repeat !== undefined) e.setRepeat(repeat);
  for (const f of frames) e.addFrame(f());
  return e.getBuffer();
}

const cases = [
  {
    name: 'indexed, global palette',
    gif: () => encode(16, 8, bytes(48, 1), [() => Frame.fromIndexedPixels(16, 8, bytes(128, 2, 16))]),
    sha: 'caabc1da3fd3634413fec11c66d1b62700e3abee2f22f193a3db784fe534ca80',
  },
  {
    name: 'RGB, few colours',
    gif: () => encode(12, 10, undefined, [() => Frame.fromRgb(12, 10, bytes(360, 3, 3).map((v) => v * 100))]),
    sha: '2567b869dcd0ea96b6dba9b44526822c92053aa881210a3e7faee2a4f980d2cb',
  },
  {
    name: 'RGBA over 256 colours, default and given speed',
    gif: () =>
      encode(40, 30, undefined, [
        () => Frame.fromRgba(40, 30, gradient(40, 30)),
        () => Frame.fromRgba(40, 30, gradient(40, 30), 1),
      ]),
    sha: '077fafffd1e3317147e032b2c5d5eb525ac638bf1877a2e03776dda0a96e24e5',
  },
  {
    name: 'hex',
    gif: () => encode(3, 2, undefined, [() => Frame.fromHex(3, 2, ['#ff0000', '00ff00', '#0000ff80', 'ffffff', '000000', '#123456'])]),
    sha: '80c897a8ad8f3ad618ac889664e9fd050223967e5ae1583c94079c6c8df6aa9c',
  },
  {
    name: 'local palettes, settings of every block',
    gif: () =>
      encode(20, 20, bytes(12, 4), [
        () => {
          const f = Frame.fromIndexedPixels(20, 20, bytes(400, 5, 7), bytes(21, 6));
          f.left = 3;
          f.top = 4;
          f.delay = 250;
          f.dispose = DisposalMethod.Previous;
          f.needsUserInput = true;
          return f;
        },
        () => {
          const f = Frame.fromRgba(20, 20, gradient(20, 20));
          f.setPalette(bytes(30, 7));
          f.dispose = DisposalMethod.Background;
          return f;
        },
      ]),
    sha: 'e360d43020b5f95d3bde1a6f06034b245e4820bfbd72ed8d58ec73874670491b',
  },
  {
    name: 'transparency: indexed index, RGBA alpha, frame palette',
    gif: () =>
      encode(8, 8, bytes(6, 8), [
        () => Frame.fromIndexedPixels(8, 8, bytes(64, 9, 4), bytes(12, 10), 2),
        () => Frame.fromRgba(8, 8, gradient(8, 8, (x, y) => ((x + y) % 3 === 0 ? 0 : 200))),
        () => {
          const f = Frame.fromRgba(8, 8, gradient(8, 8, (x) => (x < 2 ? 0 : 255)));
          f.setPalette(bytes(24, 11));
          f.transparent = 5;
          return f;
        },
      ]),
    sha: '9bc8423e6f102262d9d38c4997eff0dc24ae5b7655d9bb82eec5454cf4e8d22f',
  },
  {
    name: 'interlaced',
    gif: () =>
      encode(9, 19, undefined, [
        () => {
          const f = Frame.fromRgba(9, 19, gradient(9, 19));
          f.interlaced = true;
          return f;
        },
      ]),
    sha: '3c1aa8bf43586f30af18b1b89fdb69c3477d2cc8c9a28093366cd50facffaac0',
  },
  {
    name: 'loop: for ever, then a count',
    gif: () => {
      const a = encode(2, 2, bytes(6, 12), [() => Frame.fromIndexedPixels(2, 2, bytes(4, 13, 2))], -1);
      const b = encode(2, 2, bytes(6, 12), [() => Frame.fromIndexedPixels(2, 2, bytes(4, 13, 2))], 300);
      return Buffer.concat([a, b]);
    },
    sha: 'a44b5c0f4334731bd671c7d1dc867980b0a98adda0f49b8bf7d426e2efbfef53',
  },
  {
    name: 'no frames, empty palette',
    gif: () => encode(1, 1, Buffer.alloc(0), []),
    sha: '3998c01e7e236f08d607fe7a299275b43fcb4a5743db960daa4a2b27e6a861d8',
  },
];

test('encoder output is pinned byte for byte', () => {
  for (const c of cases) {
    const sha = crypto.createHash('sha256').update(c.gif()).digest('hex');
    if (process.env.PRINT_PINNED) console.log(`${c.name}: ${sha}`);
    assert.equal(sha, c.sha, c.name);
  }
});
