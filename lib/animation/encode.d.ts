// Types of the writing functions of gifsmith/animation.
/// <reference types="node" />

import type { Bytes } from './decode';

export interface EncodeOptions {
  /** The logical screen, 1 to 65535 pixels each way. Required. */
  width: number;
  height: number;
  /** Plays: 0 = for ever (the default), 1 = once (no loop block), n = a stored count of n - 1; at most 65536. */
  loop?: number;
  /** Milliseconds (finite, 0 or more), for frames without a delay of their own; written as the nearest hundredth of a second, and delays over 655350 ms as 655350. Default 100. */
  delay?: number;
  /** Colour table entries, 2 to 256, the transparent one included. Default 256. */
  colors?: number;
  /** Cut frames to what changes, leave unchanged pixels transparent where smaller, merge identical frames. Default true. */
  optimize?: boolean;
  /** 'auto' (a global table when it serves, local tables where needed), 'global' (one table, from the first frames) or 'local'. */
  palette?: 'auto' | 'global' | 'local';
  /** Quantiser effort, 1 (fastest) to 10 (best), for frames of more colours than the table holds. Default 4. */
  effort?: number;
  /** Dithering, 0 (off, the default) to 1 (full). */
  dither?: number;
  /**
   * Lossy compression, 0 (off, the default) to 100: each pixel may be written as another colour of
   * its table for longer LZW strings, but never more than ceil(lossy / 3) away in red, green or
   * blue from the colour it would have had (the frame's own colour when the table holds it).
   */
  lossy?: number;
}

/** One frame as it should appear on screen. */
export interface EncodeFrame {
  /** RGBA bytes of the whole screen: width x height x 4; alpha below 128 is transparent, any other opaque. */
  data: Bytes;
  /** Milliseconds (finite, 0 or more; over 655350 written as 655350); options.delay when absent. */
  delay?: number;
}

export function encodeSync(frames: EncodeFrame[], options: EncodeOptions): Buffer;
export function encode(frames: EncodeFrame[], options: EncodeOptions): Promise<Buffer>;

/** Frames that arrive one at a time; memory stays bounded (the first 16 MiB of frames, then a few frames). */
export class AnimationEncoder {
  constructor(options: EncodeOptions);
  readonly width: number;
  readonly height: number;
  add(frame: EncodeFrame): void;
  /** Steps run in call order; the frame is copied before this returns. */
  addAsync(frame: EncodeFrame): Promise<void>;
  /** The bytes completed since the last call. */
  takeBytes(): Buffer;
  /** The rest of the file, trailer included. */
  finish(): Buffer;
}
