'use strict';
// DecodeOptions and Decoder: settings and their errors, creation, file values, frames in
// both colour outputs, the memory limit, end-code and consistency checks, and copies.
const test = require('node:test');
const assert = require('node:assert/strict');
const { gifsmith, throwsWith, byteRng, CREATE, NEXT, decodeOptions: options } = require('./helpers');
const { gif, lzwEncode, subBlocks, tableOf } = require('./gif-builder');

const { Decoder, DecodeOptions, ColorOutput, Frame } = gifsmith;

// Creation and then one call per letter ('r' readNextFrame, 'i' nextFrameInfo): 'frame',
// null or the thrown { code, message } of each step.
function run(buf, opts, calls) {
  let dec;
  try {
    dec = new Decoder(buf, opts);
  } catch (e) {
    return [{ code: e.code, message: e.message }];
  }
  const out = ['ok'];
  for (const c of calls) {
    try {
      const f = c === 'i' ? dec.nextFrameInfo() : dec.readNextFrame();
      assert.ok(f === null || f instanceof Frame);
      out.push(f && 'frame');
    } catch (e) {
      out.push({ code: e.code, message: e.message });
    }
  }
  return out;
}

const fail = (message) => ({ code: 'GenericFailure', message: NEXT + message });
const failCreate = (message) => [{ code: 'GenericFailure', message: CREATE + message }];
const twoImages = (between = [], second = {}) =>
  gif().header(4, 4).image().raw(between).image(second).trailer().buffer();
const cut = (buf, keep) => buf.subarray(0, keep);

test('DecodeOptions: setters return undefined and refuse bad values', () => {
  const o = new DecodeOptions();
  for (const name of ['allowUnknownBlocks', 'checkFrameConsistency', 'checkLzwEndCode',
    'skipFrameDecoding']) {
    assert.equal(o[name](false), undefined);
    throwsWith(() => o[name]('yes'), 'BooleanExpected', 'Failed to convert napi value into a boolean');
    throwsWith(() => o[name](), 'BooleanExpected', 'Failed to convert napi value into a boolean');
  }
  assert.equal(o.setColorOutput(ColorOutput.Rgba), undefined);
  assert.equal(o.setMemoryLimit(1), undefined);
  const cases = [
    ['setMemoryLimit', 0, 'InvalidArg', 'Limit must be a positive non-zero integer'],
    ['setMemoryLimit', -1, 'InvalidArg', 'Limit must be a positive non-zero integer'],
    ['setMemoryLimit', 'x', 'NumberExpected', 'Failed to convert napi value String into i64'],
    ['setColorOutput', 2, 'InvalidArg', 'value `2` does not match any variant of enum `ColorOutput`'],
    ['setColorOutput', -1, 'InvalidArg', 'value `-1` does not match any variant of enum `ColorOutput`'],
    ['setColorOutput', 'a', 'NumberExpected',
      'Failed to convert napi value into enum `ColorOutput`. NumberExpected, Failed to convert napi value String into i32'],
  ];
  for (const [method, value, code, message] of cases) throwsWith(() => o[method](value), code, message);
  assert.deepEqual(ColorOutput, { Rgba: 0, IndexedPixels: 1 });
});

test('DecodeOptions: failed setters keep the old value', () => {
  const file = gif().header(10, 10).image({ width: 10, height: 10 }).trailer().buffer();
  const o = new DecodeOptions();
  o.setColorOutput(ColorOutput.Rgba);
  o.setMemoryLimit(399);
  assert.throws(() => o.setMemoryLimit(0));
  assert.throws(() => o.setColorOutput(5));
  throwsWith(() => o.readInfo(file).readNextFrame(), 'GenericFailure', NEXT + 'image is too large');
  o.setMemoryLimit(400);
  assert.equal(o.readInfo(file).readNextFrame().buffer.length, 400);

  const stray = twoImages([0x99, 0x01, 0xaa, 0x00]);
  o.allowUnknownBlocks(true);
  assert.throws(() => o.allowUnknownBlocks('no'));
  assert.deepEqual(run(stray, o, 'rrr'), ['ok', 'frame', 'frame', null]);
});

test('Decoder constructor: arguments', () => {
  const file = twoImages();
  throwsWith(() => new Decoder('x'), 'InvalidArg', 'Get TypedArray info failed');
  throwsWith(() => new Decoder(new Uint16Array(4)), 'InvalidArg',
    'Expected a Uint8Array (typed array kind 1), got 4');
  for (const bad of [42, {}, Frame.fromRgba(1, 1, Buffer.alloc(4))]) {
    throwsWith(() => new Decoder(file, bad), 'InvalidArg',
      'Failed to recover `DecodeOptions` type from napi value');
  }
  for (const absent of [undefined, null]) assert.equal(new Decoder(file, absent).width, 4);
  assert.equal(new Decoder(new Uint8Array(file)).height, 4);
});

test('creation and frame calls: outcomes of hand-built streams', () => {
  const good = twoImages();
  const looped = gif().header(4, 4).netscape(0).image().trailer().buffer();
  const commented = gif().header(4, 4).image().comment('c'.repeat(100)).image().trailer().buffer();
  const stray = twoImages([0x99, 0x03, 0xaa, 0xbb, 0xcc, 0x00]);
  const label42 = twoImages([0x21, 0x42, 0x01, 0x00, 0x00]);
  const mid = gif().header(4, 4).image({ width: 40, height: 40 }).buffer();
  const half = subBlocks(lzwEncode(new Uint8Array(32), 2, { endCode: false }));
  const big = gif().header(4000, 4000).image({ width: 4000, height: 4000, data: [2, 0x4c, 0x01, 0] })
    .image().trailer().buffer();
  const huge = gif().header(65535, 65535).image({ width: 65535, height: 65535, data: [0] })
    .image().trailer().buffer();
  const after = Buffer.concat([good, Buffer.from([0x21, 0x42, 0xff, 0x2c, 0x01])]);
  const right = gif().header(10, 10).image({ width: 10, height: 10 })
    .image({ left: 1, width: 10, height: 10 }).trailer().buffer();
  const noEnd = gif().header(4, 4).image({ lzw: { endCode: false } }).trailer().buffer();
  const cases = [
    ['GIF89b', gif().header(4, 4, { sig: 'GIF89b' }).trailer().buffer(), undefined, '',
      failCreate('malformed GIF header')],
    ['PNG signature', Buffer.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, 0, 0]), undefined, '',
      failCreate('malformed GIF header')],
    ['empty', Buffer.alloc(0), undefined, '', failCreate('unexpected end of file')],
    ['cut after the screen descriptor', gif().header(4, 4, { gct: -1 }).buffer(), undefined, '',
      failCreate('unexpected end of file')],
    ['only header, screen and trailer', gif().header(4, 4).trailer().buffer(), undefined, 'iri',
      ['ok', null, null, null]],
    ['two images, then null for ever', good, undefined, 'rrrr', ['ok', 'frame', 'frame', null, null]],
    ['settings of one, then the next with pixels', good, undefined, 'irr', ['ok', 'frame', 'frame', null]],
    ['bytes after the trailer', after, undefined, 'rrrr', ['ok', 'frame', 'frame', null, null]],
    ['no trailer', cut(good, good.length - 1), undefined, 'rrr',
      ['ok', 'frame', 'frame', fail('unexpected end of file')]],
    ['cut in the image data', cut(mid, mid.length - 3), undefined, 'r', ['ok', fail('unexpected end of file')]],
    ['cut in the image data, settings only', cut(mid, mid.length - 3), undefined, 'ii',
      ['ok', 'frame', fail('unexpected end of file')]],
    ['NETSCAPE block (15 bytes) over a limit of 14', looped, options({ limit: 14 }), '',
      failCreate('memory limit reached')],
    ['NETSCAPE block at a limit of 15', looped, options({ limit: 15 }), 'r', ['ok', 'frame']],
    ['comment of 1 + 100 bytes over a limit of 100', commented, options({ limit: 100 }), 'rr',
      ['ok', 'frame', fail('memory limit reached')]],
    ['comment of 1 + 100 bytes at a limit of 101', commented, options({ limit: 101 }), 'rrr',
      ['ok', 'frame', 'frame', null]],
    ['stray block', stray, undefined, 'rr', ['ok', 'frame', fail('unknown block type encountered')]],
    ['stray block, allowed', stray, options({ allow: true }), 'rrr', ['ok', 'frame', 'frame', null]],
    ['extension label 0x42', label42, undefined, 'rr', ['ok', 'frame', fail('unknown block type encountered')]],
    ['extension label 0x42, unknown blocks allowed', label42, options({ allow: true }), 'rr',
      ['ok', 'frame', fail('unknown block type encountered')]],
    ['graphic control of 5 bytes', twoImages(gif().gce({ size: 5 }).bytes), undefined, 'rr',
      ['ok', 'frame', fail('control extension has wrong length')]],
    ['minimum code size 12', twoImages([], { minCodeSize: 12, data: [1, 0, 0] }), undefined, 'rr',
      ['ok', 'frame', fail('invalid minimal code size')]],
    ['minimum code size 1', twoImages([], { minCodeSize: 1 }), undefined, 'rrr', ['ok', 'frame', 'frame', null]],
    ['sub-blocks end after half the pixels', gif().header(8, 8).image({ width: 8, height: 8, data: half })
      .image().trailer().buffer(), undefined, 'rrr', ['ok', fail('image truncated'), 'frame', null]],
    ['undefined LZW code', gif().header(4, 4).image({ width: 4, height: 4, data: [2, 0x39, 0, 0] })
      .trailer().buffer(), undefined, 'r', ['ok', fail('invalid code in LZW stream')]],
    ['no colour table, then a local one', gif().header(4, 4, { gct: -1 }).image().image({ local: 1 })
      .trailer().buffer(), undefined, 'rrr', ['ok', fail('no color table available for current frame'),
      'frame', null]],
    ['4000 x 4000 as RGBA, then the next image', big, options({ rgba: true }), 'rrr',
      ['ok', fail('image is too large'), 'frame', null]],
    ['65535 x 65535 as indices', huge, undefined, 'rr', ['ok', fail('image is too large'), 'frame']],
    ['one pixel past the right edge', right, undefined, 'rrr', ['ok', 'frame', 'frame', null]],
    ['one pixel past the right edge, checked', right, options({ consistent: true }), 'rr',
      ['ok', 'frame', fail('frame descriptor is out-of-bounds')]],
    ['end code checked after nextFrameInfo', good, options({ endCode: true }), 'ir',
      ['ok', 'frame', fail('no end code in lzw stream')]],
    ['end codes present, checked', good, options({ endCode: true }), 'rrr', ['ok', 'frame', 'frame', null]],
    ['no end code', noEnd, undefined, 'rr', ['ok', 'frame', null]],
    ['no end code, checked', noEnd, options({ endCode: true }), 'r', ['ok', fail('no end code in lzw stream')]],
    ['zero-size images are empty frames', gif().header(5, 5).image({ width: 0, height: 5 })
      .image({ width: 5, height: 0, interlaced: true }).trailer().buffer(), options({ rgba: true }), 'rrr',
      ['ok', 'frame', 'frame', null]],
  ];
  for (const [name, buf, opts, calls, want] of cases) {
    assert.deepEqual(run(buf, opts, calls), want, name);
  }
});

test('file values: loops, background index, global palette', () => {
  const withLoops = (...counts) => {
    const g = gif().header(4, 4);
    for (const c of counts) g.netscape(c);
    return g.image().trailer().buffer();
  };
  const loops = [
    [withLoops(), 0], [withLoops(0), -1], [withLoops(5), 5], [withLoops(40000), -25536],
    [withLoops(65535), -1], [withLoops(2, 15), 15],
    [gif().header(4, 4).application('ANIMEXTS1.0', [1, 5, 0]).image().trailer().buffer(), 0],
    [gif().header(4, 4).image().netscape(7).image().trailer().buffer(), 0],
  ];
  for (const [file, want] of loops) assert.equal(new Decoder(file).loops, want);

  const bg = [[1, 4, null], [1, 3, 3], [-1, 200, 200], [7, 255, 255]];
  for (const [gct, index, want] of bg) {
    const d = new Decoder(gif().header(7, 9, { gct, bg: index }).trailer().buffer());
    assert.equal(d.bgColor, want);
    assert.equal(d.width, 7);
    assert.equal(d.height, 9);
    if (gct < 0) {
      assert.equal(d.globalPalette, null);
      throwsWith(() => d.palette, 'GenericFailure',
        'Failed to get the palette: no color table available for current frame');
    } else {
      assert.deepEqual(d.globalPalette, Buffer.from(tableOf(2 << gct)));
      assert.deepEqual(d.palette, d.globalPalette);
    }
  }
});

test('frames: fields after nextFrameInfo and readNextFrame', () => {
  const im = { left: 2, top: 3, width: 5, height: 4, interlaced: true, local: 2 };
  const file = gif().header(10, 10).gce({ disposal: 3, userInput: true, transparent: 6, delay: 70 })
    .image(im).gce({ disposal: 5, transparent: null, delay: 1 }).image(im).image().trailer().buffer();
  for (const rgba of [false, true]) {
    const d = new Decoder(file, options({ rgba }));
    assert.equal(d.lineLength, 0);
    assert.equal(d.bufferSize, 0);
    const info = d.nextFrameInfo();
    const read = d.readNextFrame();
    assert.equal(info.buffer.length, 0);
    assert.equal(info.interlaced, true);
    assert.equal(read.interlaced, false);
    assert.equal(read.buffer.length, 20 * (rgba ? 4 : 1));
    for (const f of [info, read]) {
      assert.deepEqual([f.left, f.top, f.width, f.height], [2, 3, 5, 4]);
      assert.deepEqual(f.palette, Buffer.from(tableOf(8)));
    }
    assert.deepEqual([info.delay, info.dispose, info.needsUserInput, info.transparent], [70, 3, true, 6]);
    assert.deepEqual([read.delay, read.dispose, read.needsUserInput, read.transparent], [1, 0, false, null]);
    assert.equal(d.lineLength, 5 * (rgba ? 4 : 1));
    assert.equal(d.bufferSize, 20 * (rgba ? 4 : 1));
    const plain = d.readNextFrame();
    assert.equal(plain.palette, null);  // the global table is never copied into a frame
    assert.deepEqual([plain.delay, plain.dispose, plain.needsUserInput, plain.transparent], [0, 1, false, null]);
    assert.equal(d.readNextFrame(), null);
    assert.deepEqual(d.palette, Buffer.from(tableOf(4)));
    assert.equal(d.width, 10);
  }
});

test('pixels: de-interlacing, RGBA with transparency and missing entries', () => {
  const il = gif().header(1, 10).image({ width: 1, height: 10, interlaced: true, minCodeSize: 4,
    indices: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9] }).trailer().buffer();
  assert.deepEqual([...new Decoder(il).readNextFrame().buffer], [0, 5, 3, 6, 2, 7, 4, 8, 1, 9]);

  const file = gif().header(4, 1, { gct: 3 }).gce({ transparent: 2 })
    .image({ width: 4, minCodeSize: 8, indices: [1, 2, 15, 200] })
    .image({ width: 4, minCodeSize: 8, local: 1, indices: [0, 3, 4, 2] }).trailer().buffer();
  const d = new Decoder(file, options({ rgba: true }));
  assert.deepEqual([...d.readNextFrame().buffer], [1, 2, 3, 255, 2, 4, 6, 0, 15, 30, 45, 255, 0, 0, 0, 0]);
  assert.deepEqual([...d.readNextFrame().buffer], [0, 0, 0, 255, 3, 6, 9, 255, 0, 0, 0, 0, 2, 4, 6, 255]);
  assert.deepEqual([...new Decoder(file).readNextFrame().buffer], [1, 2, 15, 200]);
});

test('line length and buffer size of a 10 x 3 image', () => {
  const file = gif().header(10, 3).image({ width: 10, height: 3 }).trailer().buffer();
  const ix = new Decoder(file);
  ix.readNextFrame();
  assert.deepEqual([ix.lineLength, ix.bufferSize], [10, 30]);
  const rgba = new Decoder(file, options({ rgba: true }));
  rgba.readNextFrame();
  assert.deepEqual([rgba.lineLength, rgba.bufferSize], [40, 120]);
  const huge = new Decoder(gif().header(1, 1).image({ width: 65535, height: 65535, data: [0] })
    .trailer().buffer(), options({ rgba: true }));
  huge.nextFrameInfo();
  assert.deepEqual([huge.lineLength, huge.bufferSize], [262140, 17179344900 % 2 ** 32]);
});

test('memory limit on images: exact boundaries', () => {
  // A one-colour image compresses to a few kilobytes however large it is.
  const square = (n) => gif().header(n, n).image({ width: n, height: n, minCodeSize: 2,
    lzw: { clearWhenFull: false } }).trailer().buffer();
  const at = square(3535);  // 49,984,900 bytes as RGBA
  const over = square(3536);  // 50,013,184
  assert.equal(new Decoder(at, options({ rgba: true })).readNextFrame().buffer.length, 49984900);
  throwsWith(() => new Decoder(over, options({ rgba: true })).readNextFrame(), 'GenericFailure',
    NEXT + 'image is too large');
  assert.equal(new Decoder(over).readNextFrame().buffer.length, 3536 * 3536);
  const big = square(4000);
  throwsWith(() => new Decoder(big, options({ rgba: true })).readNextFrame(), 'GenericFailure',
    NEXT + 'image is too large');
  const f = new Decoder(big, options({ rgba: true, limit: 64000000 })).readNextFrame();
  assert.equal(f.buffer.length, 64000000);
  assert.deepEqual([...f.buffer.subarray(0, 4)], [0, 0, 0, 255]);
});

test('skipFrameDecoding: frames hold the minimum code size and the LZW data', () => {
  const lzw = lzwEncode(new Uint8Array(36), 2);
  const file = gif().header(6, 6).image({ width: 6, height: 6, interlaced: true, block: 5 })
    .image({ width: 6, height: 6 }).trailer().buffer();
  const d = new Decoder(file, options({ skip: true }));
  const f = d.readNextFrame();
  assert.deepEqual([...f.buffer], [2, ...lzw]);
  assert.equal(f.interlaced, true);  // still in stream order
  assert.equal(d.readNextFrame().buffer.length, 1 + lzw.length);
  assert.equal(d.readNextFrame(), null);
  assert.deepEqual(run(file, options({ skip: true, limit: lzw.length }), 'r'),
    ['ok', fail('memory limit reached')]);
  // skipFrameDecoding no longer touches the consistency check.
  const right = gif().header(4, 4).image({ left: 1, width: 4, height: 4 }).trailer().buffer();
  assert.deepEqual(run(right, options({ skip: true }), 'rr'), ['ok', 'frame', null]);
});

test('copies: the caller buffer, returned buffers, options after readInfo', () => {
  const file = gif().header(4, 4).image({ width: 4, height: 4, minCodeSize: 2,
    indices: [0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0] }).trailer().buffer();
  const mine = Buffer.from(file);
  const o = new DecodeOptions();
  const viaOptions = o.readInfo(mine);
  const viaConstructor = new Decoder(mine);
  mine.fill(0);
  o.setColorOutput(ColorOutput.Rgba);
  for (const d of [viaOptions, viaConstructor]) {
    d.globalPalette.fill(9);
    d.palette.fill(9);
    assert.deepEqual(d.globalPalette, Buffer.from(tableOf(4)));
    const f = d.readNextFrame();
    assert.deepEqual([...f.buffer], [0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0]);
    f.buffer.fill(7);
    assert.equal(f.buffer[0], 0);
  }
  assert.equal(o.readInfo(file).readNextFrame().buffer.length, 64);
});

test('every cut of a rich file fails with "unexpected end of file", never worse', () => {
  const file = gif().header(12, 12, { gct: 2, bg: 1 }).netscape(3).comment('hello')
    .gce({ disposal: 2, transparent: 1, delay: 5 })
    .image({ left: 1, top: 1, width: 9, height: 11, interlaced: true, local: 2, minCodeSize: 3,
      indices: Uint8Array.from({ length: 99 }, (_, i) => i % 8), block: 7 })
    .application('XMP DataXMP', [1, 2, 3]).image({ width: 12, height: 12 }).trailer().buffer();
  for (const rgba of [false, true]) {
    assert.deepEqual(run(file, options({ rgba }), 'rrr').slice(-1), [null]);
    for (let keep = 0; keep < file.length; keep++) {
      const steps = run(cut(file, keep), options({ rgba }), 'iri');
      const last = steps[steps.length - 1];
      assert.equal(last.message.endsWith('unexpected end of file'), true, `cut at ${keep}`);
    }
  }
});

// --- the shared corpus: real files with reference decodes made by an independent decoder ---

const crypto = require('node:crypto');
const { manifest, noCorpus, corpusFile } = require('./helpers');

function optionsNamed(key) {
  const o = new DecodeOptions();
  const known = {
    'checkFrameConsistency(true)': () => o.checkFrameConsistency(true),
    'allowUnknownBlocks(true)': () => o.allowUnknownBlocks(true),
    'checkLzwEndCode(true)': () => o.checkLzwEndCode(true),
  };
  assert.ok(known[key], `unknown option ${key}`);
  known[key]();
  return o;
}

// Creation, then readNextFrame for each listed step, against the record's outcome.
function checkOutcome(id, buf, outcome, opts) {
  let dec;
  try {
    dec = new Decoder(buf, opts);
  } catch (e) {
    assert.notEqual(outcome.create, 'ok', `${id}: ${e.message}`);
    const texts = outcome.create.error_any_of || [outcome.create.error];
    assert.ok(texts.map((t) => CREATE + t).includes(e.message), `${id}: ${e.message}`);
    assert.equal(e.code, 'GenericFailure');
    return;
  }
  assert.equal(outcome.create, 'ok', id);
  const frames = [];
  for (const step of outcome.read_frames) {
    if (step !== null && typeof step === 'object') {
      throwsWith(() => dec.readNextFrame(), 'GenericFailure', NEXT + step.error);
      if (step.error === 'no color table available for current frame') {
        throwsWith(() => dec.palette, 'GenericFailure',
          'Failed to get the palette: no color table available for current frame');
      }
      return frames;
    }
    const f = dec.readNextFrame();
    assert.equal(f === null, step === null, `${id}: step ${frames.length}`);
    if (f) frames.push(f);
  }
  return frames;
}

test('corpus: every file gives the outcome its record names', { skip: noCorpus }, () => {
  for (const rec of manifest.files) {
    const buf = corpusFile(rec.file);
    checkOutcome(rec.id, buf, rec.outcome, undefined);
    for (const [key, outcome] of Object.entries(rec.outcome_options || {})) {
      const frames = checkOutcome(`${rec.id} ${key}`, buf, outcome, optionsNamed(key));
      if (outcome.same_pixels_as) {
        frames.forEach((f, k) => assert.deepEqual(f.buffer,
          corpusFile(`ref/${outcome.same_pixels_as}.f${k}.idx`), `${rec.id} frame ${k}`));
      }
    }
  }
  // Left open by the corpus: the missing end code fails on its own read or on the next.
  const d = new Decoder(corpusFile('gifs/gen-lzw-no-end-code.gif'), optionsNamed('checkLzwEndCode(true)'));
  assert.throws(() => { d.readNextFrame(); d.readNextFrame(); },
    { code: 'GenericFailure', message: NEXT + 'no end code in lzw stream' });
});

test('corpus: every valid file matches its reference in both colour outputs', { skip: noCorpus }, () => {
  let frames = 0;
  for (const rec of manifest.files.filter((r) => r.valid)) {
    const buf = corpusFile(rec.file);
    const g = rec.giflib;
    const want = g.expect;
    for (const rgba of [false, true]) {
      const id = `${rec.id} ${rgba ? 'Rgba' : 'IndexedPixels'}`;
      const dec = new Decoder(buf, options({ rgba }));
      const info = options({ rgba }).readInfo(buf);
      assert.deepEqual([dec.width, dec.height, dec.bgColor, dec.loops],
        [want.width, want.height, want.bgColor, want.loops], id);
      if (want.globalPalette_bytes === null) {
        assert.equal(dec.globalPalette, null, id);
      } else {
        assert.equal(dec.globalPalette.toString('hex'), g.global_palette.rgb, id);
        assert.equal(dec.globalPalette.length, want.globalPalette_bytes, id);
      }
      assert.equal(g.frames.length, want.frame_count, id);
      g.frames.forEach((ref, k) => {
        const e = ref.expect;
        const at = `${id} frame ${k}`;
        const f = dec.readNextFrame();
        const fi = info.nextFrameInfo();
        assert.ok(f && fi, at);
        assert.equal(fi.interlaced, e.interlaced_info, at);
        assert.equal(fi.buffer.length, 0, at);
        assert.deepEqual(
          [f.left, f.top, f.width, f.height, f.delay, f.dispose, f.needsUserInput, f.transparent,
            f.interlaced, f.palette !== null],
          [e.left, e.top, e.width, e.height, e.delay, e.dispose, e.needsUserInput, e.transparent,
            false, e.has_local_palette], at);
        if (f.palette) assert.equal(f.palette.toString('hex'), ref.local_palette.rgb, at);
        assert.equal(dec.lineLength, e.width * (rgba ? 4 : 1), at);
        assert.equal(dec.bufferSize, e.width * e.height * (rgba ? 4 : 1), at);
        if (rgba) {
          assert.equal(crypto.createHash('sha256').update(f.buffer).digest('hex'), e.rgba_sha256, at);
        } else {
          assert.deepEqual(f.buffer, corpusFile(ref.indices_file), at);
        }
        frames++;
      });
      assert.equal(dec.readNextFrame(), null, id);
      assert.equal(dec.readNextFrame(), null, id);
      assert.equal(info.nextFrameInfo(), null, id);
    }
  }
  assert.ok(frames > 0);
});

// --- round trip: what the Encoder writes decodes back to the frames it was given ---

const { Encoder } = gifsmith;

// A palette of L bytes as its colour table: whole colours padded with zero entries to a
// power of two of at least 2 entries.
function asTable(palette) {
  const n = Math.floor(palette.length / 3);
  let t = 2;
  while (t < n) t *= 2;
  return Buffer.concat([palette.subarray(0, 3 * n), Buffer.alloc(3 * (t - n))]);
}

test('round trip: indexed frames with and without palettes, and every frame setting', () => {
  const w = 23;
  const h = 17;
  const rnd = byteRng(7);
  const global = Buffer.from(Array.from({ length: 3 * 5 }, rnd));
  const enc = new Encoder(w, h, global);
  enc.setRepeat(3);
  const given = [];
  for (let k = 0; k < 6; k++) {
    const colours = [1, 2, 5, 16, 200, 256][k];
    const palette = k === 2 ? null : Buffer.from(Array.from({ length: 3 * colours }, rnd));
    const entries = palette ? colours : 5;
    const pixels = Buffer.from(Array.from({ length: w * h }, () => rnd() % entries));
    const f = Frame.fromIndexedPixels(w, h, pixels, palette, k % 2 ? rnd() % entries : null);
    f.delay = 7 * k;
    f.dispose = k % 4;
    f.needsUserInput = k === 3;
    f.left = k;
    f.top = 2 * k;
    enc.addFrame(f);
    given.push({ f, pixels, palette });
  }
  const file = enc.getBuffer();
  for (const rgba of [false, true]) {
    const d = new Decoder(file, options({ rgba }));
    assert.deepEqual([d.width, d.height, d.loops], [w, h, 3]);
    assert.deepEqual(d.globalPalette, asTable(global));
    for (const { f, pixels, palette } of given) {
      const got = d.readNextFrame();
      assert.deepEqual(
        [got.width, got.height, got.left, got.top, got.delay, got.dispose, got.needsUserInput,
          got.transparent, got.interlaced],
        [w, h, f.left, f.top, f.delay, f.dispose, f.needsUserInput, f.transparent, false]);
      assert.deepEqual(got.palette, palette && asTable(palette));
      if (!rgba) {
        assert.deepEqual(got.buffer, pixels);
        continue;
      }
      const table = palette ? asTable(palette) : asTable(global);
      const want = Buffer.alloc(4 * w * h);
      pixels.forEach((v, i) => {
        table.copy(want, 4 * i, 3 * v, 3 * v + 3);
        want[4 * i + 3] = v === f.transparent ? 0 : 255;
      });
      assert.deepEqual(got.buffer, want);
    }
    assert.equal(d.readNextFrame(), null);
  }
});

test('round trip: RGBA frames of up to 256 colours come back exactly', () => {
  const w = 40;
  const h = 30;
  const rnd = byteRng(11);
  const colours = [1, 2, 100, 256].map((n) =>
    Array.from({ length: n }, (_, i) => [rnd(), rnd(), i & 0xff, 255]));
  const enc = new Encoder(w, h);
  enc.setRepeat(-1);
  const frames = colours.map((set) => {
    const px = Buffer.alloc(4 * w * h);
    for (let i = 0; i < w * h; i++) Buffer.from(set[i < set.length ? i : rnd() % set.length]).copy(px, 4 * i);
    enc.addFrame(Frame.fromRgba(w, h, px));
    return px;
  });
  const file = enc.getBuffer();
  const d = new Decoder(file, options({ rgba: true }));
  assert.equal(d.loops, -1);
  for (const px of frames) assert.deepEqual(d.readNextFrame().buffer, px);
  assert.equal(d.readNextFrame(), null);
});

test('round trip: decoded frames added to an Encoder write the same images again', () => {
  const w = 64;
  const h = 48;
  const rnd = byteRng(3);
  const enc = new Encoder(w, h);
  for (let k = 0; k < 3; k++) {
    const px = Buffer.alloc(4 * w * h);
    for (let i = 0; i < px.length; i++) px[i] = (i & 3) === 3 ? 255 : (rnd() + 40 * k) & 0xff;
    const f = Frame.fromRgba(w, h, px, 10);  // over 256 colours: quantised
    f.delay = 4;
    enc.addFrame(f);
  }
  const first = enc.getBuffer();
  for (const rgba of [false, true]) {
    const again = new Encoder(w, h);
    const d = new Decoder(first, options({ rgba }));
    for (let f = d.readNextFrame(); f; f = d.readNextFrame()) again.addFrame(f);
    const second = again.getBuffer();
    // The pixels agree in both outputs; re-adding indexed frames reproduces the file.
    const a = new Decoder(first, options({ rgba: true }));
    const b = new Decoder(second, options({ rgba: true }));
    for (let fa = a.readNextFrame(); fa; fa = a.readNextFrame()) {
      assert.deepEqual(b.readNextFrame().buffer, fa.buffer);
    }
    assert.equal(b.readNextFrame(), null);
    if (!rgba) assert.deepEqual(second, first);
  }
});
