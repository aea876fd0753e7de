'use strict';
// gifsmith encode: PNG frames (files, or a folder in natural name order) into one animated GIF.
const os = require('node:os');
const cli = require('../cli');
const encoding = require('../encoding');
const { inputFrames } = require('../timeline');
const { readPngAsync } = require('../png');
const animation = require('../../animation');

const { AnimationEncoder } = animation;

const usage = `Usage: gifsmith encode -o out.gif <frame.png ...|folder|frames.json>

Makes an animated GIF from PNG frames of one size, in the order given (with a warning when
the names are not in natural order). A folder gives its frames.json when it has one (what
gifsmith frames writes: each frame's file and delay, and the loop count), otherwise its PNG
files in natural name order (frame2.png before frame10.png).

Options:
  -o, --output FILE   the GIF to write (required)
  --fps N             frames per second (default: the timeline's delays, or 10)
  --delay MS          milliseconds per frame, instead of --fps
  --delays MS,MS,...  milliseconds of each frame, one per frame
  --loop N            how many times it plays; 0 = for ever (default: the timeline's, or 0)
${encoding.help}
  --max-size SIZE     the largest file to make (10MB, 500kB, 2MiB): stronger settings are
                      tried until it fits; the settings chosen are printed
  --allow-resize      with --max-size, the screen may be made smaller as a last resort
  -h, --help          show this help`;

const options = {
  output: { type: 'string', short: 'o' },
  fps: { type: 'string' },
  delay: { type: 'string' },
  delays: { type: 'string' },
  loop: { type: 'string' },
  ...encoding.specs,
  'max-size': { type: 'string' },
  'allow-resize': { type: 'boolean' },
};

// The timing asked for (--delays, --delay or --fps), checked, and the other encoder options.
function settings(values) {
  const timing = ['fps', 'delay', 'delays'].filter((k) => values[k] !== undefined);
  if (timing.length === 2) throw new cli.UsageError(`give --${timing[0]} or --${timing[1]}, not both`);
  if (timing.length === 3) throw new cli.UsageError('give one of --fps, --delay and --delays');
  const list = values.delays?.split(',').map((text) => cli.number('delays', text, { min: 0, max: 655350, integer: true }));
  const fps = cli.number('fps', values.fps, { min: 0.01, max: 100 });
  const delay = cli.number('delay', values.delay, { min: 0, max: 655350, integer: true });
  const opts = {
    loop: cli.number('loop', values.loop, { min: 0, max: 65535, integer: true }),
    ...encoding.encodingOptions(values),
    maxBytes: cli.size('max-size', values['max-size']),
    allowResize: values['allow-resize'] || undefined,
  };
  if (opts.allowResize && opts.maxBytes === undefined) throw new cli.UsageError('--allow-resize needs --max-size');
  for (const k of Object.keys(opts)) if (opts[k] === undefined) delete opts[k];
  return { list, every: delay ?? (fps && Math.round(1000 / fps)), opts };
}

// Each frame's delay in ms: what the command line asked for, else the timeline's, else 10
// frames a second.
function frameDelays(timing, input) {
  const count = input.files.length;
  if (!timing.list) return input.delays.map((d) => timing.every ?? d ?? 100);
  if (timing.list.length !== count) {
    const n = timing.list.length;
    throw new cli.UsageError(`--delays gives ${n} delay${n === 1 ? '' : 's'} for ${count} frame${count === 1 ? '' : 's'}`);
  }
  return timing.list;
}

// One PNG file is read and decoded ahead of the encoder, off the main thread. Frames in the
// encoder at once (their images made in parallel, each needing several times its RGBA bytes
// while it is made) are as many as fit in about 12 MiB of RGBA, 2 to 6 of them: the threads
// are kept busy while resident memory stays a few frames (about 240 MB at the peak for
// 1280 x 720 frames of many colours).
const AHEAD = 1;
const THREADS = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
const inFlight = (frameBytes) => Math.max(2, Math.min(6, THREADS, Math.floor((12 << 20) / frameBytes)));

// The PNGs of `files` in order, { file, png }, each read and decoded off the main thread; the
// next AHEAD are on their way while one is handed out. A failure is thrown at its turn.
async function* readAhead(files) {
  const pending = [];
  let next = 0;
  const start = () => {
    const file = files[next++];
    const p = readPngAsync(file).then((png) => ({ file, png }));
    p.catch(() => {}); // met when its turn comes, or dropped with the run
    pending.push(p);
  };
  while (next < files.length && pending.length < AHEAD) start();
  while (pending.length > 0) {
    const frame = await pending.shift();
    if (next < files.length) start();
    yield frame;
  }
}

// Checks each frame's size against a GIF's limits and the first frame's.
function sizeCheck() {
  let first;
  return (file, png) => {
    if (png.width > 65535 || png.height > 65535) {
      throw new cli.FileError(file, `${png.width}x${png.height}: a GIF is at most 65535x65535`);
    }
    if (!first) first = { file, width: png.width, height: png.height };
    else if (png.width !== first.width || png.height !== first.height) {
      const was = `the first frame (${first.file}) is ${first.width}x${first.height}`;
      throw new cli.FileError(file, `${png.width}x${png.height}, but ${was}`);
    }
    return first;
  };
}

const encoderFailure = (output, e) => (e instanceof cli.FileError ? e : new cli.FileError(output, e.message.split('\n')[0]));

// The frames fed to an AnimationEncoder as they are decoded, a few of them in flight (their
// images made in parallel), its bytes written as they are complete: memory holds the frames
// read ahead and in flight and the encoder's window, whatever the count.
async function encodeStreaming(output, files, delays, opts) {
  const bar = cli.progress('encoding frame', files.length);
  const check = sizeCheck();
  const out = await cli.openOutput(output);
  let encoder;
  let first;
  let bytes = 0;
  let writes = Promise.resolve();
  // Takes what is complete now and queues its write after the earlier ones.
  const take = (piece) => {
    bytes += piece.length;
    if (piece.length > 0) writes = writes.then(() => out.write(piece));
  };
  const flight = new Set();
  try {
    let count = 0;
    let done = 0;
    for await (const { file, png } of readAhead(files)) {
      first = check(file, png);
      let added;
      try {
        encoder ??= new AnimationEncoder({ width: first.width, height: first.height, ...opts });
        added = encoder.addAsync({ data: png.data, delay: delays[count] });
      } catch (e) {
        throw encoderFailure(output, e);
      }
      count++;
      const step = added.then(() => {
        flight.delete(step);
        take(encoder.takeBytes());
        bar.update(++done);
      }, (e) => {
        throw encoderFailure(output, e);
      });
      flight.add(step);
      if (flight.size >= inFlight(first.width * first.height * 4)) await Promise.race(flight);
    }
    await Promise.all(flight);
    try {
      take(encoder.finish());
    } catch (e) {
      throw encoderFailure(output, e);
    }
    await writes;
    await out.commit();
  } catch (e) {
    // Every step started ends before the file goes.
    await Promise.allSettled([...flight, writes]);
    await out.abort();
    throw e;
  } finally {
    bar.end();
  }
  return { bytes, first };
}

// Every frame held, for encodeSync's search of settings that fit --max-size.
async function encodeWhole(output, files, delays, opts) {
  const bar = cli.progress('reading frames', files.length);
  const check = sizeCheck();
  const frames = [];
  let first;
  try {
    for await (const { file, png } of readAhead(files)) {
      first = check(file, png);
      frames.push({ data: png.data, delay: delays[frames.length] });
      bar.update(frames.length);
    }
  } finally {
    bar.end();
  }
  if (process.stderr.isTTY) process.stderr.write(`encoding ${frames.length} frames\r`);
  let gif;
  let chosen;
  try {
    gif = animation.encodeSync(frames, { width: first.width, height: first.height, ...opts, onSettings: (s) => { chosen = s; } });
  } catch (e) {
    if (e.code === 'BudgetExceeded') {
      const more = opts.allowResize ? '' : '; --allow-resize may make it smaller';
      throw new cli.FileError(output, `does not fit in ${e.maxBytes} bytes: the smallest file made is ${e.bytes} bytes${more}`);
    }
    throw new cli.FileError(output, e.message.split('\n')[0]);
  }
  if (process.stderr.isTTY) process.stderr.write('\x1b[K');
  await cli.writeOutput(output, gif);
  return { bytes: gif.length, first, chosen };
}

async function run(argv) {
  const { values, positionals } = cli.parse(argv, options);
  if (!values.output) throw new cli.UsageError('needs an output file: -o out.gif');
  if (positionals.length === 0) throw new cli.UsageError('needs PNG files or a folder of them');
  const timing = settings(values);
  const input = inputFrames(positionals);
  const delays = frameDelays(timing, input);
  const opts = { loop: input.loop ?? 0, ...timing.opts };
  if (input.unordered) {
    const [a, b] = input.unordered;
    console.error(`gifsmith encode: warning: ${a} comes before ${b}, not in natural order; the frames are encoded in the order given (give the folder for natural order)`);
  }
  const { files } = input;
  const { bytes, first, chosen } = opts.maxBytes === undefined
    ? await encodeStreaming(values.output, files, delays, opts)
    : await encodeWhole(values.output, files, delays, opts);
  const count = `${files.length} frame${files.length === 1 ? '' : 's'}`;
  console.log(`${values.output}: ${bytes} bytes, ${count}, ${first.width}x${first.height}`);
  if (chosen) {
    const scale = chosen.scale === 1 ? '' : `, screen scaled by ${chosen.scale}`;
    console.log(`to fit ${opts.maxBytes} bytes: --interframe-error ${chosen.interframeError} --lossy ${chosen.lossy} ` +
      `--colors ${chosen.colors}${scale} (${chosen.tries} tries)`);
  }
}

module.exports = { summary: 'make an animated GIF from PNG frames', usage, run };
