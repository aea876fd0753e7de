// Types of the editing functions of gifsmith/animation.
/// <reference types="node" />

import type { Bytes, ReadOptions } from './decode';
import type { EncodeOptions } from './encode';
import type { ResizeOptions } from './resize';

/** The writer's options as encodeSync takes them; with a resize, palette defaults to 'global' (one table for every frame, made from the first frames) and interframeError to 2. */
export interface TransformOptions
  extends Pick<EncodeOptions, 'colors' | 'effort' | 'dither' | 'optimize' | 'palette' | 'interframeError' | 'lossy'>,
    Pick<ReadOptions, 'maxPixels' | 'memoryLimit'> {
  /** The on-screen frames kept: start, start + step, ... before end (default: to the last). A dropped frame's delay goes to the kept frame shown in its place. */
  frames?: { start?: number; end?: number; step?: number };
  /** A rectangle of the screen, applied after the frame selection. */
  crop?: { left?: number; top?: number; width: number; height: number };
  /** Applied after the crop. */
  resize?: ResizeOptions;
  /** A factor for every delay (2 plays twice as fast). Not with delay. */
  speed?: number;
  /** One delay for every frame, in ms. Not with speed. */
  delay?: number;
  /** Plays: 0 = for ever, 1 = once, n = n plays; the source's when absent. */
  loop?: number;
}

/** GIF in, GIF out, in one pass: memory holds a few frames, not the animation. */
export function transformSync(gif: Bytes, options?: TransformOptions): Buffer;
export function transform(gif: Bytes, options?: TransformOptions): Promise<Buffer>;
