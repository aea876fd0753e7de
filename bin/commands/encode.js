'use strict';
// gifsmith encode: PNG frames (files, or a folder in natural name order) into one animated GIF.
const fs = require('node:fs');
const path = require('node:path');
const cli = require('../cli');
const { readPng } = require('../png');
const animation = require('../../animation');

const usage = `Usage: gifsmith encode -o out.gif <frame.png ...|folder>

Makes an animated GIF from PNG frames of one size, in the order given; a folder gives its PNG
files in natural name order (frame2.png before frame10.png).

Options:
  -o, --output FILE   the GIF to write (required)
  --fps N             frames per second (default 10)
  --delay MS          milliseconds per frame, instead of --fps
  --loop N            how many times it plays; 0 = for ever (default 0)
  --colors N          at most N colours per palette, 2 to 256 (default 256)
  --effort N          1 (fastest) to 10 (smallest, best colours)
  --dither N          dithering strength, 0 (none) to 1
  --lossy N           0 (exact, the default) to 100: smaller files, each colour off by at
                      most N/3 (rounded up) in red, green or blue
  --no-optimize       store every frame whole, without diffing against the previous one
  -h, --help          show this help`;

const options = {
  output: { type: 'string', short: 'o' },
  fps: { type: 'string' },
  delay: { type: 'string' },
  loop: { type: 'string' },
  colors: { type: 'string' },
  effort: { type: 'string' },
  dither: { type: 'string' },
  lossy: { type: 'string' },
  'no-optimize': { type: 'boolean' },
};

// The PNG files named on the command line, a folder standing for its PNG files.
function inputFiles(positionals) {
  const files = [];
  for (const arg of positionals) {
    let stat;
    try {
      stat = fs.statSync(arg);
    } catch (e) {
      throw new cli.FileError(arg, cli.systemWords(e));
    }
    if (!stat.isDirectory()) {
      files.push(arg);
      continue;
    }
    const pngs = fs.readdirSync(arg).filter((f) => /\.png$/i.test(f)).sort(cli.natural);
    if (pngs.length === 0) throw new cli.FileError(arg, 'the folder holds no .png file');
    files.push(...pngs.map((f) => path.join(arg, f)));
  }
  return files;
}

function settings(values) {
  if (values.fps !== undefined && values.delay !== undefined) {
    throw new cli.UsageError('give --fps or --delay, not both');
  }
  const fps = cli.number('fps', values.fps, { min: 0.01, max: 100 });
  const delay = values.delay === undefined
    ? Math.round(1000 / (fps ?? 10))
    : cli.number('delay', values.delay, { min: 0, max: 655350, integer: true });
  const opts = {
    loop: cli.number('loop', values.loop, { min: 0, max: 65535, integer: true }) ?? 0,
    colors: cli.number('colors', values.colors, { min: 2, max: 256, integer: true }),
    effort: cli.number('effort', values.effort, { min: 1, max: 10, integer: true }),
    dither: cli.number('dither', values.dither, { min: 0, max: 1 }),
    lossy: cli.number('lossy', values.lossy, { min: 0, max: 100, integer: true }),
    optimize: !values['no-optimize'],
  };
  for (const k of Object.keys(opts)) if (opts[k] === undefined) delete opts[k];
  return { delay, opts };
}

function run(argv) {
  const { values, positionals } = cli.parse(argv, options);
  if (!values.output) throw new cli.UsageError('needs an output file: -o out.gif');
  if (positionals.length === 0) throw new cli.UsageError('needs PNG files or a folder of them');
  const { delay, opts } = settings(values);
  const { encodeSync } = animation;

  const files = inputFiles(positionals);
  const bar = cli.progress('reading frames', files.length);
  const frames = [];
  let first;
  for (const [i, file] of files.entries()) {
    const png = readPng(file);
    if (png.width > 65535 || png.height > 65535) {
      throw new cli.FileError(file, `${png.width}x${png.height}: a GIF is at most 65535x65535`);
    }
    if (!first) first = { file, ...png };
    else if (png.width !== first.width || png.height !== first.height) {
      bar.end();
      const was = `the first frame (${first.file}) is ${first.width}x${first.height}`;
      throw new cli.FileError(file, `${png.width}x${png.height}, but ${was}`);
    }
    frames.push({ data: png.data, delay });
    bar.update(i + 1);
  }
  bar.end();
  if (process.stderr.isTTY) process.stderr.write(`encoding ${frames.length} frames\r`);
  let gif;
  try {
    gif = encodeSync(frames, { width: first.width, height: first.height, ...opts });
  } catch (e) {
    throw new cli.FileError(values.output, e.message.split('\n')[0]);
  }
  if (process.stderr.isTTY) process.stderr.write('\x1b[K');
  cli.writeOutput(values.output, gif);
  const count = `${frames.length} frame${frames.length === 1 ? '' : 's'}`;
  console.log(`${values.output}: ${gif.length} bytes, ${count}, ${first.width}x${first.height}`);
}

module.exports = { summary: 'make an animated GIF from PNG frames', usage, run };
