'use strict';
// The timeline file beside frames written by `gifsmith frames` (frames.json: each frame's file
// and delay in ms, and the loop count), and the frame list `gifsmith encode` takes: files,
// folders (their PNG files in natural order, or their frames.json) and timeline files.
const fs = require('node:fs');
const path = require('node:path');
const { FileError, UsageError, systemWords, natural } = require('./cli');

const TIMELINE = 'frames.json';

// The text of a timeline: { loop, frames: [{ file, delay }] }, file names relative to the
// timeline's folder, loop as gifsmith/animation counts it (0 = for ever, n = plays n times).
function timelineText(loop, frames) {
  const lines = frames.map((f) => `    ${JSON.stringify({ file: f.file, delay: f.delay })}`);
  return `{\n  "loop": ${loop},\n  "frames": [\n${lines.join(',\n')}\n  ]\n}\n`;
}

// Reads a timeline file: { loop, frames: [{ file (a path), delay }] }.
function readTimeline(file) {
  let value;
  try {
    value = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    throw new FileError(file, e instanceof SyntaxError ? `not a readable timeline (${e.message})` : systemWords(e));
  }
  const bad = (what) => new FileError(file, `not a readable timeline: ${what}`);
  if (value === null || typeof value !== 'object' || !Array.isArray(value.frames) || value.frames.length === 0) {
    throw bad('needs "frames", a non-empty list of { "file", "delay" }');
  }
  const loop = value.loop ?? 0;
  if (!Number.isInteger(loop) || loop < 0 || loop > 65536) throw bad(`"loop" must be an integer from 0 to 65536, got ${JSON.stringify(value.loop)}`);
  const dir = path.dirname(file);
  const frames = value.frames.map((f, i) => {
    if (f === null || typeof f !== 'object' || typeof f.file !== 'string' || f.file === '') {
      throw bad(`frame ${i + 1} needs a "file"`);
    }
    const delay = f.delay ?? undefined;
    if (delay !== undefined && !(typeof delay === 'number' && delay >= 0 && delay <= 655350)) {
      throw bad(`frame ${i + 1}: "delay" must be milliseconds from 0 to 655350, got ${JSON.stringify(f.delay)}`);
    }
    return { file: path.isAbsolute(f.file) ? f.file : path.join(dir, f.file), delay };
  });
  return { loop, frames };
}

// The frames named on the command line: { files, delays (ms or undefined each), loop
// (undefined unless a timeline gave it), unordered (two names given out of natural order, or
// undefined) }. A folder holding a timeline stands for it; otherwise for its PNG files in
// natural order. A .json file is a timeline.
function inputFrames(positionals) {
  const frames = [];
  let loop;
  let timelines = 0;
  const given = [];
  for (const arg of positionals) {
    let stat;
    try {
      stat = fs.statSync(arg);
    } catch (e) {
      throw new FileError(arg, systemWords(e));
    }
    let timeline;
    if (stat.isDirectory()) {
      const inside = path.join(arg, TIMELINE);
      if (fs.existsSync(inside)) timeline = inside;
      else {
        const pngs = fs.readdirSync(arg).filter((f) => /\.png$/i.test(f)).sort(natural);
        if (pngs.length === 0) throw new FileError(arg, 'the folder holds no .png file');
        frames.push(...pngs.map((f) => ({ file: path.join(arg, f), delay: undefined })));
        continue;
      }
    } else if (/\.json$/i.test(arg)) timeline = arg;
    if (timeline) {
      const t = readTimeline(timeline);
      timelines++;
      loop = t.loop;
      frames.push(...t.frames);
    } else {
      frames.push({ file: arg, delay: undefined });
      given.push(arg);
    }
  }
  if (timelines > 1) throw new UsageError('give one timeline (a frames.json or its folder), not several');
  let unordered;
  for (let i = 1; i < given.length && !unordered; i++) {
    if (natural(path.basename(given[i - 1]), path.basename(given[i])) > 0) unordered = [given[i - 1], given[i]];
  }
  return { files: frames.map((f) => f.file), delays: frames.map((f) => f.delay), loop, unordered };
}

module.exports = { TIMELINE, timelineText, readTimeline, inputFrames };
