// Types of gifsmith/animation's resizing of RGBA images, with the editor's filters.
/// <reference types="node" />

import type { Bytes } from './decode';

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

export interface ResizedImage {
  data: Buffer;
  width: number;
  height: number;
}

/** RGBA pixels of width x height resized with the same filters and alpha rule as transform. */
export function resizeSync(rgba: Bytes, width: number, height: number, options: ResizeOptions): ResizedImage;
export function resize(rgba: Bytes, width: number, height: number, options: ResizeOptions): Promise<ResizedImage>;
