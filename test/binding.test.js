'use strict';
// The module's shape and the calling convention every entry point shares.
const test = require('node:test');
const assert = require('node:assert/strict');
const { gifsmith, throwsWith } = require('./helpers');

const { Frame, DisposalMethod, ColorOutput } = gifsmith;

test('exports: functions and enumerations first, in registration order, then the classes', () => {
  const keys = Object.keys(gifsmith);
  assert.deepEqual(keys.slice(0, 8), [
    'rgbaToHex', 'rgbToHex', 'hexToRgba', 'hexToRgb', 'indexedToRgba', 'indexedToHex',
    'ColorOutput', 'DisposalMethod',
  ]);
  for (const k of keys.slice(8)) assert.equal(typeof gifsmith[k], 'function', k);
  assert.ok(keys.includes('Frame'));
});

test('enumeration objects are plain numbers without reverse mapping', () => {
  assert.deepEqual({ ...DisposalMethod }, { Any: 0, Keep: 1, Background: 2, Previous: 3 });
  assert.deepEqual({ ...ColorOutput }, { Rgba: 0, IndexedPixels: 1 });
  assert.equal(DisposalMethod[1], undefined);
  assert.equal(Object.isFrozen(DisposalMethod), false);
});

test('new Frame() is refused with an Error without code', () => {
  const e = throwsWith(() => new Frame(), undefined, 'Class contains no `constructor`, can not new it!');
  assert.equal(Object.prototype.hasOwnProperty.call(e, 'code'), false);
});

test('Frame factories are static and not enumerable', () => {
  for (const name of ['fromRgba', 'fromRgb', 'fromIndexedPixels', 'fromHex']) {
    const d = Object.getOwnPropertyDescriptor(Frame, name);
    assert.ok(d, name);
    assert.equal(d.enumerable, false, name);
    assert.equal(typeof d.value, 'function');
    assert.equal(Frame.prototype[name], undefined);
  }
});

test('receiver check refuses objects of other classes and plain objects', () => {
  const frame = Frame.fromRgba(1, 1, Buffer.alloc(4));
  const getDelay = Object.getOwnPropertyDescriptor(Frame.prototype, 'delay').get;
  const msg = 'Failed to unwrap exclusive reference of `Frame` type from napi value';
  throwsWith(() => getDelay.call({}), 'InvalidArg', msg);
  throwsWith(() => getDelay.call(Frame.prototype), 'InvalidArg', msg);
  // Methods too, not only accessors: a foreign `this` reaches the receiver check.
  throwsWith(() => Frame.prototype.setBuffer.call({}, Buffer.alloc(4)), 'InvalidArg', msg);
  throwsWith(() => frame.setPalette.call(Frame.prototype, null), 'InvalidArg', msg);
  const others = ['Encoder', 'Decoder', 'DecodeOptions', 'NeuQuant'].filter((k) => gifsmith[k]);
  for (const cls of others) {
    for (const name of Object.getOwnPropertyNames(gifsmith[cls].prototype)) {
      if (name === 'constructor') continue;
      const d = Object.getOwnPropertyDescriptor(gifsmith[cls].prototype, name);
      const fn = d.value || d.get;
      throwsWith(() => fn.call(frame), 'InvalidArg',
        `Failed to unwrap exclusive reference of \`${cls}\` type from napi value`);
    }
  }
});

test('number conversions: ranges, truncation and refused types', () => {
  const f = Frame.fromRgba(0, 0, Buffer.alloc(0));
  const cases = [
    // [field, value, code, message]  (message null = accepted, then read back `expect`)
    ['delay', 65536, 'GenericFailure', 'Failed to convert u32 to u16'],
    ['delay', -1, 'GenericFailure', 'Failed to convert u32 to u16'],
    ['delay', '5', 'NumberExpected', 'Failed to convert napi value String into u16'],
    ['delay', 5n, 'NumberExpected', /Unknown/],
    ['delay', undefined, 'NumberExpected', 'Failed to convert napi value Undefined into u16'],
    ['transparent', 256, 'GenericFailure', 'Failed to convert u32 to u8'],
    ['transparent', 'a', 'NumberExpected', 'Failed to convert napi value String into u8'],
    ['interlaced', 1, 'BooleanExpected', 'Failed to convert napi value into a boolean'],
    ['dispose', 7, 'InvalidArg', 'value `7` does not match any variant of enum `DisposalMethod`'],
    ['dispose', -1, 'InvalidArg', 'value `-1` does not match any variant of enum `DisposalMethod`'],
    ['dispose', 'x', 'NumberExpected',
      'Failed to convert napi value into enum `DisposalMethod`. NumberExpected, Failed to convert napi value String into i32'],
  ];
  for (const [field, value, code, message] of cases) {
    const before = f[field];
    throwsWith(() => { f[field] = value; }, code, message);
    assert.equal(f[field], before, `${field} kept its value`);
  }
  f.delay = 2.9;
  assert.equal(f.delay, 2);
  f.delay = NaN;
  assert.equal(f.delay, 0);
  f.dispose = 3.7;
  assert.equal(f.dispose, 3);
});

test('i16 conversion (setRepeat) and u32 wrap', { skip: !gifsmith.Encoder }, () => {
  const enc = new gifsmith.Encoder(1, 1);
  throwsWith(() => enc.setRepeat(40000), 'GenericFailure', 'Failed to convert i32 to i16');
  throwsWith(() => enc.setRepeat(-40000), 'GenericFailure', 'Failed to convert i32 to i16');
  enc.setRepeat(-32768);
});

test('byte views: kinds of typed arrays and exact sub-views', () => {
  const { rgbToHex } = gifsmith;
  throwsWith(() => rgbToHex([1, 2, 3]), 'InvalidArg', 'Get TypedArray info failed');
  throwsWith(() => rgbToHex('abc'), 'InvalidArg', 'Get TypedArray info failed');
  for (const [Ctor, kind] of [[Int8Array, 0], [Uint8ClampedArray, 2], [Uint16Array, 4], [Float64Array, 8]]) {
    const e = throwsWith(() => rgbToHex(new Ctor(3)), 'InvalidArg', /^Expected .*, got \d+$/);
    assert.ok(e.message.endsWith(`, got ${kind}`), e.message);
  }
  const ab = new ArrayBuffer(9);
  new Uint8Array(ab).set([1, 2, 3, 4, 5, 6, 7, 8, 9]);
  assert.deepEqual(rgbToHex(new Uint8Array(ab, 3, 3)), ['#040506']);
  assert.deepEqual(rgbToHex(Buffer.from([10, 11, 12])), ['#0A0B0C']);
});

test('string arrays: refused shapes and value descriptions', () => {
  const { hexToRgba } = gifsmith;
  throwsWith(() => hexToRgba('#fff'), 'InvalidArg', 'Given napi value is not an array');
  throwsWith(() => hexToRgba({ length: 1, 0: '#fff' }), 'InvalidArg', 'Given napi value is not an array');
  const cases = [
    [5, 'Number 5 '],
    [12.5, 'Number 12.5 '],
    [true, 'Boolean true '],
    [{ a: 1 }, 'Object {"a":1}'],
    [[1, 'x'], 'Object [1,"x"]'],
    [null, 'Null'],
    [undefined, 'Undefined'],
    [Symbol('s'), 'Symbol'],
    [function parse() {}, 'function parse(..) '],
    [() => {}, 'function anonymous(..) '],
  ];
  for (const [value, description] of cases) {
    const e = throwsWith(() => hexToRgba(['#fff', value]), 'StringExpected', /./);
    assert.ok(e.message.includes(description), `${e.message} should contain ${JSON.stringify(description)}`);
  }
  const cyclic = {};
  cyclic.self = cyclic;
  assert.throws(() => hexToRgba([cyclic]), (e) => e instanceof TypeError && /circular/i.test(e.message) && e.code === undefined);
  // A value whose toJSON throws a non-Error: wrapped in an Error with GenericFailure.
  const e = throwsWith(() => hexToRgba([{ toJSON() { throw 'nope'; } }]), 'GenericFailure', 'nope');
  assert.ok(e instanceof Error);
});

test('a pending exception wins over the operation error', () => {
  const boom = new RangeError('from toJSON');
  assert.throws(() => gifsmith.hexToRgba([{ toJSON() { throw boom; } }]), (e) => e === boom);
});

test('optional arguments: undefined, null and omitted are absent', () => {
  const { indexedToRgba } = gifsmith;
  const idx = Buffer.from([0]);
  const pal = Buffer.from([1, 2, 3]);
  for (const args of [[idx, pal], [idx, pal, undefined], [idx, pal, null]]) {
    assert.deepEqual([...indexedToRgba(...args)], [1, 2, 3, 255]);
  }
});

test('byte results are fresh Buffers, empty ones included', () => {
  const f = Frame.fromRgba(1, 1, Buffer.from([1, 2, 3, 4]));
  const a = f.buffer;
  assert.ok(Buffer.isBuffer(a));
  a[0] = 99;
  assert.deepEqual([...f.buffer], [1, 2, 3, 4]);
  assert.notEqual(f.buffer, f.buffer);
  const empty = gifsmith.hexToRgba([]);
  assert.ok(Buffer.isBuffer(empty));
  assert.equal(empty.length, 0);
});

test('class constructors refuse to run without new', () => {
  const gif = Buffer.from('GIF89a\x01\x00\x01\x00\x00\x00\x00;', 'latin1');
  const calls = {
    Encoder: () => gifsmith.Encoder(1, 1),
    Decoder: () => gifsmith.Decoder(gif),
    DecodeOptions: () => gifsmith.DecodeOptions(),
    NeuQuant: () => gifsmith.NeuQuant(1, 4, Buffer.alloc(16)),
  };
  for (const [name, call] of Object.entries(calls)) {
    throwsWith(call, 'InvalidArg', `Class constructor ${name} cannot be invoked without 'new'`);
  }
  // Nothing was attached to the receiver of those calls: a later call still works.
  assert.ok(new gifsmith.Encoder(1, 1) instanceof gifsmith.Encoder);
});
