'use strict';
// gifsmith info: the screen size, loop, duration and palettes of a GIF, and one line per image.
const { Decoder, DisposalMethod } = require('../..');
const { readFrames } = require('../../animation');
const { MAX_PIXELS } = require('../../lib/animation/options');
const { parse, UsageError, FileError, readInput } = require('../cli');

const usage = `Usage: gifsmith info <file.gif> [--json]

Prints the screen size, frame count, total duration, how often the animation plays, the
global palette, and one line per image: its rectangle, delay, disposal, transparency, palette
and interlacing.

Options:
  --json       print the same as one JSON object
  -h, --help   show this help`;

const disposalNames = Object.fromEntries(Object.entries(DisposalMethod).map(([k, v]) => [v, k]));

// Plays (0 = for ever) as gifsmith/animation reads them: no loop block plays once; a block
// with count n repeats n times after the first play, as browsers do (65535 too, which the
// Decoder's loops gives as -1, like 0). Opening the frames reads the header part only. A
// screen too large for gifsmith/animation to ever read (it cannot be described frame by
// frame there) falls back to the Decoder's value.
function plays(gif, decoder) {
  try {
    return readFrames(gif, { maxPixels: MAX_PIXELS, memoryLimit: Number.MAX_SAFE_INTEGER }).loop;
  } catch {
    const loops = decoder.loops;
    if (loops === -1) return 0;
    if (loops === 0) return 1;
    return (loops & 0xffff) + 1;
  }
}
function loopWords(n) {
  if (n === 0) return 'loops for ever';
  return n === 1 ? 'plays once' : `plays ${n} times`;
}

function describe(file, gif) {
  let decoder;
  try {
    decoder = new Decoder(gif);
  } catch (e) {
    throw new FileError(file, e.message.split('\n')[0]);
  }
  const images = [];
  for (;;) {
    let f;
    try {
      f = decoder.nextFrameInfo();
    } catch (e) {
      throw new FileError(file, `image ${images.length}: ${e.message.split('\n')[0]}`);
    }
    if (!f) break;
    images.push({
      left: f.left, top: f.top, width: f.width, height: f.height,
      delay: f.delay * 10,
      dispose: disposalNames[f.dispose],
      transparent: f.transparent ?? null,
      palette: f.palette ? f.palette.length / 3 : null,
      interlaced: Boolean(f.interlaced),
    });
  }
  const global = decoder.globalPalette;
  return {
    file, width: decoder.width, height: decoder.height,
    frames: images.length,
    duration: images.reduce((sum, f) => sum + f.delay, 0),
    loop: plays(gif, decoder),
    globalPalette: global ? global.length / 3 : null,
    images,
  };
}

const colours = (n) => (n === null ? 'none' : `${n} colors`);

function run(argv) {
  const { values, positionals } = parse(argv, { json: { type: 'boolean' } });
  if (positionals.length !== 1) throw new UsageError('needs one GIF file');
  const [file] = positionals;
  const d = describe(file, readInput(file, 'GIF'));
  if (values.json) {
    console.log(JSON.stringify(d, null, 2));
    return;
  }
  console.log(`${file}: ${d.width}x${d.height}, ${d.frames} frame${d.frames === 1 ? '' : 's'}, ` +
    `${d.duration / 1000} s, ${loopWords(d.loop)}, global palette: ${colours(d.globalPalette)}`);
  d.images.forEach((f, n) => {
    console.log(`frame ${n}: at ${f.left},${f.top} size ${f.width}x${f.height}, delay ${f.delay} ms, ` +
      `dispose ${f.dispose}, transparent ${f.transparent ?? 'none'}, ` +
      `local palette ${colours(f.palette)}, interlaced ${f.interlaced ? 'yes' : 'no'}`);
  });
}

module.exports = { summary: 'describe a GIF: size, frames, duration, loop, palettes', usage, run };
