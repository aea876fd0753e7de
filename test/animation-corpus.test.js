'use strict';
// gifsmith/animation against the shared corpus: every composited frame of the files in
// coalesced.json (made by an independent program; browser.json's frames, from Chromium, where
// it gives them) through each reading form, and every broken
// file refused as the Decoder refuses it, in each form.
const test = require('node:test');
const assert = require('node:assert/strict');
const { decode, decodeSync, readFrames } = require('../animation');
const { manifest, noCorpus, corpusFile, corpusScreens, screenHash, CREATE, NEXT } = require('./helpers');

// The four forms, each giving { width, height, frames } or throwing / rejecting.
const forms = {
  decodeSync: async (buf, o) => decodeSync(buf, o),
  decode: (buf, o) => decode(buf, o),
  'readFrames (for...of)': async (buf, o) => {
    const r = readFrames(buf, o);
    return { width: r.width, height: r.height, frames: [...r], error: r.error };
  },
  'readFrames (for await)': async (buf, o) => {
    const r = readFrames(buf, o);
    const frames = [];
    for await (const f of r) frames.push(f);
    return { width: r.width, height: r.height, frames, error: r.error };
  },
};

const screens = noCorpus ? null : corpusScreens();

for (const [form, read] of Object.entries(forms)) {
  test(`corpus: ${form} gives every listed file's frames as they appear on screen`, { skip: noCorpus }, async () => {
    const ids = Object.keys(screens);
    assert.equal(ids.length, 62);
    for (const id of ids) {
      const want = screens[id];
      const got = await read(corpusFile(`gifs/${id}.gif`));
      assert.deepEqual([got.width, got.height], [want.width, want.height], id);
      assert.deepEqual(got.frames.map((f) => screenHash(f.data)), want.frames, id);
      assert.deepEqual(got.frames.map((f) => f.delay), want.delays_cs.map((cs) => cs * 10), id);
      assert.deepEqual(got.frames.map((f) => f.index), want.frames.map((_, i) => i), id);
    }
  });

  test(`corpus: ${form} refuses every broken file as the Decoder does, or keeps what came before with partial`, { skip: noCorpus }, async () => {
    const broken = manifest.files.filter((r) => !r.valid);
    assert.equal(broken.length, 16);
    for (const rec of broken) {
      const { create, read_frames: steps = [] } = rec.outcome;
      const message = create === 'ok' ? NEXT + steps[steps.length - 1].error : CREATE + create.error;
      const buf = corpusFile(rec.file);
      await assert.rejects(read(buf), (e) => {
        assert.equal(e.message, message, rec.id);
        assert.equal(e.code, 'GenericFailure', rec.id);
        return true;
      });
      if (create !== 'ok') continue;
      const part = await read(buf, { partial: true });
      assert.equal(part.frames.length, steps.length - 1, rec.id);
      assert.equal(part.error.message, message, rec.id);
      assert.equal(part.error.code, 'GenericFailure', rec.id);
    }
  });
}
