// Types of gifsmith/animation, one line per area.
export * from './lib/animation/decode';
export * from './lib/animation/encode';
export * from './lib/animation/quantize';
export * from './lib/animation/png';
export * from './lib/animation/transform';
export * from './lib/animation/resize';
export * from './lib/animation/threads';
