// ES module entry: the same exports as the CommonJS entry, as named exports.
import { createRequire } from 'node:module';

const addon = createRequire(import.meta.url)('./index.js');

export const {
  rgbaToHex,
  rgbToHex,
  hexToRgba,
  hexToRgb,
  indexedToRgba,
  indexedToHex,
  ColorOutput,
  DisposalMethod,
  Encoder,
  Frame,
  DecodeOptions,
  Decoder,
  NeuQuant,
} = addon;
export default addon;
