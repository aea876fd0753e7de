// Types of the colour functions of gifsmith/animation.
/// <reference types="node" />

import type { Bytes } from './decode';

export interface QuantizeOptions {
  /** Palette entries, 2 to 256, the transparent one included. Default 256. */
  colors?: number;
  /** 1 (fastest) to 10 (best). Default 4. */
  effort?: number;
  /** Error diffusion, 0 (off, the default) to 1 (full). Needs `width`. */
  dither?: number;
  /** Pixels a row; needed with `dither`, otherwise the pixels are one row. */
  width?: number;
}

export interface Quantized {
  /** RGB triplets, at most `colors` entries. Exactly the image's colours when it has no more than `colors`. */
  palette: Buffer;
  /** One palette index a pixel. */
  indices: Buffer;
  /** The entry of the pixels with alpha below 128, when there are any. */
  transparent: number | undefined;
}

export interface ApplyPaletteOptions {
  /** Entry for pixels with alpha below 128; no opaque pixel gets it, so the palette needs 2 entries or more. Without it alpha is ignored. */
  transparent?: number;
  /** 0 (off, the default) to 1 (full). Needs `width`. */
  dither?: number;
  /** Ordered dithering: a pixel's index depends only on its colour and position, so frames of an animation keep unchanged areas unchanged. Default false (error diffusion). */
  stable?: boolean;
  /** Pixels a row; needed with `dither`. */
  width?: number;
}

export function quantizeSync(rgba: Bytes, options?: QuantizeOptions): Quantized;
export function quantize(rgba: Bytes, options?: QuantizeOptions): Promise<Quantized>;
export function applyPaletteSync(rgba: Bytes, palette: Bytes, options?: ApplyPaletteOptions): Buffer;
export function applyPalette(rgba: Bytes, palette: Bytes, options?: ApplyPaletteOptions): Promise<Buffer>;
