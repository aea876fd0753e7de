// Compiled with tsc --strict by the tests: the declarations must accept real usage and give
// the types callers rely on.
import {
  ColorOutput, DecodeOptions, Decoder, DisposalMethod, Encoder, Frame, NeuQuant,
  hexToRgb, hexToRgba, indexedToHex, indexedToRgba, rgbToHex, rgbaToHex,
} from 'gifsmith';

const pixels: Buffer = hexToRgba(['#f00', '#0f0', '#00f', '#fff']);
const frame: Frame = Frame.fromRgba(2, 2, pixels, 10);
frame.delay = 5;
frame.dispose = DisposalMethod.Background;
frame.transparent = null;
const palette: Buffer | null = frame.palette;
frame.setPalette(palette);
frame.setPalette();

const encoder = new Encoder(2, 2, new Uint8Array([0, 0, 0, 255, 255, 255]));
encoder.setRepeat(-1);
encoder.addFrame(frame);
encoder.addFrame(Frame.fromIndexedPixels(2, 2, new Uint8Array(4), null, 1));
encoder.addFrame(Frame.fromHex(2, 2, rgbaToHex(pixels, true, false)));
encoder.addFrame(Frame.fromRgb(2, 2, hexToRgb(rgbToHex(Buffer.alloc(12), true))));
const gif: Buffer = encoder.getBuffer();
const width: number = encoder.width;

const options = new DecodeOptions();
options.setColorOutput(ColorOutput.Rgba);
options.setMemoryLimit(1e8);
const decoder: Decoder = options.readInfo(gif);
const again = new Decoder(gif, null);
const bg: number | null = decoder.bgColor;
const loops: number = again.loops;
for (let f: Frame | null = decoder.readNextFrame(); f !== null; f = decoder.readNextFrame()) {
  const bytes: Buffer = f.buffer;
  const t: number | null = f.transparent;
  void bytes, t;
}

const quant = new NeuQuant(10, 16, pixels);
const entry: Buffer | null = quant.lookup(quant.indexOf(new Uint8Array([1, 2, 3, 255])));
const hex: string[] = indexedToHex(new Uint8Array([0]), quant.colorMapRgb(), 0, true);
const rgba: Buffer = indexedToRgba(new Uint8Array([0]), quant.colorMapRgb());
const output: ColorOutput = ColorOutput.IndexedPixels;
void width, bg, entry, hex, rgba, output;

// @ts-expect-error Frame has no public constructor
new Frame();
// @ts-expect-error encoder width is read-only
encoder.width = 3;
// @ts-expect-error not a ColorOutput value
options.setColorOutput(2);
