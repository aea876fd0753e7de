// Types of the reading functions of gifsmith/animation.
/// <reference types="node" />

/** Bytes: a Buffer, Uint8Array or Uint8ClampedArray (over an ArrayBuffer or a SharedArrayBuffer), or a whole ArrayBuffer or SharedArrayBuffer. */
export type Bytes = Uint8Array | Uint8ClampedArray | ArrayBuffer | SharedArrayBuffer;

export interface ReadOptions {
  /** Refuse a logical screen of more pixels than this. Default 268402689 (16383 x 16383); at most buffer.constants.MAX_LENGTH / 4 (and 65535 x 65535), a larger value being refused. */
  maxPixels?: number;
  /**
   * Refuse, before allocating, a call that would hold more bytes than this at once: the file's
   * copy, the canvas, the saved copy disposal 3 needs, the largest image's indices, and each
   * frame handed out (its pixels and 1 KiB for its objects): every frame for decodeSync/decode,
   * one for readFrames. Default 1 GiB.
   */
  memoryLimit?: number;
  /** Return the frames completed before a failure, with the failure as `error`. Default false. */
  partial?: boolean;
}

/** One frame as it appears on screen. */
export interface AnimationFrame {
  /** RGBA bytes of the whole logical screen: width x height x 4. */
  data: Buffer;
  /** Milliseconds (the stored hundredths of a second x 10). */
  delay: number;
  /** Position in the file, from 0. */
  index: number;
  /**
   * The image's own rectangle and disposal (0-3, as applied: a stored 4 reads 3, 5-7 read 0),
   * for callers who want them.
   */
  left: number;
  top: number;
  width: number;
  height: number;
  dispose: number;
}

export interface Animation {
  width: number;
  height: number;
  /** Plays: 0 = for ever, 1 = once (no loop block), n = a stored count of n - 1. */
  loop: number;
  frames: AnimationFrame[];
  /** With `partial`, the failure that ended the reading. */
  error?: Error;
}

/** The frames one at a time, as an iterable and as an async iterable (each step off the main thread). */
export interface Frames extends Iterable<AnimationFrame>, AsyncIterable<AnimationFrame> {
  readonly width: number;
  readonly height: number;
  readonly loop: number;
  /** With `partial`, the failure that ended the iteration. */
  readonly error: Error | undefined;
}

export function decodeSync(gif: Bytes, options?: ReadOptions): Animation;
export function decode(gif: Bytes, options?: ReadOptions): Promise<Animation>;
export function readFrames(gif: Bytes, options?: ReadOptions): Frames;
