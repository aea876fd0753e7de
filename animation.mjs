// ES module entry of gifsmith/animation: the CommonJS entry's exports, one line each.
import { createRequire } from 'node:module';

const animation = createRequire(import.meta.url)('./animation.js');

export const decode = animation.decode;
export const decodeSync = animation.decodeSync;
export const readFrames = animation.readFrames;
export const encode = animation.encode;
export const encodeSync = animation.encodeSync;
export const AnimationEncoder = animation.AnimationEncoder;
export const quantize = animation.quantize;
export const quantizeSync = animation.quantizeSync;
export const applyPalette = animation.applyPalette;
export const applyPaletteSync = animation.applyPaletteSync;
export const decodePng = animation.decodePng;
export const decodePngSync = animation.decodePngSync;
export const encodePng = animation.encodePng;
export const encodePngSync = animation.encodePngSync;
export const transform = animation.transform;
export const transformSync = animation.transformSync;
export const resize = animation.resize;
export const resizeSync = animation.resizeSync;
export const concurrency = animation.concurrency;

export default animation;
