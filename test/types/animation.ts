// gifsmith/animation as typed code uses it; compiled with tsc --strict by the tests.
import {
  decode, decodeSync, readFrames, Animation, AnimationFrame,
  encode, encodeSync, AnimationEncoder, EncodeFrame, EncodeOptions,
  quantize, quantizeSync, applyPalette, applyPaletteSync, Quantized, QuantizeOptions, ApplyPaletteOptions,
} from 'gifsmith/animation';

async function main(file: Uint8Array): Promise<number> {
  const a: Animation = decodeSync(file, { maxPixels: 1 << 20, memoryLimit: 1 << 26, partial: true });
  const first: AnimationFrame | undefined = a.frames[0];
  const bytes: Buffer | undefined = first?.data;
  const b: Animation = await decode(new Uint8ClampedArray(file));
  const frames = readFrames(file);
  let total = frames.width * frames.height * frames.loop;
  for (const f of frames) total += f.delay + f.index + f.left + f.top + f.width + f.height + f.dispose;
  for await (const f of readFrames(file)) total += f.data.length;
  if (frames.error) total += frames.error.message.length;
  return total + (bytes?.length ?? 0) + (a.error ? 1 : 0) + b.loop;
}
void main;

async function write(rgba: Uint8Array): Promise<number> {
  const frames: EncodeFrame[] = [{ data: rgba, delay: 50 }, { data: new Uint8ClampedArray(rgba) }];
  const options: EncodeOptions = { width: 2, height: 2, loop: 0, colors: 16, optimize: true, palette: 'auto', effort: 5, dither: 0 };
  const a: Buffer = encodeSync(frames, options);
  const b: Buffer = await encode(frames, { width: 2, height: 2 });
  const enc = new AnimationEncoder({ width: 2, height: 2 });
  enc.add(frames[0]);
  await enc.addAsync(frames[1]);
  const parts: Buffer[] = [enc.takeBytes(), enc.finish()];
  return a.length + b.length + parts.length + enc.width + enc.height;
}
void write;

async function colours(rgba: Uint8Array): Promise<number> {
  const q: Quantized = quantizeSync(rgba, { colors: 16, effort: 4, dither: 1, width: 2 });
  const t: number | undefined = q.transparent;
  const a: Buffer = applyPaletteSync(rgba, q.palette, { transparent: t, dither: 0.5, stable: true, width: 2 });
  const b: Quantized = await quantize(new Uint8ClampedArray(rgba));
  const o: ApplyPaletteOptions = {};
  const c: Buffer = await applyPalette(rgba, b.palette, o);
  const p: QuantizeOptions = { colors: 2 };
  return a.length + c.length + q.indices.length + (p.colors ?? 0);
}
void colours;

// Editing.
import { transform, transformSync, resize, resizeSync, type TransformOptions } from 'gifsmith/animation';
const edit: TransformOptions = { frames: { start: 0, step: 2 }, crop: { width: 10, height: 10 }, resize: { width: 128, kernel: 'mitchell', fit: 'inside' }, speed: 2, loop: 0, colors: 64 };
const edited: Buffer = transformSync(Buffer.alloc(0), edit);
const editedLater: Promise<Buffer> = transform(new ArrayBuffer(0), { resize: { height: 64 } });
const small: { data: Buffer; width: number; height: number } = resizeSync(new Uint8Array(16), 2, 2, { width: 1 });
const smallLater: Promise<{ data: Buffer }> = resize(new Uint8ClampedArray(16), 2, 2, { width: 1, height: 1, fit: 'fill' });
void edited; void editedLater; void small; void smallLater;
