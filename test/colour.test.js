'use strict';
// The six colour functions.
const test = require('node:test');
const assert = require('node:assert/strict');
const { gifsmith, throwsWith } = require('./helpers');

const { rgbaToHex, rgbToHex, hexToRgba, hexToRgb, indexedToRgba, indexedToHex } = gifsmith;
const B = (...bytes) => Buffer.from(bytes);

test('rgbaToHex: alpha pair and shorthand', () => {
  const cases = [
    // [bytes, includeAlpha, shorthand, expected]
    [[255, 0, 0, 255], undefined, undefined, '#FF0000'],
    [[255, 0, 0, 255], false, true, '#F00'],
    [[255, 0, 0, 255], true, undefined, '#FF0000FF'],
    [[255, 0, 0, 255], true, true, '#F00F'],
    [[255, 0, 0, 128], undefined, undefined, '#FF000080'],
    [[255, 0, 0, 128], undefined, true, '#FF000080'],
    [[170, 187, 204, 221], undefined, undefined, '#AABBCCDD'],
    [[170, 187, 204, 221], null, true, '#ABCD'],
    [[0x12, 0x34, 0x56, 255], 1 === 1, true, '#123456FF'],
  ];
  for (const [bytes, alpha, short, want] of cases) {
    assert.deepEqual(rgbaToHex(B(...bytes), alpha, short), [want], JSON.stringify(bytes));
  }
  assert.deepEqual(rgbaToHex(B(1, 2, 3, 255, 4, 5, 6, 0)), ['#010203', '#04050600']);
});

test('rgbToHex: zero padding, upper case, shorthand', () => {
  assert.deepEqual(rgbToHex(B(10, 11, 12)), ['#0A0B0C']);
  assert.deepEqual(rgbToHex(B(0, 0, 0), true), ['#000']);
  assert.deepEqual(rgbToHex(B(0xff, 0x88, 0x01), true), ['#FF8801']);
});

test('hex writers: length checks and empty input', () => {
  assert.deepEqual(rgbaToHex(B()), []);
  assert.deepEqual(rgbToHex(B()), []);
  throwsWith(() => rgbaToHex(B(1, 2, 3, 4, 5)), 'InvalidArg', 'RGBA length must be a multiple of 4');
  throwsWith(() => rgbToHex(B(1, 2, 3, 4)), 'InvalidArg', 'RGB length must be a multiple of 3');
  throwsWith(() => rgbaToHex(B(1, 2, 3, 4), 1), 'BooleanExpected', 'Failed to convert napi value into a boolean');
});

test('hexToRgba: accepted forms', () => {
  const cases = [
    [['#fff'], [255, 255, 255, 255]],
    [['abcd'], [170, 187, 204, 221]],
    [['##123456'], [18, 52, 86, 255]],
    [['#AbC'], [170, 187, 204, 255]],
    [['#aBc'], [170, 187, 204, 255]],
    [['+f+f+f'], [15, 15, 15, 255]],
    [['#11223344'], [0x11, 0x22, 0x33, 0x44]],
    [['#000', '#fff0'], [0, 0, 0, 255, 255, 255, 255, 0]],
    [[], []],
  ];
  for (const [hexes, want] of cases) assert.deepEqual([...hexToRgba(hexes)], want, hexes.join());
});

test('hex readers: errors', () => {
  const parse = 'Failed to parse hex to RGBA: invalid digit found in string';
  const cases = [
    // [fn, input, code, message]
    [hexToRgba, ['#12345'], 'InvalidArg', 'Invalid hex: 12345'],
    [hexToRgba, [' #fff'], 'InvalidArg', 'Invalid hex:  #fff'],
    [hexToRgba, [''], 'InvalidArg', 'Invalid hex: '],
    [hexToRgba, ['###'], 'InvalidArg', 'Invalid hex: '],
    [hexToRgba, ['#gg0000'], 'GenericFailure', parse],
    [hexToRgba, ['#f+f'], 'GenericFailure', parse],
    [hexToRgba, ['#fff', '#000', 'xyz'], 'GenericFailure', parse],
    [hexToRgba, ['#fff', '#000', '#12'], 'InvalidArg', 'Invalid hex: 12'],
    // Multi-byte characters: the splits fall inside them; never read past the string.
    [hexToRgba, ['é0'], 'GenericFailure', parse],
    [hexToRgba, ['#€ff'], 'InvalidArg', 'Invalid hex: €ff'],
    [hexToRgba, ['€€'], 'GenericFailure', parse],
    [hexToRgba, ['a€'], 'GenericFailure', parse],
    [hexToRgba, ['ab€'], 'InvalidArg', 'Invalid hex: ab€'],
    [hexToRgb, ['#abcd'], 'InvalidArg', 'Invalid hex: abcd'],
    [hexToRgb, ['#11223344'], 'InvalidArg', 'Invalid hex: 11223344'],
    [hexToRgb, ['#zz0000'], 'GenericFailure', 'Failed to convert hex to rgba: invalid digit found in string'],
    [hexToRgb, ['é0'], 'GenericFailure', 'Failed to convert hex to rgba: invalid digit found in string'],
  ];
  for (const [fn, input, code, message] of cases) throwsWith(() => fn(input), code, message);
});

test('hexToRgb: 3 and 6 digits', () => {
  assert.deepEqual([...hexToRgb(['#abc', '010203'])], [170, 187, 204, 1, 2, 3]);
  assert.deepEqual([...hexToRgb([])], []);
});

test('indexedToRgba and indexedToHex: alpha from the transparent index', () => {
  const palette = B(1, 2, 3, 4, 5, 6, 0xff, 0xff, 0xff);
  const idx = B(0, 1, 2, 1);
  assert.deepEqual([...indexedToRgba(idx, palette)], [1, 2, 3, 255, 4, 5, 6, 255, 255, 255, 255, 255, 4, 5, 6, 255]);
  assert.deepEqual([...indexedToRgba(idx, palette, 1)], [1, 2, 3, 255, 4, 5, 6, 0, 255, 255, 255, 255, 4, 5, 6, 0]);
  assert.deepEqual(indexedToHex(idx, palette), ['#010203', '#040506', '#FFFFFF', '#040506']);
  assert.deepEqual(indexedToHex(idx, palette, 1), ['#010203', '#04050600', '#FFFFFF', '#04050600']);
  assert.deepEqual(indexedToHex(idx, palette, 9, true, true), ['#010203FF', '#040506FF', '#FFFF', '#040506FF']);
  assert.deepEqual(indexedToHex(B(2), palette, null, false, true), ['#FFF']);
  // A palette with trailing bytes: only whole addressed entries are read.
  assert.deepEqual([...indexedToRgba(B(0), B(9, 8, 7, 6))], [9, 8, 7, 255]);
  assert.equal(indexedToRgba(B(), B()).length, 0);
  assert.ok(Buffer.isBuffer(indexedToRgba(B(), B(1, 2, 3))));
  assert.deepEqual(indexedToHex(B(), B()), []);
});

test('indexed functions refuse indices without a whole palette entry', () => {
  const cases = [
    [B(1), B(1, 2, 3), 'Pixel 0 has index 1, but the palette has 1 colors'],
    [B(0, 0, 2), B(1, 2, 3, 4, 5, 6, 7, 8), 'Pixel 2 has index 2, but the palette has 2 colors'],
    [B(0), B(), 'Pixel 0 has index 0, but the palette has 0 colors'],
  ];
  for (const [idx, pal, message] of cases) {
    throwsWith(() => indexedToRgba(idx, pal), 'InvalidArg', message);
    throwsWith(() => indexedToHex(idx, pal), 'InvalidArg', message);
  }
  throwsWith(() => indexedToRgba(B(0), B(1, 2, 3), 256), 'GenericFailure', 'Failed to convert u32 to u8');
});
