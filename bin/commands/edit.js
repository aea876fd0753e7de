'use strict';
// gifsmith edit (and resize and crop, its narrower forms): a GIF edited in one pass by
// gifsmith/animation's transform: frames kept, crop, resize, speed or delay, loop, and the
// encoding flags.
const cli = require('../cli');
const encoding = require('../encoding');
const animation = require('../../animation');

const FITS = ['fill', 'inside', 'cover'];
const KERNELS = ['lanczos3', 'mitchell', 'box', 'nearest'];

const resizeHelp = `  --fit F             with both sides: cover (default: keep the aspect ratio, fill both, cut
                      the centre), inside (keep it, fit within both) or fill (stretch)
  --kernel K          lanczos3 (default, sharpest), mitchell (softer), box (mean of the
                      pixels covered) or nearest (no new colours)`;

const usage = `Usage: gifsmith edit <in.gif> -o <out.gif> [edits] [encoding options]

Edits an animation in one pass, frame by frame (memory holds a few frames, whatever their
number). The edits apply in this order: --frames, --crop, --resize, then the timing.

Edits:
  --frames A-B/S      keep frames A to B (both included, counted from 0), every S-th; A-
                      runs to the last frame, A alone keeps one. A dropped frame's time goes
                      to the frame shown in its place, so the animation lasts as long
  --crop L,T,W,H      keep the W x H rectangle whose top left corner is at (L, T)
  --resize WxH        scale to W x H; W or xH alone keeps the aspect ratio
${resizeHelp}
  --speed F           play F times as fast (0.5: half as fast)
  --delay MS          show every frame for MS milliseconds instead
  --loop N            how many times it plays; 0 = for ever (default: as the input)

Encoding options:
${encoding.help}
  -o, --output FILE   the GIF to write (required; may be the input)
  -h, --help          show this help`;

const specs = {
  output: { type: 'string', short: 'o' },
  ...encoding.specs,
};
const resizeSpecs = { fit: { type: 'string' }, kernel: { type: 'string' } };
const editSpecs = {
  ...specs,
  ...resizeSpecs,
  frames: { type: 'string' },
  crop: { type: 'string' },
  resize: { type: 'string' },
  speed: { type: 'string' },
  delay: { type: 'string' },
  loop: { type: 'string' },
};

function oneOf(name, text, list) {
  if (text === undefined) return undefined;
  if (!list.includes(text)) throw new cli.UsageError(`--${name} must be ${list.slice(0, -1).join(', ')} or ${list[list.length - 1]}, got '${text}'`);
  return text;
}

// --frames A-B/S, A-/S, A/S, A-B, A- or A, as { start, end (exclusive), step }.
function frameRange(text) {
  if (text === undefined) return undefined;
  const m = /^\s*(\d+)\s*(?:(-)\s*(\d+)?)?\s*(?:\/\s*(\d+))?\s*$/.exec(text);
  if (!m) throw new cli.UsageError(`--frames must be a range such as 0-20, 0-20/2, 5- or 7, got '${text}'`);
  const start = cli.number('frames', m[1], { min: 0, integer: true });
  const last = m[2] ? (m[3] === undefined ? undefined : cli.number('frames', m[3], { min: 0, integer: true })) : start;
  const step = m[4] === undefined ? 1 : cli.number('frames', m[4], { min: 1, integer: true });
  if (last !== undefined && last < start) throw new cli.UsageError(`--frames ${text} ends before it starts`);
  return { start, end: last === undefined ? undefined : last + 1, step };
}

// --crop L,T,W,H
function cropBox(text) {
  if (text === undefined) return undefined;
  const parts = text.split(',');
  if (parts.length !== 4) throw new cli.UsageError(`--crop must be LEFT,TOP,WIDTH,HEIGHT, got '${text}'`);
  const [left, top] = parts.slice(0, 2).map((p) => cli.number('crop', p, { min: 0, max: 65535, integer: true }));
  const [width, height] = parts.slice(2).map((p) => cli.number('crop', p, { min: 1, max: 65535, integer: true }));
  return { left, top, width, height };
}

// --resize WxH, W or xH (W x H and WxH alike).
function resizeSize(text) {
  if (text === undefined) return undefined;
  const m = /^\s*(\d+)?\s*(?:[x×]\s*(\d+)?)?\s*$/i.exec(text);
  if (!m || (m[1] === undefined && m[2] === undefined)) throw new cli.UsageError(`--resize must be WIDTHxHEIGHT, WIDTH or xHEIGHT, got '${text}'`);
  return {
    width: cli.number('resize', m[1], { min: 1, max: 65535, integer: true }),
    height: cli.number('resize', m[2], { min: 1, max: 65535, integer: true }),
  };
}

function resizeOptions(size, values) {
  if (!size) {
    for (const k of ['fit', 'kernel']) if (values[k] !== undefined) throw new cli.UsageError(`--${k} needs a size to resize to`);
    return undefined;
  }
  const r = { ...size, fit: oneOf('fit', values.fit, FITS), kernel: oneOf('kernel', values.kernel, KERNELS) };
  for (const k of Object.keys(r)) if (r[k] === undefined) delete r[k];
  return r;
}

// The input and output of a command line, and the GIF read.
function files(positionals, values) {
  if (positionals.length !== 1) throw new cli.UsageError('needs one GIF file');
  if (!values.output) throw new cli.UsageError('needs an output file: -o out.gif');
  return { file: positionals[0], input: cli.readInput(positionals[0], 'GIF') };
}

const plural = (n, what) => `${n} ${what}${n === 1 ? '' : 's'}`;

// Runs the edit and reports it: "out.gif: N bytes, F frames, WxH (in.gif: ...)".
async function edit(file, input, output, options) {
  const before = animation.readFrames(input);
  const label = `editing ${file}`;
  if (process.stderr.isTTY) process.stderr.write(`${label}\r`);
  let gif;
  try {
    gif = await animation.transform(input, options);
  } catch (e) {
    if (process.stderr.isTTY) process.stderr.write('\x1b[K');
    // What the file cannot take (a crop outside its screen, frames it does not have) is the
    // command line's mistake, worded with the flag.
    const message = e.message.split('\n')[0];
    if (e.code === 'InvalidArg') throw new cli.UsageError(flagWords(message));
    throw new cli.FileError(file, message);
  }
  if (process.stderr.isTTY) process.stderr.write('\x1b[K');
  await cli.writeOutput(output, gif);
  const after = animation.readFrames(gif);
  let count = 0;
  for (const frame of after) count += frame ? 1 : 0;
  console.log(`${output}: ${gif.length} bytes, ${plural(count, 'frame')}, ${after.width}x${after.height} ` +
    `(${file}: ${input.length} bytes, ${before.width}x${before.height})`);
}

// An option's name in a message as the flag that set it.
function flagWords(message) {
  return message
    .replace(/^options\.frames(\.\w+)?/, '--frames')
    .replace(/^options\.crop(\.\w+)?/, '--crop')
    .replace(/^options\.resize\.kernel/, '--kernel')
    .replace(/^options\.resize\.fit/, '--fit')
    .replace(/^options\.resize(\.\w+)?/, '--resize')
    .replace(/^options\.maxPixels/, 'the largest screen');
}

async function run(argv) {
  const { values, positionals } = cli.parse(argv, editSpecs);
  const { file, input } = files(positionals, values);
  if (values.speed !== undefined && values.delay !== undefined) throw new cli.UsageError('give --speed or --delay, not both');
  const options = {
    frames: frameRange(values.frames),
    crop: cropBox(values.crop),
    resize: resizeOptions(resizeSize(values.resize), values),
    speed: cli.number('speed', values.speed, { min: 0.001, max: 1000 }),
    delay: cli.number('delay', values.delay, { min: 0, max: 655350, integer: true }),
    loop: cli.number('loop', values.loop, { min: 0, max: 65536, integer: true }),
    ...encoding.encodingOptions(values),
  };
  for (const k of Object.keys(options)) if (options[k] === undefined) delete options[k];
  await edit(file, input, values.output, options);
}

module.exports = {
  summary: 'edit an animation in one pass: frames, crop, resize, speed, loop',
  usage,
  run,
  // For resize and crop.
  specs, resizeSpecs, resizeHelp, files, resizeOptions, edit,
};
