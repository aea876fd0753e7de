// Types of the PNG functions of gifsmith/animation.
/// <reference types="node" />
import type { Bytes } from './decode';

export interface PngImage {
  width: number;
  height: number;
  /** 8-bit RGBA: width x height x 4 bytes. */
  data: Buffer;
}

export interface DecodePngOptions {
  /** Refuse an image of more pixels than this. Default 268402689 (16383 x 16383). */
  maxPixels?: number;
}

export interface EncodePngOptions {
  width: number;
  height: number;
  /** 1 (fastest) to 10 (smallest). Default 4. */
  effort?: number;
}

/** A PNG file's pixels as 8-bit RGBA: every colour type and bit depth, interlaced or not. */
export function decodePngSync(png: Bytes, options?: DecodePngOptions): PngImage;
export function decodePng(png: Bytes, options?: DecodePngOptions): Promise<PngImage>;
/** RGBA pixels as a PNG file that gives them back exactly. */
export function encodePngSync(rgba: Bytes, options: EncodePngOptions): Buffer;
export function encodePng(rgba: Bytes, options: EncodePngOptions): Promise<Buffer>;
