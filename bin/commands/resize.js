'use strict';
// gifsmith resize: gifsmith edit --resize, with the sides as flags of their own.
const cli = require('../cli');
const encoding = require('../encoding');
const edit = require('./edit');

const usage = `Usage: gifsmith resize <in.gif> -o <out.gif> --width W [--height H] [options]

Scales every frame of an animation (on premultiplied alpha, so transparent pixels lend no
colour), keeping its timing and loop count. One side alone keeps the aspect ratio.

Options:
  --width W, --height H  the new size, 1 to 65535 each (one at least)
${edit.resizeHelp}
${encoding.help}
  -o, --output FILE   the GIF to write (required; may be the input)
  -h, --help          show this help

Example: gifsmith resize upload.gif -o thumb.gif --width 128`;

const specs = { ...edit.specs, ...edit.resizeSpecs, width: { type: 'string' }, height: { type: 'string' } };

async function run(argv) {
  const { values, positionals } = cli.parse(argv, specs);
  const { file, input } = edit.files(positionals, values);
  const width = cli.number('width', values.width, { min: 1, max: 65535, integer: true });
  const height = cli.number('height', values.height, { min: 1, max: 65535, integer: true });
  if (width === undefined && height === undefined) throw new cli.UsageError('needs --width, --height or both');
  await edit.edit(file, input, values.output, { resize: edit.resizeOptions({ width, height }, values), ...encoding.encodingOptions(values) });
}

module.exports = { summary: 'scale an animation (thumbnails)', usage, run };
