// gifsmith/animation as typed code uses it; compiled with tsc --strict by the tests.
import { decode, decodeSync, readFrames, Animation, AnimationFrame } from 'gifsmith/animation';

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
