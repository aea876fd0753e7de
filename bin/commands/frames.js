'use strict';
// gifsmith frames: every frame of a GIF as it appears on screen, as PNG files.
const os = require('node:os');
const path = require('node:path');
const { parse, UsageError, FileError, readInput, writeOutput, makeFolder, progress, stem } = require('../cli');
const { TIMELINE, timelineText } = require('../timeline');
const { writePng } = require('../png');
const animation = require('../../animation');

// How many frames are encoded and written at once.
const WRITERS = Math.max(2, os.availableParallelism ? os.availableParallelism() : os.cpus().length);

const usage = `Usage: gifsmith frames <in.gif> -o <folder> [--first]

Writes every frame as it appears on screen (the whole canvas, after the earlier frames and
their disposal) as PNG files named after the GIF: in-0001.png, in-0002.png, ..., and the
timeline beside them in frames.json (each file and its delay in ms, and the loop count), which
gifsmith encode reads when given the folder: frames then encode keeps the timing.

Options:
  -o, --output FOLDER   where to write the PNG files (made when missing; default: .)
  --first               only the first frame (a thumbnail)
  -h, --help            show this help`;

const options = { output: { type: 'string', short: 'o' }, first: { type: 'boolean' } };

async function run(argv) {
  const { values, positionals } = parse(argv, options);
  if (positionals.length !== 1) throw new UsageError('needs one GIF file');
  const [file] = positionals;
  const out = values.output ?? '.';
  const gif = readInput(file, 'GIF');
  makeFolder(out);
  // Frames are composited here one at a time and written on other threads, a few at once: only
  // the canvas and the frames being written are held.
  const names = [];
  const timeline = [];
  const bar = progress('writing frame');
  const writing = new Set();
  let written = 0;
  let reader;
  try {
    reader = animation.readFrames(gif);
    if (reader.width === 0 || reader.height === 0) {
      throw new FileError(file, `its screen is ${reader.width}x${reader.height}: no pixels to write as PNG`);
    }
    for (const frame of reader) {
      const name = `${stem(file)}-${String(names.length + 1).padStart(4, '0')}.png`;
      const write = writePng(path.join(out, name), reader.width, reader.height, frame.data).then(() => {
        writing.delete(write);
        bar.update(++written);
      });
      writing.add(write);
      names.push(name);
      timeline.push({ file: name, delay: frame.delay });
      if (writing.size >= WRITERS) await Promise.race(writing);
      if (values.first) break;
    }
    await Promise.all(writing);
  } catch (e) {
    // Every write started ends (each removes its own temporary file on failure) before the
    // failure is told.
    await Promise.allSettled(writing);
    if (e instanceof FileError) throw e;
    throw new FileError(file, `${reader ? `frame ${names.length + 1}: ` : ''}${e.message.split('\n')[0]}`);
  } finally {
    bar.end();
  }
  await writeOutput(path.join(out, TIMELINE), timelineText(reader.loop, timeline));
  const span = names.length > 1 ? `${names[0]} ... ${names.at(-1)}` : names[0] ?? 'no frames';
  const count = `${names.length} frame${names.length === 1 ? '' : 's'}`;
  console.log(`${path.join(out, path.sep)}: ${count} (${span}), ${reader.width}x${reader.height}`);
}

module.exports = { summary: 'write the frames of a GIF as PNG files', usage, run };
