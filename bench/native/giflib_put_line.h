/* bench/native/giflib_put_line.h: giflib baseline for the LZW comparison. */
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct Sink {
  unsigned char* data;
  size_t len;
  size_t cap;
};

/* Writes count indexed frames (width x height, indices below 1 << bits) as one GIF into out
 * (out->len reset first). Returns 0 on success. */
int giflib_encode_frames(const unsigned char* const* frames, int count, int width, int height,
                         int bits, struct Sink* out);

#ifdef __cplusplus
}
#endif
