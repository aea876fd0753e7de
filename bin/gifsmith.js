#!/usr/bin/env node
'use strict';
// The gifsmith command: `demo` writes a generated animation, `info` describes a GIF file.
const fs = require('node:fs');
const path = require('node:path');
const { Encoder, Decoder, Frame, DisposalMethod } = require('..');

const usage = `Usage: gifsmith <command> [arguments]

Commands:
  demo [out.gif]     write an animated GIF made from generated frames (default: gifsmith-demo.gif)
  info <file.gif>    print the screen size, loop count, palette and one line per frame

Options:
  -h, --help         show this help
  -v, --version      show the version`;

const disposalNames = Object.fromEntries(Object.entries(DisposalMethod).map(([k, v]) => [v, k]));

// A rotating colour wheel over a gradient background: full colour, so it is quantised.
function demoFrames(width, height, count) {
  const frames = [];
  for (let n = 0; n < count; n++) {
    const px = Buffer.alloc(width * height * 4);
    const turn = (2 * Math.PI * n) / count;
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const dx = x - width / 2, dy = y - height / 2;
        const r = Math.hypot(dx, dy) / (Math.min(width, height) / 2);
        const a = Math.atan2(dy, dx) + turn;
        const i = (y * width + x) * 4;
        if (r < 0.9) {
          px[i] = 128 + 127 * Math.cos(a);
          px[i + 1] = 128 + 127 * Math.cos(a + 2.094);
          px[i + 2] = 128 + 127 * Math.cos(a + 4.189);
        } else {
          px[i] = (x * 255) / width;
          px[i + 1] = (y * 255) / height;
          px[i + 2] = 96;
        }
        px[i + 3] = 255;
      }
    }
    const frame = Frame.fromRgba(width, height, px);
    frame.delay = 8;
    frames.push(frame);
  }
  return frames;
}

function demo(out = 'gifsmith-demo.gif') {
  const width = 160, height = 120, count = 12;
  const encoder = new Encoder(width, height);
  encoder.setRepeat(-1);
  for (const frame of demoFrames(width, height, count)) encoder.addFrame(frame);
  const gif = encoder.getBuffer();
  fs.writeFileSync(out, gif);
  console.log(`${path.resolve(out)}: ${gif.length} bytes, ${count} frames, ${width}x${height}`);
}

function info(file) {
  if (!file) throw new Error('info needs a GIF file: gifsmith info <file.gif>');
  const decoder = new Decoder(fs.readFileSync(file));
  const loops = decoder.loops === -1 ? 'forever' : decoder.loops === 0 ? 'no loop extension' : `${decoder.loops}`;
  const global = decoder.globalPalette;
  console.log(`${file}: ${decoder.width}x${decoder.height}, loops: ${loops}, ` +
    `global palette: ${global ? `${global.length / 3} colors` : 'none'}`);
  let n = 0;
  for (let f = decoder.nextFrameInfo(); f; f = decoder.nextFrameInfo()) {
    const local = f.palette ? `${f.palette.length / 3} colors` : 'none';
    console.log(`frame ${n++}: at ${f.left},${f.top} size ${f.width}x${f.height}, delay ${f.delay}, ` +
      `dispose ${disposalNames[f.dispose]}, transparent ${f.transparent ?? 'none'}, ` +
      `local palette ${local}, interlaced ${f.interlaced ? 'yes' : 'no'}`);
  }
  console.log(`${n} frame${n === 1 ? '' : 's'}`);
}

function main(argv) {
  const [command, ...rest] = argv;
  if (!command || command === '-h' || command === '--help' || command === 'help') {
    console.log(usage);
    return command ? 0 : 1;
  }
  if (command === '-v' || command === '--version') {
    console.log(require('../package.json').version);
    return 0;
  }
  try {
    if (command === 'demo') demo(rest[0]);
    else if (command === 'info') info(rest[0]);
    else {
      console.error(`gifsmith: unknown command '${command}' (see gifsmith --help)`);
      return 2;
    }
  } catch (e) {
    const what = e.code === 'ENOENT' ? `no such file: ${e.path}` : e.message.split('\n')[0];
    console.error(`gifsmith: ${what}`);
    return 1;
  }
  return 0;
}

process.exitCode = main(process.argv.slice(2));
