'use strict';
// Hostile input at the JavaScript level: huge declared sizes, broken LZW code streams,
// sub-block chains that never end, frames whose pixel bytes no longer fit their size,
// indices beyond short palettes, NeuQuant's undefined inputs, and every entry point given
// arguments (and receivers) of every wrong type. Each must throw an Error with a string
// code or give a sound result; none may crash the process. Truncation at every byte offset
// is in decoder.test.js, the plain argument checks in the test file of each class.
const test = require('node:test');
const assert = require('node:assert/strict');
const { gifsmith, throwsWith, CREATE, NEXT, decodeOptions: options } = require('./helpers');
const { gif, lzwEncode, lzwCodes, subBlocks } = require('./gif-builder');

const { Decoder, DecodeOptions, ColorOutput, Encoder, Frame, NeuQuant } = gifsmith;

// Creation, then readNextFrame until null or a failure: the indices (or RGBA bytes) of each
// frame as an array, then null or the failure's message.
function readAll(buf, opts, max = 8) {
  let dec;
  try {
    dec = new Decoder(buf, opts);
  } catch (e) {
    assert.equal(typeof e.code, 'string');
    return [e.message];
  }
  const out = [];
  for (let i = 0; i < max; i++) {
    try {
      const f = dec.readNextFrame();
      out.push(f && Array.from(f.buffer));
      if (!f) break;
    } catch (e) {
      assert.equal(typeof e.code, 'string');
      out.push(e.message);
      break;
    }
  }
  return out;
}

const rssMiB = () => process.memoryUsage().rss / 1048576;

test('huge declared sizes are refused before anything is allocated', () => {
  const huge = gif().header(65535, 65535).image({ width: 65535, height: 65535, data: [0] })
    .image().trailer().buffer();
  const wide = gif().header(65535, 65535).image({ left: 65535, width: 65535, height: 1, data: [0] })
    .trailer().buffer();
  const cases = [
    // [name, file, options, outcome of readAll]
    ['65535 x 65535 screen and image, RGBA', huge, options({ rgba: true }),
      [NEXT + 'image is too large']],
    ['the same under a limit of 2^32 - 1 (RGBA needs 4 x 65535^2 bytes)', huge,
      options({ rgba: true, limit: 2 ** 32 - 1 }), [NEXT + 'image is too large']],
    ['the same through readInfo', huge, null, [NEXT + 'image is too large']],
    ['fits the screen, so the consistency check passes it', huge, options({ rgba: true, consistent: true }),
      [NEXT + 'image is too large']],
    ['left 65535 plus width 65535 does not wrap into the screen', wide, options({ consistent: true }),
      [NEXT + 'frame descriptor is out-of-bounds']],
  ];
  const before = rssMiB();
  for (const [name, file, opts, want] of cases) {
    const got = opts ? readAll(file, opts, 1) : (() => {
      const o = options({ rgba: true });
      try {
        o.readInfo(file).readNextFrame();
        return ['no error'];
      } catch (e) {
        return [e.message];
      }
    })();
    assert.deepEqual(got, want, name);
  }
  // Settings alone cost nothing: the frame is announced, and the sizes wrap as documented.
  const dec = new Decoder(huge, options({ rgba: true }));
  const info = dec.nextFrameInfo();
  assert.deepEqual([info.width, info.height, info.buffer.length], [65535, 65535, 0]);
  assert.equal(dec.lineLength, 65535 * 4);
  assert.equal(dec.bufferSize, Number((65535n * 4n * 65535n) % 2n ** 32n));
  assert.ok(dec.readNextFrame() instanceof Frame, 'the next image is read after the refused one');
  assert.ok(rssMiB() - before < 128, `RSS grew by ${(rssMiB() - before).toFixed(0)} MiB`);
});

test('images declared large with almost no data fail and leave nothing behind', () => {
  // Sixteen 4000 x 4000 indexed images (16 MB each, under the limit), each with a few
  // bytes of data: every one is allocated, fails, and is released.
  const g = gif().header(4000, 4000);
  for (let i = 0; i < 16; i++) g.image({ width: 4000, height: 4000, data: subBlocks(lzwEncode(new Uint8Array(10), 2)) });
  const file = g.trailer().buffer();
  const dec = new Decoder(file);
  for (let i = 0; i < 16; i++) {
    throwsWith(() => dec.readNextFrame(), 'GenericFailure', NEXT + 'image truncated');
  }
  assert.equal(dec.readNextFrame(), null);
});

test('LZW code streams with invalid codes and codes past the table', () => {
  const INVALID = NEXT + 'invalid code in LZW stream';
  const TRUNCATED = NEXT + 'image truncated';
  // [name, minimum code size, codes, width x height, outcome for indices]
  const cases = [
    ['first code after a clear is the next free code', 2, [4, 6], 4, [INVALID]],
    ['a code two past the next free one', 2, [4, 0, 7], 4, [INVALID]],
    ['a code far past the table at 12 bits', 11, [2048, 5, 4095], 4, [INVALID]],
    ['the next free code at 12 bits with no previous code', 11, [2048, 2050], 4, [INVALID]],
    ['size 1: a code past the table once codes are 3 bits', 1, [2, 0, 5], 4, [INVALID]],
    ['invalid right after a clear in the middle', 2, [4, 0, 1, 6, 4, 7], 8, [INVALID]],
    ['the code being defined (KwKwK) is valid', 2, [4, 1, 6, 7, 5], 6, [[1, 1, 1, 1, 1, 1], null]],
    ['literals beyond the colour table come out as they are', 8, [256, 200, 255, 257], 2, [[200, 255], null]],
    ['nothing but clear codes', 2, Array(600).fill(4), 4, [TRUNCATED]],
    ['the end code first', 2, [4, 5], 4, [TRUNCATED]],
    ['no clear code at the start', 2, [1, 2, 3, 0, 5], 4, [[1, 2, 3, 0], null]],
    ['codes after the last pixel are not checked', 2, [4, 1, 2, 7, 7, 7, 5], 2, [[1, 2], null]],
  ];
  for (const [name, min, codes, count, want] of cases) {
    const file = gif().header(count, 1)
      .image({ width: count, height: 1, minCodeSize: min, data: subBlocks(lzwCodes(codes, min)) })
      .trailer().buffer();
    assert.deepEqual(readAll(file), want, name);
    // RGBA fails alike; where indices come out, every one without a table entry is 0, 0, 0, 0.
    const rgba = readAll(file, options({ rgba: true }));
    assert.equal(rgba.length, want.length, name);
    if (typeof want[0] === 'string') assert.deepEqual(rgba, want, name);
    else assert.equal(rgba[0].length, 4 * count, name);
  }
});

test('sub-block chains without a terminator end in a clean error', () => {
  const EOF = 'unexpected end of file';
  const blocks = (n, size = 255, fill = 0x41) => {
    const out = [];
    for (let i = 0; i < n; i++) out.push(size, ...new Uint8Array(size).fill(fill));
    return out;
  };
  const manyComments = [];
  for (let i = 0; i < 20000; i++) manyComments.push(0x21, 0xfe, 1, 0x43, 0);
  // [name, bytes after the first image (or in the header part with `header`), options, outcome]
  const cases = [
    ['comment without terminator', [0x21, 0xfe, ...blocks(40)], undefined, NEXT + EOF],
    ['comment without terminator, header part', [0x21, 0xfe, ...blocks(40)], undefined, CREATE + EOF, true],
    ['application extension, second sub-block cut', [0x21, 0xff, 11, ...Buffer.from('NETSCAPE2.0'), 3, 1],
      undefined, CREATE + EOF, true],
    ['plain text without terminator', [0x21, 0x01, ...blocks(4000)], undefined, NEXT + EOF],
    ['plain text without terminator, over the limit first', [0x21, 0x01, ...blocks(4000)],
      options({ limit: 100000 }), NEXT + 'memory limit reached'],
    ['graphic control, then sub-blocks without end', [0x21, 0xf9, 4, 0, 0, 0, 0, ...blocks(40, 7)],
      undefined, NEXT + EOF],
    ['allowed unknown block without terminator', [0x99, ...blocks(40)], options({ allow: true }), NEXT + EOF],
    ['a size byte promising more than is left', [0x21, 0xfe, 255, 1, 2, 3], undefined, NEXT + EOF],
    ['an introducer alone', [0x21], undefined, NEXT + EOF],
    ['an introducer and a label alone', [0x21, 0xf9], undefined, NEXT + EOF],
    ['20000 comments and then nothing', manyComments, undefined, NEXT + EOF],
    // Zero codes: about 7000 pixels of the 65535 before the data runs out.
    ['image data sub-blocks without terminator', [0x2c, 0, 0, 0, 0, 0xff, 0xff, 1, 0, 0, 2, ...blocks(40, 255, 0)],
      undefined, NEXT + EOF],
  ];
  for (const [name, tail, opts, want, header] of cases) {
    const head = gif().header(1, 1);
    const file = (header ? head.raw(tail) : head.image().raw(tail)).buffer();
    const got = readAll(file, opts);
    assert.deepEqual(got, header ? [want] : [[0], want], name);
  }
});

test('frames whose pixel bytes no longer fit their size are refused, the stream unchanged', () => {
  const RGB_TEXT = 'Failed to write a frame: Too much or too little pixel data for the given width and height to create a GIF Frame';
  const IDX_TEXT = 'Failed to write a frame: Too many or too little pixels for the given width and height to create a GIF Frame';
  const palette = Buffer.from([0, 0, 0, 255, 255, 255]);
  const decoded = (rgba) => new Decoder(gif().header(2, 2).image({ width: 2, height: 2 }).trailer().buffer(),
    options({ rgba })).nextFrameInfo();
  // [name, encoder size, frame maker, message]
  const cases = [
    ['RGB, one byte short', [2, 2], () => Frame.fromRgb(2, 2, Buffer.alloc(12)), 11, RGB_TEXT],
    ['RGB, empty', [2, 2], () => Frame.fromRgb(2, 2, Buffer.alloc(12)), 0, RGB_TEXT],
    ['RGBA, empty', [2, 2], () => Frame.fromRgba(2, 2, Buffer.alloc(16)), 0, RGB_TEXT],
    ['hex, one pixel short', [2, 2], () => Frame.fromHex(2, 2, Array(4).fill('#fff')), 12, RGB_TEXT],
    ['hex, empty', [2, 2], () => Frame.fromHex(2, 2, Array(4).fill('#fff')), 0, RGB_TEXT],
    ['indexed, one byte long', [2, 2], () => Frame.fromIndexedPixels(2, 2, Buffer.alloc(4)), 5, IDX_TEXT],
    ['indexed, empty', [2, 2], () => Frame.fromIndexedPixels(2, 2, Buffer.alloc(4)), 0, IDX_TEXT],
    ['settings-only frame from the Decoder, indexed', [2, 2], () => decoded(false), null, IDX_TEXT],
    ['settings-only frame from the Decoder, RGBA', [2, 2], () => decoded(true), null, RGB_TEXT],
    // 32768 x 32768 x 4 is 2^32: a 32-bit product would take the empty buffer as fitting.
    ['RGBA 32768 x 32768, empty', [32768, 32768], () => {
      const f = Frame.fromRgba(0, 0, Buffer.alloc(0));
      f.width = 32768;
      f.height = 32768;
      return f;
    }, null, RGB_TEXT],
    ['indexed 65535 x 65535, 16 bytes', [65535, 65535], () => {
      const f = Frame.fromIndexedPixels(4, 4, Buffer.alloc(16));
      f.width = 65535;
      f.height = 65535;
      return f;
    }, null, IDX_TEXT],
  ];
  for (const [name, [w, h], make, bytes, message] of cases) {
    const e = new Encoder(w, h, palette);
    e.setRepeat(-1);
    const before = e.getBuffer();
    const frame = make();
    if (bytes !== null) frame.setBuffer(Buffer.alloc(bytes, 1));
    throwsWith(() => e.addFrame(frame), 'GenericFailure', message);
    assert.deepEqual(e.getBuffer(), before, name);
  }
});

test('indices beyond a short palette are written as they are and read back', () => {
  const indices = Buffer.from([0, 1, 2, 7, 200, 255]);
  // [name, encoder palette, frame palette (undefined: none), transparent]
  const cases = [
    ['empty frame palette', undefined, Buffer.alloc(0), undefined],
    ['frame palette of 2 bytes', undefined, Buffer.from([9, 9]), undefined],
    ['one colour', undefined, Buffer.from([10, 20, 30]), 250],
    ['five bytes', undefined, Buffer.from([10, 20, 30, 40, 50]), undefined],
    ['global table of one colour', Buffer.from([10, 20, 30]), undefined, 200],
  ];
  for (const [name, global, local, transparent] of cases) {
    const e = new Encoder(6, 1, global);
    e.addFrame(Frame.fromIndexedPixels(6, 1, indices, local, transparent));
    const file = e.getBuffer();
    const idx = new Decoder(file).readNextFrame();
    assert.deepEqual(idx.buffer, indices, name);
    assert.equal(idx.transparent, transparent ?? null, name);
    const table = local ?? global;
    const rgba = new Decoder(file, options({ rgba: true })).readNextFrame().buffer;
    // The written table holds the whole colours, padded with zero entries to 2 (at least).
    const entries = Math.max(2, 2 ** Math.ceil(Math.log2(Math.max(1, Math.floor(table.length / 3)))));
    const want = [];
    for (const i of indices) {
      if (i >= entries) want.push(0, 0, 0, 0);
      else if (3 * i + 3 <= table.length) want.push(...table.subarray(3 * i, 3 * i + 3), i === transparent ? 0 : 255);
      else want.push(0, 0, 0, i === transparent ? 0 : 255);
    }
    assert.deepEqual(Array.from(rgba), want, name);
  }
});

test('indexedToRgba and indexedToHex: entries cut short at the end of the palette', () => {
  const B = (...v) => Buffer.from(v);
  const cases = [
    // [indices, palette, transparent, message or the RGBA result]
    [B(1), Buffer.alloc(5), undefined, 'Pixel 0 has index 1, but the palette has 1 colors'],
    [B(0, 1), Buffer.alloc(4, 7), 1, 'Pixel 1 has index 1, but the palette has 1 colors'],
    [B(255), Buffer.alloc(767), 255, 'Pixel 0 has index 255, but the palette has 255 colors'],
    [B(255), Buffer.alloc(768, 3), undefined, [3, 3, 3, 255]],
    [B(255, 0), Buffer.alloc(768, 3), 255, [3, 3, 3, 0, 3, 3, 3, 255]],
    [B(0), B(1, 2, 3), 200, [1, 2, 3, 255]],
  ];
  for (const [idx, palette, transparent, want] of cases) {
    if (typeof want === 'string') {
      throwsWith(() => gifsmith.indexedToRgba(idx, palette, transparent), 'InvalidArg', want);
      throwsWith(() => gifsmith.indexedToHex(idx, palette, transparent), 'InvalidArg', want);
    } else {
      assert.deepEqual(Array.from(gifsmith.indexedToRgba(idx, palette, transparent)), want);
      assert.equal(gifsmith.indexedToHex(idx, palette, transparent).length, idx.length);
    }
  }
});

test('NeuQuant: numbers that convert to undefined inputs, and pixel views', () => {
  const px = Buffer.alloc(64, 9);
  const cases = [
    // [sampleFactor, colors, pixels, message or the colour count]
    [NaN, 16, px, 'sampleFactor must be at least 1, got 0'],
    [Infinity, 16, px, 'sampleFactor must be at least 1, got 0'],
    [-Infinity, 16, px, 'sampleFactor must be at least 1, got 0'],
    [-0, 16, px, 'sampleFactor must be at least 1, got 0'],
    [1, NaN, px, 'colors must be between 1 and 4096, got 0'],
    [1, 2 ** 32, px, 'colors must be between 1 and 4096, got 0'],
    [1, 2 ** 32 + 3, px, 3], // u32 wraps
    [1, 4096, Buffer.alloc(3), 4096], // no whole pixel
    [1, 1, px.subarray(60, 63), 1],
  ];
  for (const [sf, colors, pixels, want] of cases) {
    if (typeof want === 'string') {
      throwsWith(() => new NeuQuant(sf, colors, pixels), 'InvalidArg', want);
    } else {
      const q = new NeuQuant(sf, colors, pixels);
      assert.equal(q.colorMapRgba().length, 4 * want);
    }
  }
  const q = new NeuQuant(1, 8, px);
  for (const index of [-1, 2 ** 32 - 1, 8]) assert.equal(q.lookup(index), null, `lookup(${index})`);
  for (const index of [NaN, 2 ** 32, -0]) assert.equal(q.lookup(index).length, 4, `lookup(${index}) reads 0`);
  // A 4-byte view into a larger buffer is read and written in place, nothing around it.
  const big = Buffer.alloc(12, 0xee);
  const view = big.subarray(4, 8);
  assert.ok(q.indexOf(view) < 8);
  q.mapPixel(view);
  assert.deepEqual([...big.subarray(0, 4), ...big.subarray(8)], Array(8).fill(0xee));
});

// Every entry point, its argument kinds, and arguments that work. Kinds say what a slot
// accepts; every other value of the wrong-type table must be refused with a coded Error.
const number = (v) => typeof v === 'number';
const absent = (v) => v === undefined || v === null;
const KINDS = {
  num: number,
  optNum: (v) => absent(v) || number(v),
  bool: (v) => typeof v === 'boolean',
  optBool: (v) => absent(v) || typeof v === 'boolean',
  bytes: (v) => v instanceof Uint8Array,
  optBytes: (v) => absent(v) || v instanceof Uint8Array,
  strings: (v) => Array.isArray(v) && v.every((s) => typeof s === 'string'),
  frame: (v) => v instanceof Frame,
  optOptions: (v) => absent(v) || v instanceof DecodeOptions,
};

const rgba4 = () => Buffer.from([1, 2, 3, 255]);
const smallGif = () => {
  const e = new Encoder(1, 1, Buffer.from([0, 0, 0]));
  e.addFrame(Frame.fromIndexedPixels(1, 1, Buffer.from([0])));
  return e.getBuffer();
};
const makers = {
  Encoder: () => new Encoder(1, 1, Buffer.from([0, 0, 0])),
  Frame: () => Frame.fromRgba(1, 1, rgba4()),
  DecodeOptions: () => new DecodeOptions(),
  Decoder: () => new Decoder(smallGif()),
  NeuQuant: () => new NeuQuant(1, 4, rgba4()),
};

// [name, kinds of the argument slots, working arguments]
const FUNCTIONS = {
  rgbaToHex: [['bytes', 'optBool', 'optBool'], () => [rgba4(), true, false]],
  rgbToHex: [['bytes', 'optBool'], () => [Buffer.from([1, 2, 3]), true]],
  hexToRgba: [['strings'], () => [['#fff']]],
  hexToRgb: [['strings'], () => [['#fff']]],
  indexedToRgba: [['bytes', 'bytes', 'optNum'], () => [Buffer.from([0]), Buffer.from([1, 2, 3]), 0]],
  indexedToHex: [['bytes', 'bytes', 'optNum', 'optBool', 'optBool'],
    () => [Buffer.from([0]), Buffer.from([1, 2, 3]), 0, true, true]],
};
const CONSTRUCTORS = {
  Encoder: [['num', 'num', 'optBytes'], () => [1, 1, Buffer.from([0, 0, 0])]],
  DecodeOptions: [[], () => []],
  Decoder: [['bytes', 'optOptions'], () => [smallGif(), new DecodeOptions()]],
  NeuQuant: [['num', 'num', 'bytes'], () => [1, 4, rgba4()]],
};
const STATICS = {
  'Frame.fromRgba': [['num', 'num', 'bytes', 'optNum'], () => [1, 1, rgba4(), 10]],
  'Frame.fromRgb': [['num', 'num', 'bytes', 'optNum'], () => [1, 1, Buffer.from([1, 2, 3]), 10]],
  'Frame.fromIndexedPixels': [['num', 'num', 'bytes', 'optBytes', 'optNum'],
    () => [1, 1, Buffer.from([0]), Buffer.from([1, 2, 3]), 0]],
  'Frame.fromHex': [['num', 'num', 'strings', 'optNum'], () => [1, 1, ['#fff'], 10]],
};
const METHODS = {
  'Encoder.addFrame': [['frame'], () => [Frame.fromRgba(1, 1, rgba4())]],
  'Encoder.getBuffer': [[], () => []],
  'Encoder.setRepeat': [['num'], () => [3]],
  'Frame.setBuffer': [['bytes'], () => [rgba4()]],
  'Frame.setPalette': [['optBytes'], () => [Buffer.from([1, 2, 3])]],
  'DecodeOptions.allowUnknownBlocks': [['bool'], () => [true]],
  'DecodeOptions.checkFrameConsistency': [['bool'], () => [true]],
  'DecodeOptions.checkLzwEndCode': [['bool'], () => [true]],
  'DecodeOptions.skipFrameDecoding': [['bool'], () => [true]],
  'DecodeOptions.setColorOutput': [['num'], () => [ColorOutput.Rgba]],
  'DecodeOptions.setMemoryLimit': [['num'], () => [1000]],
  'DecodeOptions.readInfo': [['bytes'], () => [smallGif()]],
  'Decoder.nextFrameInfo': [[], () => []],
  'Decoder.readNextFrame': [[], () => []],
  'NeuQuant.colorMapRgb': [[], () => []],
  'NeuQuant.colorMapRgba': [[], () => []],
  'NeuQuant.indexOf': [['bytes'], () => [rgba4()]],
  'NeuQuant.lookup': [['num'], () => [1]],
  'NeuQuant.mapPixel': [['bytes'], () => [rgba4()]],
};
// Setters: [kind, a working value]; every getter is listed too.
const SETTERS = {
  'Frame.delay': ['num', 5], 'Frame.dispose': ['num', 2], 'Frame.transparent': ['optNum', 1],
  'Frame.needsUserInput': ['bool', true], 'Frame.top': ['num', 1], 'Frame.left': ['num', 1],
  'Frame.width': ['num', 1], 'Frame.height': ['num', 1], 'Frame.interlaced': ['bool', true],
};
const GETTERS = [
  'Encoder.palette', 'Encoder.width', 'Encoder.height',
  'Frame.buffer', 'Frame.palette', ...Object.keys(SETTERS),
  'Decoder.bgColor', 'Decoder.bufferSize', 'Decoder.globalPalette', 'Decoder.height',
  'Decoder.lineLength', 'Decoder.loops', 'Decoder.palette', 'Decoder.width',
];

// The wrong-type table. `other` is an instance of a class the slot does not take.
function wrongValues(other) {
  return {
    undefined, null: null, number: 42, string: 'str', boolean: true, object: { a: 1 }, array: [],
    bigint: 10n, symbol: Symbol('s'), function: function named() {}, uint16array: new Uint16Array(4),
    'instance of another class': other,
  };
}

function assertCodedError(fn, what) {
  let thrown;
  try {
    fn();
  } catch (e) {
    thrown = e;
  }
  assert.ok(thrown instanceof Error, `${what}: expected an Error, got ${String(thrown)}`);
  assert.equal(typeof thrown.code, 'string', `${what}: code ${String(thrown.code)} (${thrown.message})`);
}

test('the tables name every entry point', () => {
  const fns = Object.keys(gifsmith).filter((k) => typeof gifsmith[k] === 'function' && !(k in makers));
  assert.deepEqual(fns.sort(), Object.keys(FUNCTIONS).sort());
  const statics = [];
  const methods = [];
  const accessors = { get: [], set: [] };
  for (const cls of Object.keys(makers)) {
    const C = gifsmith[cls];
    for (const n of Object.getOwnPropertyNames(C)) {
      if (typeof C[n] === 'function') statics.push(`${cls}.${n}`);
    }
    for (const n of Object.getOwnPropertyNames(C.prototype)) {
      if (n === 'constructor') continue;
      const d = Object.getOwnPropertyDescriptor(C.prototype, n);
      if (d.get) accessors.get.push(`${cls}.${n}`);
      if (d.set) accessors.set.push(`${cls}.${n}`);
      if (typeof d.value === 'function') methods.push(`${cls}.${n}`);
    }
  }
  assert.deepEqual(statics.sort(), Object.keys(STATICS).sort());
  assert.deepEqual(methods.sort(), Object.keys(METHODS).sort());
  assert.deepEqual(accessors.get.sort(), [...GETTERS].sort());
  assert.deepEqual(accessors.set.sort(), Object.keys(SETTERS).sort());
  assert.deepEqual(Object.keys(CONSTRUCTORS).sort(), Object.keys(makers).filter((c) => c !== 'Frame').sort());
});

// Each entry point as (receiver, args) => result, from its table row.
function entryPoints() {
  const points = [];
  const split = (name) => name.split('.');
  for (const [name, [kinds, args]] of Object.entries(FUNCTIONS)) {
    points.push({ name, kinds, args, call: (_, a) => gifsmith[name](...a) });
  }
  for (const [name, [kinds, args]] of Object.entries(CONSTRUCTORS)) {
    points.push({ name: `new ${name}`, kinds, args, call: (_, a) => new gifsmith[name](...a) });
  }
  for (const [name, [kinds, args]] of Object.entries(STATICS)) {
    const [cls, fn] = split(name);
    points.push({ name, kinds, args, call: (_, a) => gifsmith[cls][fn](...a) });
  }
  for (const [name, [kinds, args]] of Object.entries(METHODS)) {
    const [cls, fn] = split(name);
    points.push({ name, cls, kinds, args, call: (self, a) => gifsmith[cls].prototype[fn].apply(self, a) });
  }
  for (const [name, [kind, value]] of Object.entries(SETTERS)) {
    const [cls, prop] = split(name);
    const set = Object.getOwnPropertyDescriptor(gifsmith[cls].prototype, prop).set;
    points.push({ name: `set ${name}`, cls, kinds: [kind], args: () => [value], call: (self, a) => set.apply(self, a) });
  }
  for (const name of GETTERS) {
    const [cls, prop] = split(name);
    const get = Object.getOwnPropertyDescriptor(gifsmith[cls].prototype, prop).get;
    points.push({ name: `get ${name}`, cls, kinds: [], args: () => [], call: (self) => get.call(self) });
  }
  return points;
}

test('arguments of every wrong type to every entry point throw coded Errors', () => {
  let refused = 0;
  for (const p of entryPoints()) {
    const self = () => (p.cls ? makers[p.cls]() : undefined);
    p.call(self(), p.args()); // the working arguments work
    p.kinds.forEach((kind, slot) => {
      const other = kind === 'frame' ? makers.Encoder() : kind === 'optOptions' ? makers.Frame() : makers.DecodeOptions();
      for (const [label, value] of Object.entries(wrongValues(other))) {
        if (KINDS[kind](value)) continue;
        const args = p.args();
        args[slot] = value;
        assertCodedError(() => p.call(self(), args), `${p.name}, argument ${slot} ${label}`);
        refused++;
      }
    });
  }
  assert.ok(refused > 300, `${refused} refusals`);
});

test('string arrays holding values of every wrong type throw coded Errors', () => {
  for (const [label, value] of Object.entries(wrongValues(makers.Frame()))) {
    for (const [name, call] of [['hexToRgba', (a) => gifsmith.hexToRgba(a)], ['hexToRgb', (a) => gifsmith.hexToRgb(a)],
      ['Frame.fromHex', (a) => Frame.fromHex(2, 1, a)]]) {
      assertCodedError(() => call(['#fff', value]), `${name}, element ${label}`);
    }
  }
});

test('instance entry points called on receivers of every wrong type throw coded Errors', () => {
  for (const p of entryPoints().filter((q) => q.cls)) {
    const other = p.cls === 'Frame' ? makers.Encoder() : makers.Frame();
    for (const [label, self] of Object.entries(wrongValues(other))) {
      assertCodedError(() => p.call(self, p.args()), `${p.name} on ${label}`);
    }
    assertCodedError(() => p.call(gifsmith[p.cls].prototype, p.args()), `${p.name} on its prototype`);
    if (p.name.startsWith('set ')) {
      assertCodedError(() => p.call(makers[p.cls](), []), `${p.name} without an argument`);
    }
  }
});
