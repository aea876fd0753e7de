'use strict';
// gifsmith frames: every frame of a GIF as it appears on screen, as PNG files.
const fs = require('node:fs');
const path = require('node:path');
const { parse, UsageError, FileError, readInput, progress, stem, systemWords } = require('../cli');
const { writePng } = require('../png');
const { animation } = require('../animation');

const usage = `Usage: gifsmith frames <in.gif> -o <folder> [--first]

Writes every frame as it appears on screen (the whole canvas, after the earlier frames and
their disposal) as PNG files named after the GIF: in-0001.png, in-0002.png, ...

Options:
  -o, --output FOLDER   where to write the PNG files (made when missing; default: .)
  --first               only the first frame (a thumbnail)
  -h, --help            show this help`;

const options = { output: { type: 'string', short: 'o' }, first: { type: 'boolean' } };

function run(argv) {
  const { values, positionals } = parse(argv, options);
  if (positionals.length !== 1) throw new UsageError('needs one GIF file');
  const [file] = positionals;
  const out = values.output ?? '.';
  const gif = readInput(file, 'GIF');
  let decoded;
  try {
    decoded = animation().decodeSync(gif);
  } catch (e) {
    throw new FileError(file, e.message.split('\n')[0]);
  }
  const frames = values.first ? decoded.frames.slice(0, 1) : decoded.frames;
  try {
    fs.mkdirSync(out, { recursive: true });
  } catch (e) {
    throw new FileError(out, systemWords(e));
  }
  const digits = Math.max(4, String(frames.length).length);
  const names = frames.map((_, i) => `${stem(file)}-${String(i + 1).padStart(digits, '0')}.png`);
  const bar = progress('writing frames', frames.length);
  frames.forEach((frame, i) => {
    writePng(path.join(out, names[i]), decoded.width, decoded.height, frame.data);
    bar.update(i + 1);
  });
  bar.end();
  const span = names.length > 1 ? `${names[0]} ... ${names.at(-1)}` : names[0] ?? 'nothing';
  console.log(`${path.join(out, path.sep)}: ${frames.length} frame${frames.length === 1 ? '' : 's'} (${span}), ${decoded.width}x${decoded.height}`);
}

module.exports = { summary: 'write the frames of a GIF as PNG files', usage, run };
