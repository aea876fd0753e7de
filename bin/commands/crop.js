'use strict';
// gifsmith crop: gifsmith edit --crop, with the rectangle as flags of its own.
const cli = require('../cli');
const encoding = require('../encoding');
const edit = require('./edit');

const usage = `Usage: gifsmith crop <in.gif> -o <out.gif> --width W --height H [--left L] [--top T]

Keeps the W x H rectangle of every frame whose top left corner is at (L, T) (default 0, 0),
with the timing and loop count as they were.

Options:
  --left L, --top T      the corner, 0 to 65535 (default 0)
  --width W, --height H  the size, 1 to 65535 (required)
${encoding.help}
  -o, --output FILE   the GIF to write (required; may be the input)
  -h, --help          show this help`;

const specs = { ...edit.specs, left: { type: 'string' }, top: { type: 'string' }, width: { type: 'string' }, height: { type: 'string' } };

async function run(argv) {
  const { values, positionals } = cli.parse(argv, specs);
  const { file, input } = edit.files(positionals, values);
  const side = (name, min) => cli.number(name, values[name], { min, max: 65535, integer: true });
  const crop = { left: side('left', 0) ?? 0, top: side('top', 0) ?? 0, width: side('width', 1), height: side('height', 1) };
  if (crop.width === undefined || crop.height === undefined) throw new cli.UsageError('needs --width and --height');
  await edit.edit(file, input, values.output, { crop, ...encoding.encodingOptions(values) });
}

module.exports = { summary: 'cut a rectangle out of every frame of an animation', usage, run };
