// The ES module entry gives the same exports as the CommonJS one.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import * as esm from 'gifsmith';
import { Frame, rgbaToHex } from 'gifsmith';

const cjs = createRequire(import.meta.url)('gifsmith');

test('ESM and CommonJS entries export the same values', () => {
  for (const [name, value] of Object.entries(cjs)) assert.equal(esm[name], value, name);
  assert.equal(esm.default, cjs);
  const f = Frame.fromRgba(1, 1, Buffer.from([1, 2, 3, 255]));
  assert.ok(f instanceof cjs.Frame);
  assert.deepEqual(rgbaToHex(f.buffer), ['#010203']);
});

test('gifsmith/animation: the ES module entry exports what the CommonJS one does', async () => {
  const animation = createRequire(import.meta.url)('gifsmith/animation');
  const esmAnimation = await import('gifsmith/animation');
  assert.deepEqual(Object.keys(esmAnimation).filter((k) => k !== 'default').sort(), Object.keys(animation).sort());
  for (const [name, value] of Object.entries(animation)) assert.equal(esmAnimation[name], value, name);
  assert.equal(esmAnimation.default, animation);
});
