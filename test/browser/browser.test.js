'use strict';
// The frames of gifsmith/animation against a real browser: headless Chromium composites every
// file of the shared corpus and every hand-made animation of the suite, and each of its frames
// must equal decodeSync's pixel for pixel (the colour under alpha 0 does not count; where
// Chromium grows the canvas for an image past the logical screen, the screen's own region is
// compared). The same again for each file written anew by encodeSync from decodeSync's frames,
// so the writer's idea of the screen is the browser's too. Skipped, and said so, without a
// browser. Run alone: node --test test/browser/
const test = require('node:test');
const assert = require('node:assert/strict');
const { decodeSync, encodeSync } = require('../../animation');
const { manifest, noCorpus, corpusFile } = require('../helpers');
const { compositing, compositingFile, richAnimation, localTablesOnly } = require('../animations');
const { findChromium, openChromium } = require('./chromium');

const executable = findChromium();
const noBrowser = executable ? false
  : `no Chromium (${process.env.CHROMIUM ? `none at CHROMIUM=${process.env.CHROMIUM}` : 'no chromium on the PATH'}): the browser check did not run`;

// decodeSync's frames, with the frames completed before a failure; none when the file is
// refused before its first image. `refused` is the failure.
function ours(file) {
  try {
    return decodeSync(file);
  } catch (refused) {
    try {
      return { ...decodeSync(file, { partial: true }), refused };
    } catch {
      return { width: 0, height: 0, frames: [], refused };
    }
  }
}

// The first pixel where a frame differs from the browser's, or null.
function firstDifference(data, width, height, shown) {
  if (shown.width < width || shown.height < height) {
    return `the browser's canvas is ${shown.width} x ${shown.height}, the screen ${width} x ${height}`;
  }
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const j = (y * shown.width + x) * 4;
      if (data[i + 3] === 0 && shown.rgba[j + 3] === 0) continue;
      if (data.readUInt32BE(i) !== shown.rgba.readUInt32BE(j)) {
        return `pixel ${x},${y}: gifsmith ${[...data.subarray(i, i + 4)]}, the browser ${[...shown.rgba.subarray(j, j + 4)]}`;
      }
    }
  }
  return null;
}

// Compares one file: 'identical', 'differ' or 'skipped' (a file gifsmith refuses part-way
// where the browser reads on past the failure: the frames before it still have to agree),
// with what was seen.
async function check(browser, file) {
  const want = ours(file);
  const shown = await browser.framesOf(file);
  const notes = [];
  if (shown.error) notes.push(`the browser: ${shown.error}`);
  const n = Math.min(want.frames.length, shown.frames.length);
  for (let k = 0; k < n; k++) {
    const f = shown.frames[k];
    const d = firstDifference(want.frames[k].data, want.width, want.height, f);
    if (d) return { result: 'differ', note: `frame ${k}: ${d}` };
    if (f.width !== want.width || f.height !== want.height) {
      notes.push(`frame ${k}: the browser's canvas grows to ${f.width} x ${f.height}`);
    }
  }
  if (want.frames.length === shown.frames.length) return { result: 'identical', note: notes.join('; ') };
  const counts = `gifsmith ${want.frames.length} frames, the browser ${shown.frames.length}`;
  if (want.refused && shown.frames.length > want.frames.length) {
    return { result: 'skipped', note: `${counts}: gifsmith refuses the file (${want.refused.message}), the browser reads on` };
  }
  return { result: 'differ', note: [counts, ...notes].join('; ') };
}

// The file encodeSync writes from decodeSync's frames, when there is one to write.
function rewritten(file) {
  const got = ours(file);
  if (got.refused || got.frames.length === 0 || got.width === 0 || got.height === 0) return null;
  return encodeSync(got.frames, { width: got.width, height: got.height, loop: got.loop });
}

// Checks every file, tallies the results, reports them and fails on any difference.
async function checkAll(t, browser, files, label) {
  const tally = { identical: 0, differ: 0, skipped: 0 };
  const seen = [];
  for (const [name, file] of files) {
    const { result, note } = await check(browser, file);
    tally[result]++;
    if (result !== 'identical' || note) seen.push(`${result}: ${name}${note ? ` (${note})` : ''}`);
  }
  t.diagnostic(`${label}: ${tally.identical} identical, ${tally.differ} differ, ${tally.skipped} skipped (${browser.version})`);
  for (const line of seen) t.diagnostic(`  ${line}`);
  assert.equal(tally.differ, 0, seen.filter((l) => l.startsWith('differ')).join('\n'));
  return tally;
}

let browser;
test.before(async () => {
  if (!noBrowser) browser = await openChromium(executable);
});
test.after(async () => {
  if (browser) await browser.close();
});

const corpus = noCorpus ? [] : manifest.files.map((r) => [r.id, corpusFile(r.file)]);
const handMade = [
  ...compositing.map((c) => [c[0], compositingFile(c)]),
  ['rich animation', richAnimation()],
  ['local tables only', localTablesOnly()],
];
const again = (files) => files.map(([name, file]) => [`${name}, written anew`, rewritten(file)]).filter(([, f]) => f);

test('browser: every file of the shared corpus shows as decodeSync composites it', { skip: noBrowser || noCorpus }, async (t) => {
  const tally = await checkAll(t, browser, corpus, 'corpus');
  assert.equal(tally.identical + tally.skipped, corpus.length);
});

test('browser: the suite\'s hand-made animations show as decodeSync composites them', { skip: noBrowser }, async (t) => {
  const tally = await checkAll(t, browser, handMade, 'hand-made');
  assert.equal(tally.identical, handMade.length);
});

test('browser: files written by encodeSync from those frames show as decodeSync reads them back', { skip: noBrowser }, async (t) => {
  const files = again([...corpus, ...handMade]);
  const tally = await checkAll(t, browser, files, 'written anew');
  assert.equal(tally.identical, files.length);
});
