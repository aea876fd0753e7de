/* bench/native/giflib_put_line.c: the baseline side of the LZW comparison. Writes one
 * indexed image with giflib (EGifPutImageDesc, then EGifPutLine row by row) into memory,
 * the way a C program would use giflib's encoder. */
#include "giflib_put_line.h"

#include <gif_lib.h>
#include <stdlib.h>
#include <string.h>

/* Output callback for giflib: appends to the Sink behind UserData. Returning fewer bytes than len
   tells giflib that the write failed. */
static int sink_write(GifFileType* gif, const GifByteType* data, int len) {
  struct Sink* s = (struct Sink*)gif->UserData;
  if (s->len + (size_t)len > s->cap) {
    /* Starts at 65536 and doubles until the chunk fits: with len 65000, 1000 more bytes need
       66000, so cap becomes 131072. */
    size_t cap = s->cap ? s->cap * 2 : 1 << 16;
    while (cap < s->len + (size_t)len) cap *= 2;
    /* Kept apart from s->data so that a failed realloc leaves the old buffer with its owner. */
    unsigned char* grown = (unsigned char*)realloc(s->data, cap);
    if (!grown) return 0;
    s->data = grown;
    s->cap = cap;
  }
  memcpy(s->data + s->len, data, (size_t)len);
  s->len += (size_t)len;
  return len;
}

int giflib_encode_frames(const unsigned char* const* frames, int count, int width, int height,
                         int bits, struct Sink* out) {
  int err = 0;
  /* Only the length is reset; data and cap stay, so repeated calls reuse the buffer, which the
     caller frees. */
  out->len = 0;
  GifFileType* gif = EGifOpen(out, sink_write, &err);
  if (!gif) return err ? err : -1;
  ColorMapObject* map = GifMakeMapObject(1 << bits, NULL);
  for (int i = 0; i < (1 << bits); ++i) {
    map->Colors[i].Red = (GifByteType)i;
    map->Colors[i].Green = (GifByteType)(i * 7);
    map->Colors[i].Blue = (GifByteType)(255 - i);
  }
  EGifSetGifVersion(gif, true);
  int rc = EGifPutScreenDesc(gif, width, height, bits, 0, map);
  for (int f = 0; rc == GIF_OK && f < count; ++f) {
    rc = EGifPutImageDesc(gif, 0, 0, width, height, false, NULL);
    for (int y = 0; rc == GIF_OK && y < height; ++y) {
      rc = EGifPutLine(gif, (GifPixelType*)(frames[f] + (size_t)y * (size_t)width), width);
    }
  }
  /* EGifPutScreenDesc made its own copy of the map, so this one is released whether or not the
     writes succeeded. */
  GifFreeMapObject(map);
  int close_err = 0;
  /* Closing also frees gif, so it happens after a failed write too; its error is returned only if
     nothing failed earlier. */
  if (EGifCloseFile(gif, &close_err) != GIF_OK && rc == GIF_OK) return close_err;
  return rc == GIF_OK ? 0 : -2;
}
