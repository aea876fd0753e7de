'use strict';
// gifsmith optimize: a GIF decoded and written again by the animation writer, kept only when it
// comes out smaller; the pictures do not change (each frame has at most 256 colours, so the
// writer's palettes are exact).
const { parse, UsageError, FileError, readInput, writeOutput } = require('../cli');
const animation = require('../../animation');

const usage = `Usage: gifsmith optimize <in.gif> -o <out.gif>

Writes the GIF again through gifsmith's animation writer (only the changed rectangle of each
frame, transparency for unchanged pixels, the smaller palette plan) and prints the sizes
before and after. Every frame looks exactly as before. When the result is not smaller, the
input's bytes are written unchanged, and the command says so.

Options:
  -o, --output FILE   the GIF to write (required; may be the input)
  -h, --help          show this help`;

const options = { output: { type: 'string', short: 'o' } };

function run(argv) {
  const { values, positionals } = parse(argv, options);
  if (positionals.length !== 1) throw new UsageError('needs one GIF file');
  if (!values.output) throw new UsageError('needs an output file: -o out.gif');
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
  const frames = decoded.frames.map((f) => ({ data: f.data, delay: f.delay }));
  let output;
  try {
    output = encodeSync(frames, { width, height, loop });
  } catch (e) {
    throw new FileError(file, `could not be written again: ${e.message.split('\n')[0]}`);
  }
  if (output.length < input.length) {
    writeOutput(values.output, output);
    const saved = input.length - output.length;
    const percent = (100 * saved) / input.length;
    console.log(`${file}: ${input.length} bytes -> ${values.output}: ${output.length} bytes ` +
      `(${saved} bytes smaller, ${percent.toFixed(percent < 1 ? 2 : 1)}%)`);
  } else {
    writeOutput(values.output, input);
    console.log(`${file}: ${input.length} bytes; re-encoded it would be ${output.length} bytes, ` +
      `so ${values.output} keeps the input's bytes`);
  }
}

module.exports = { summary: 'make a GIF smaller without changing its pictures', usage, run };
