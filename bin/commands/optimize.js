'use strict';
// gifsmith optimize: a GIF decoded and written again by the animation writer, kept only when it
// comes out smaller and plays the same: read back, every frame must be as before (it is, but
// for a screen of more than 256 colours that the writer would have to store in one image).
const { parse, number, UsageError, FileError, readInput, writeOutput } = require('../cli');
const animation = require('../../animation');

const usage = `Usage: gifsmith optimize <in.gif> -o <out.gif>

Writes the GIF again through gifsmith's animation writer (only the changed rectangle of each
frame, transparency for unchanged pixels, the smaller palette plan) and prints the sizes
before and after. Every frame looks exactly as before (with --lossy, within its error): when
the result is not smaller, the GIF has nothing to write again (no images, or a 0 x 0 screen),
or a frame would change (a screen of more than 256 colours, made of several images), the
input's bytes are written unchanged, and the command says so.

Options:
  -o, --output FILE   the GIF to write (required; may be the input)
  --lossy N           0 (exact, the default) to 100: smaller files, each colour off by at
                      most N/3 (rounded up) in red, green or blue
  -h, --help          show this help`;

const options = { output: { type: 'string', short: 'o' }, lossy: { type: 'string' } };

// Whether `after` shows what `before` shows, as long, each channel within `error`: the writer
// merges identical consecutive frames, adding their delays. Fully transparent pixels match
// whatever their colour.
function playsAs(after, before, error) {
  const screen = (data) => {
    const d = Buffer.from(data);
    for (let i = 0; i < d.length; i += 4) if (d[i + 3] === 0) d.writeUInt32BE(0, i);
    return d;
  };
  const near = (a, b) => {
    if (error === 0) return a.equals(b);
    for (let i = 0; i < a.length; i++) if (Math.abs(a[i] - b[i]) > error) return false;
    return true;
  };
  const shown = [];
  for (const f of before) {
    const data = screen(f.data);
    const last = shown[shown.length - 1];
    if (last && last.data.equals(data)) last.delay += f.delay;
    else shown.push({ data, delay: f.delay });
  }
  return after.length === shown.length &&
    after.every((f, i) => near(screen(f.data), shown[i].data) && f.delay === shown[i].delay);
}

async function run(argv) {
  const { values, positionals } = parse(argv, options);
  if (positionals.length !== 1) throw new UsageError('needs one GIF file');
  if (!values.output) throw new UsageError('needs an output file: -o out.gif');
  const lossy = number('lossy', values.lossy, { min: 0, max: 100, integer: true }) ?? 0;
  const [file] = positionals;
  const input = readInput(file, 'GIF');
  const { decodeSync, encodeSync } = animation;
  let decoded;
  try {
    decoded = decodeSync(input);
  } catch (e) {
    throw new FileError(file, e.message.split('\n')[0]);
  }
  const { width, height, loop } = decoded;
  // A valid GIF the writer cannot store (it writes at least one frame of at least one pixel):
  // there is nothing to make smaller, so the input stays as it is, like any it cannot shrink.
  const empty = decoded.frames.length === 0 ? 'no images' : width === 0 || height === 0 ? `a ${width} x ${height} screen` : '';
  if (empty) {
    await writeOutput(values.output, input);
    console.log(`${file}: ${input.length} bytes; ${empty}, nothing to re-encode, so ${values.output} keeps the input's bytes`);
    return;
  }
  const frames = decoded.frames.map((f) => ({ data: f.data, delay: f.delay }));
  let output;
  try {
    output = encodeSync(frames, { width, height, loop, lossy });
  } catch (e) {
    throw new FileError(file, `could not be written again: ${e.message.split('\n')[0]}`);
  }
  if (output.length < input.length && !playsAs(decodeSync(output).frames, decoded.frames, Math.ceil(lossy / 3))) {
    // A screen of more than 256 colours (images with tables of their own, side by side) where
    // the writer must store them in one rectangle: it would be quantised.
    await writeOutput(values.output, input);
    console.log(`${file}: ${input.length} bytes; re-encoded (${output.length} bytes) some frames ` +
      `would change colours, so ${values.output} keeps the input's bytes`);
  } else if (output.length < input.length) {
    await writeOutput(values.output, output);
    const saved = input.length - output.length;
    const percent = (100 * saved) / input.length;
    console.log(`${file}: ${input.length} bytes -> ${values.output}: ${output.length} bytes ` +
      `(${saved} bytes smaller, ${percent.toFixed(percent < 1 ? 2 : 1)}%)`);
  } else {
    await writeOutput(values.output, input);
    console.log(`${file}: ${input.length} bytes; re-encoded it would be ${output.length} bytes, ` +
      `so ${values.output} keeps the input's bytes`);
  }
}

module.exports = { summary: 'make a GIF smaller without changing its pictures', usage, run };
