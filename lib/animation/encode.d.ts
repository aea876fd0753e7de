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
  /** Cut frames to what changes, leave unchanged pixels transparent where smaller, merge identical consecutive frames while one image holds their delays' sum (655350 ms). Default true. */
  optimize?: boolean;
  /**
   * 'auto' (a global table when it serves, local tables where needed: a frame of at most 256
   * colours is written exactly), 'global' (one table for every frame: a frame whose colours it
   * lacks is mapped onto it, not written exactly) or 'local'. encodeSync and encode plan the
   * global table over every frame; AnimationEncoder makes it from the first frames. Or the RGB
   * triplets of a known design (1 to `colors` colours, as bytes or numbers), as the global table
   * in 'auto' mode; a transparent entry follows them while `colors` allows.
   */
  palette?: 'auto' | 'global' | 'local' | Bytes | number[];
  /** Quantiser effort, 1 (fastest) to 10 (best), for frames of more colours than the table holds. Default 4. */
  effort?: number;
  /** Dithering, 0 (off, the default) to 1 (full). */
  dither?: number;
  /**
   * Inter-frame error tolerance, 0 (off, the default) to 32, on the scale of sharp's
   * interFrameMaxError: an opaque pixel whose colour is within this distance (in RGB) of what
   * is on screen keeps what is on screen (it is left out of the frame's image or left
   * transparent), so no channel of a pixel shown differs from its frame by more. Judged
   * against the screen, so the error never adds up over frames. Only runs of such pixels are
   * kept; with a tolerance, an image may also lose one colour of 256 to make room for them.
   */
  interframeError?: number;
  /**
   * Lossy compression, 0 (off, the default) to 100: each pixel may be written as another colour of
   * its table for longer LZW strings, but never more than ceil(lossy / 3) away in red, green or
   * blue from the colour it would have had (the frame's own colour when the table holds it).
   */
  lossy?: number;
  /**
   * encodeSync and encode only: the largest file accepted, in bytes. The writer tries stronger
   * settings in turn (interframeError with lossy first, then fewer colors, then, with
   * allowResize, a smaller screen), measuring each, and returns the first file that fits, with
   * every frame and delay kept. When even the strongest does not fit, it fails with code
   * 'BudgetExceeded', saying how small it got (the Error's `bytes`).
   */
  maxBytes?: number;
  /** With maxBytes: the screen may be scaled down as a last resort. Default false. */
  allowResize?: boolean;
  /** With maxBytes: called once with the settings chosen. */
  onSettings?: (settings: BudgetSettings) => void;
}

/** The settings a byte budget chose, and what they made. */
export interface BudgetSettings {
  interframeError: number;
  lossy: number;
  colors: number;
  /** The screen's scale, 1 unless allowResize was needed. */
  scale: number;
  bytes: number;
  /** How many files were made to find it. */
  tries: number;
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
