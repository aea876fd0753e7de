// Types of gifsmith/wasm: the functions of gifsmith/animation over its WebAssembly build,
// and init(), which loads that build.
import * as animation from './animation';

export * from './animation';

/** Where the WebAssembly build comes from: its bytes, a URL or path, a fetch Response (or a
 * Promise of one), or a compiled module. By default, gifsmith_animation.wasm beside the
 * module. */
export type WasmSource =
  | ArrayBuffer
  | ArrayBufferView
  | URL
  | string
  | Response
  | PromiseLike<Response>
  | WebAssembly.Module;

/** Loads the WebAssembly build once (later calls return the same Promise). The Promise
 * functions call it themselves; the synchronous ones and AnimationEncoder need it settled. */
export function init(source?: WasmSource): Promise<typeof animation>;
