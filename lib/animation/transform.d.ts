// Types of the editing functions of gifsmith/animation.
/// <reference types="node" />

import type { Bytes, ReadOptions } from './decode';
import type { EncodeOptions } from './encode';

export type ResizeKernel = 'lanczos3' | 'mitchell' | 'box' | 'nearest';
export type ResizeFit = 'fill' | 'inside' | 'cover';

export interface ResizeOptions {
  /** 1 to 65535. Either side alone keeps the aspect ratio; at least one is required. */
  width?: number;
  height?: number;
  /** With both sides, as sharp: 'fill' stretches, 'inside' keeps the aspect ratio within them, 'cover' (the default) keeps it, covers both and cuts the centre. */
  fit?: ResizeFit;
  /** The filter, on premultiplied alpha; alpha below 128 after filtering is transparent. Default 'lanczos3'. */
  kernel?: ResizeKernel;
}

/** The writer's options as encodeSync takes them; with a resize, palette defaults to 'global' (one table for every frame, made from the first frames). */
export interface TransformOptions
  extends Pick<EncodeOptions, 'colors' | 'effort' | 'dither' | 'optimize' | 'palette'>,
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

export interface ResizedImage {
  data: Buffer;
  width: number;
  height: number;
}

/** RGBA pixels of width x height resized with the same filters and alpha rule as transform. */
export function resizeSync(rgba: Bytes, width: number, height: number, options: ResizeOptions): ResizedImage;
export function resize(rgba: Bytes, width: number, height: number, options: ResizeOptions): Promise<ResizedImage>;
