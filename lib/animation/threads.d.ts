/**
 * The number of threads the asynchronous functions (decode, readFrames' for await, encode,
 * AnimationEncoder.addAsync, quantize, applyPalette) may use, for the whole process: every Worker
 * shares them. With n, sets it first: 1 to 1024, or 0 for the default, os.availableParallelism().
 * Returns the number in force.
 */
export function concurrency(n?: number): number;
