'use strict';
// gifsmith demo: writes an animation made from generated frames, with the frame-level encoder.
const path = require('node:path');
const { Encoder, Frame } = require('../..');
const { parse, UsageError, writeOutput } = require('../cli');

const usage = `Usage: gifsmith demo [out.gif]

Writes an animated GIF made from generated frames (default: gifsmith-demo.gif) and prints its
path, size and frame count.`;

// A rotating colour wheel over a gradient background: full colour, so it is quantised.
function demoFrames(width, height, count) {
  const frames = [];
  for (let n = 0; n < count; n++) {
    const px = Buffer.alloc(width * height * 4);
    const turn = (2 * Math.PI * n) / count;
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const dx = x - width / 2, dy = y - height / 2;
        const r = Math.hypot(dx, dy) / (Math.min(width, height) / 2);
        const a = Math.atan2(dy, dx) + turn;
        const i = (y * width + x) * 4;
        if (r < 0.9) {
          px[i] = 128 + 127 * Math.cos(a);
          px[i + 1] = 128 + 127 * Math.cos(a + 2.094);
          px[i + 2] = 128 + 127 * Math.cos(a + 4.189);
        } else {
          px[i] = (x * 255) / width;
          px[i + 1] = (y * 255) / height;
          px[i + 2] = 96;
        }
        px[i + 3] = 255;
      }
    }
    const frame = Frame.fromRgba(width, height, px);
    frame.delay = 8;
    frames.push(frame);
  }
  return frames;
}

async function run(argv) {
  const { positionals } = parse(argv, {});
  if (positionals.length > 1) throw new UsageError('takes at most one output file');
  const out = positionals[0] || 'gifsmith-demo.gif';
  const width = 160, height = 120, count = 12;
  const encoder = new Encoder(width, height);
  encoder.setRepeat(-1);
  for (const frame of demoFrames(width, height, count)) encoder.addFrame(frame);
  const gif = encoder.getBuffer();
  await writeOutput(out, gif);
  console.log(`${path.resolve(out)}: ${gif.length} bytes, ${count} frames, ${width}x${height}`);
}

module.exports = { summary: 'write an animated GIF made from generated frames', usage, run };
