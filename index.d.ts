/// <reference types="node" />
// Type declarations for gifsmith.

/** Pixel layouts a Decoder can deliver. */
export declare const ColorOutput: {
  /** 4 bytes per pixel: red, green, blue, alpha. */
  readonly Rgba: 0;
  /** 1 byte per pixel: the palette index as stored in the file. */
  readonly IndexedPixels: 1;
};
export type ColorOutput = (typeof ColorOutput)[keyof typeof ColorOutput];

/** GIF89a disposal methods: what happens to a frame's area before the next frame. */
export declare const DisposalMethod: {
  /** No disposal specified. */
  readonly Any: 0;
  /** Leave the image in place. */
  readonly Keep: 1;
  /** Restore the area to the background colour. */
  readonly Background: 2;
  /** Restore the area to what was there before. */
  readonly Previous: 3;
};
export type DisposalMethod = (typeof DisposalMethod)[keyof typeof DisposalMethod];

/**
 * Errors thrown by gifsmith carry a `code` naming their kind, e.g. `"InvalidArg"` for bad
 * argument shapes and `"GenericFailure"` for range, parse, encoding and decoding failures.
 */
export interface GifsmithError extends Error {
  code: string;
}

/** RGBA pixels (4 bytes each) to hex strings; alpha is written when not 255 or when `includeAlpha`. Throws `InvalidArg` when the length is not a multiple of 4. */
export declare function rgbaToHex(rgba: Uint8Array, includeAlpha?: boolean | null, shorthand?: boolean | null): string[];
/** RGB pixels (3 bytes each) to `#RRGGBB` strings (`#RGB` with `shorthand` where possible). Throws `InvalidArg` when the length is not a multiple of 3. */
export declare function rgbToHex(rgb: Uint8Array, shorthand?: boolean | null): string[];
/** Hex strings (`#RGB`, `#RGBA`, `#RRGGBB`, `#RRGGBBAA`, any number of leading `#`) to RGBA bytes. */
export declare function hexToRgba(hexes: string[]): Buffer;
/** Hex strings (`#RGB`, `#RRGGBB`) to RGB bytes. */
export declare function hexToRgb(hexes: string[]): Buffer;
/**
 * Palette indices to RGBA bytes. Every pixel gets alpha 255 except those whose index equals
 * `transparent` (alpha 0). Throws `InvalidArg` for an index without a whole palette entry.
 */
export declare function indexedToRgba(indexed: Uint8Array, palette: Uint8Array, transparent?: number | null): Buffer;
/** Palette indices to hex strings, with the alpha rule of `indexedToRgba`. */
export declare function indexedToHex(
  indexed: Uint8Array, palette: Uint8Array, transparent?: number | null,
  includeAlpha?: boolean | null, shorthand?: boolean | null): string[];

/**
 * One image of an animation. Made by the static factories or by a Decoder; `new Frame()` throws.
 */
export declare class Frame {
  private constructor();
  /** RGBA pixels, 4 bytes each. `speed` 1 (best) to 30 (fastest) is the quantiser speed used when encoding more than 256 colours (default 10). Throws `InvalidArg` "Buffer size mismatch" when `pixels.length !== width * height * 4`. */
  static fromRgba(width: number, height: number, pixels: Uint8Array, speed?: number | null): Frame;
  /** RGB pixels, 3 bytes each. */
  static fromRgb(width: number, height: number, pixels: Uint8Array, speed?: number | null): Frame;
  /** Palette indices, 1 byte each, with an optional palette (RGB triplets) and transparent index. */
  static fromIndexedPixels(width: number, height: number, pixels: Uint8Array, palette?: Uint8Array | null, transparent?: number | null): Frame;
  /** One hex colour string per pixel. */
  static fromHex(width: number, height: number, hexes: string[], speed?: number | null): Frame;

  /** A copy of the pixel bytes in the frame's own layout. */
  readonly buffer: Buffer;
  /** A copy of the frame's palette (RGB triplets), or null. */
  readonly palette: Buffer | null;
  /** Replaces the pixel bytes (copied; the length is not checked until encoding). */
  setBuffer(pixels: Uint8Array): void;
  /** Replaces the palette (copied), or removes it when called without one. */
  setPalette(palette?: Uint8Array | null): void;

  /** Delay in hundredths of a second, 0-65535. Factory default 1. */
  delay: number;
  /** A DisposalMethod value. Factory default Keep. */
  dispose: DisposalMethod;
  /** Transparent palette index 0-255, or null. */
  transparent: number | null;
  needsUserInput: boolean;
  /** Position and size in pixels, 0-65535 each. */
  top: number;
  left: number;
  width: number;
  height: number;
  interlaced: boolean;
}

/** Writes a GIF89a file into memory. */
export declare class Encoder {
  /** Writes the header and the global colour table (from `palette`, RGB triplets, at most 256 colours). */
  constructor(width: number, height: number, palette?: Uint8Array | null);
  /** Converts a frame of the encoder's size (quantising full-colour frames) and appends it. */
  addFrame(frame: Frame): void;
  /** The file so far, with the trailer. The encoder stays usable. */
  getBuffer(): Buffer;
  /** The constructor's palette, or null. */
  readonly palette: Buffer | null;
  /** Loop count: negative loops for ever, 0 writes nothing, 1-32767 that many times. */
  setRepeat(repeat: number): void;
  readonly width: number;
  readonly height: number;
}

/** Settings for creating a Decoder. Methods return undefined; they do not chain. */
export declare class DecodeOptions {
  constructor();
  allowUnknownBlocks(value: boolean): void;
  checkFrameConsistency(value: boolean): void;
  checkLzwEndCode(value: boolean): void;
  /** Frames from readNextFrame then hold the raw image data: the LZW minimum code size byte and the data sub-blocks' bytes. */
  skipFrameDecoding(value: boolean): void;
  setColorOutput(value: ColorOutput): void;
  /** Bytes; at least 1. Default 50,000,000. */
  setMemoryLimit(limit: number): void;
  /** Creates a Decoder from a copy of these settings. */
  readInfo(buffer: Uint8Array): Decoder;
}

/** Reads a GIF87a/GIF89a file from memory, frame by frame. */
export declare class Decoder {
  /** Copies the bytes and reads up to the first image. Throws `GenericFailure` "Failed to create a GIF decoder: ..." for a malformed file. */
  constructor(buffer: Uint8Array, options?: DecodeOptions | null);
  readonly width: number;
  readonly height: number;
  /** Background colour index, or null. */
  readonly bgColor: number | null;
  /** The global colour table (RGB triplets), or null. */
  readonly globalPalette: Buffer | null;
  /** 0 without a loop extension, -1 for looping for ever, else the count (as a signed 16-bit number). */
  readonly loops: number;
  /** lineLength x the current frame's height. */
  readonly bufferSize: number;
  /** The current frame's width x bytes per pixel. */
  readonly lineLength: number;
  /** The next frame's settings without pixels, or null at the end. */
  nextFrameInfo(): Frame | null;
  /** The next frame with its pixels, or null at the end. */
  readNextFrame(): Frame | null;
  /** The current frame's local colour table, else the global one; throws when there is neither. */
  readonly palette: Buffer;
}

/** NeuQuant colour quantiser, trained once in the constructor. */
export declare class NeuQuant {
  /** `sampleFactor` 1 (best) or more; `colors` 1 to 4096; `pixels` RGBA bytes. */
  constructor(sampleFactor: number, colors: number, pixels: Uint8Array);
  /** 3 bytes per entry. */
  colorMapRgb(): Buffer;
  /** 4 bytes per entry. */
  colorMapRgba(): Buffer;
  /** Index of the nearest entry to a 4-byte RGBA pixel. */
  indexOf(pixel: Uint8Array): number;
  /** Entry `index` as 4 bytes, or null when out of range. */
  lookup(index: number): Buffer | null;
  /** Replaces the 4 bytes of `pixel` by its nearest entry. */
  mapPixel(pixel: Uint8Array): void;
}
