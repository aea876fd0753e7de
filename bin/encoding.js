'use strict';
// The encoding flags every GIF-writing command takes (encode, resize, crop, edit): their parseArgs
// specs, their help lines, and the writer options they give.
const cli = require('./cli');

const specs = {
  colors: { type: 'string' },
  effort: { type: 'string' },
  dither: { type: 'string' },
  'no-optimize': { type: 'boolean' },
  'interframe-error': { type: 'string' },
  lossy: { type: 'string' },
};

const help = `  --colors N          at most N colours per palette, 2 to 256 (default 256)
  --effort N          1 (fastest) to 10 (smallest, best colours)
  --dither N          dithering strength, 0 (none) to 1
  --no-optimize       store every frame whole, without diffing against the previous one
  --interframe-error N  0 to 32 (default 0, or 2 with a resize): pixels within N (the
                      distance in RGB, as sharp's interFrameMaxError) of what is on screen
                      stay as they are (smaller files from noisy video)
  --lossy N           0 (exact, the default) to 100: smaller files, each colour off by at
                      most N/3 (rounded up) in red, green or blue`;

// The writer options given on the command line; absent flags are left out.
function encodingOptions(values) {
  const opts = {
    colors: cli.number('colors', values.colors, { min: 2, max: 256, integer: true }),
    effort: cli.number('effort', values.effort, { min: 1, max: 10, integer: true }),
    dither: cli.number('dither', values.dither, { min: 0, max: 1 }),
    optimize: !values['no-optimize'],
    interframeError: cli.number('interframe-error', values['interframe-error'], { min: 0, max: 32, integer: true }),
    lossy: cli.number('lossy', values.lossy, { min: 0, max: 100, integer: true }),
  };
  for (const k of Object.keys(opts)) if (opts[k] === undefined) delete opts[k];
  return opts;
}

module.exports = { specs, help, encodingOptions };
