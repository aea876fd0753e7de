'use strict';
// Shared test helpers: the addon, assertions on thrown or rejected { code, message }, a seeded
// random generator, DecodeOptions from a table's flags with the Decoder's message prefixes,
// and the shared corpus (absent in a user's clone: tests skip with `noCorpus`).
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const gifsmith = require('..');

// Asserts that fn throws an Error with exactly this code and message (code undefined = none).
function throwsWith(fn, code, message) {
  let thrown;
  try {
    fn();
  } catch (e) {
    thrown = e;
  }
  return checkError(thrown, code, message);
}

// Asserts that `promise` rejects with an Error of exactly this code and message.
async function rejectsWith(promise, code, message) {
  let thrown;
  try {
    await promise;
  } catch (e) {
    thrown = e;
  }
  return checkError(thrown, code, message);
}

function checkError(thrown, code, message) {
  assert.ok(thrown instanceof Error, `expected an Error, got ${thrown}`);
  if (message instanceof RegExp) assert.match(thrown.message, message);
  else assert.equal(thrown.message, message);
  assert.equal(thrown.code, code);
  return thrown;
}

// Deterministic pseudo-random 32-bit numbers (xorshift32), so a failure reproduces.
function rng(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s;
  };
}

// Bytes of the generator's top eight bits.
function byteRng(seed) {
  const next = rng(seed);
  return () => next() >>> 24;
}

// The Decoder's failure prefixes, at creation and at a frame step.
const CREATE = 'Failed to create a GIF decoder: ';
const NEXT = 'Failed to get next frame info: ';

// A DecodeOptions with the settings a test case names.
function decodeOptions({ rgba = false, limit, allow, endCode, consistent, skip } = {}) {
  const { DecodeOptions, ColorOutput } = gifsmith;
  const o = new DecodeOptions();
  if (rgba) o.setColorOutput(ColorOutput.Rgba);
  if (limit !== undefined) o.setMemoryLimit(limit);
  if (allow) o.allowUnknownBlocks(true);
  if (endCode) o.checkLzwEndCode(true);
  if (consistent) o.checkFrameConsistency(true);
  if (skip) o.skipFrameDecoding(true);
  return o;
}

const corpusDir = path.join(__dirname, '..', '..', 'shared', 'corpus');
const manifest = fs.existsSync(path.join(corpusDir, 'manifest.json'))
  ? JSON.parse(fs.readFileSync(path.join(corpusDir, 'manifest.json'), 'utf8'))
  : null;
const noCorpus = manifest ? false : 'no corpus at ../shared/corpus';
const corpusFile = (rel) => fs.readFileSync(path.join(corpusDir, rel));
const corpusJson = (rel) => JSON.parse(corpusFile(rel).toString('utf8'));

// Each valid file's frames as a browser shows them ({ id: { width, height, frames, delays_cs } }):
// coalesced.json's, with browser.json's where it gives them (where browsers composite otherwise
// than the program that made coalesced.json).
const corpusScreens = () => ({ ...corpusJson('coalesced.json').files, ...corpusJson('browser.json').files });

// The hash coalesced.json gives a frame: SHA-256 of its RGBA with every fully transparent
// pixel's colour set to 0,0,0.
function screenHash(data) {
  const d = Buffer.from(data);
  for (let i = 0; i < d.length; i += 4) if (d[i + 3] === 0) d[i] = d[i + 1] = d[i + 2] = 0;
  return crypto.createHash('sha256').update(d).digest('hex');
}

module.exports = {
  gifsmith, throwsWith, rejectsWith, rng, byteRng, CREATE, NEXT, decodeOptions, corpusDir, manifest, noCorpus, corpusFile, corpusJson,
  corpusScreens, screenHash,
};
