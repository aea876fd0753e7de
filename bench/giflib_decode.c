/* bench/giflib_decode.c: giflib's DGifSlurp as a decoding baseline for bench/decode.js.
 * Usage: giflib_decode <rgba|indices> <min-seconds> file...
 * Decodes all files from memory, again and again until min-seconds have passed, and prints
 * one JSON line: pixels per pass (sum of the images' own rectangles), passes, seconds.
 * In rgba mode every image's indices are then expanded to RGBA (local table, else global;
 * alpha 0 for the transparent index; 0,0,0,0 for indices without an entry), the same
 * output gifsmith's decoder gives, into a buffer allocated per image. */
#include <gif_lib.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct {
  const uint8_t* data;
  size_t size, pos;
} Input;

static int read_mem(GifFileType* gif, GifByteType* out, int n) {
  Input* in = (Input*)gif->UserData;
  size_t left = in->size - in->pos;
  size_t k = (size_t)n < left ? (size_t)n : left;
  memcpy(out, in->data + in->pos, k);
  in->pos += k;
  return (int)k;
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

static volatile uint32_t sink;

/* Returns the pixel count decoded, or -1 on a file giflib refuses. */
static long decode(const uint8_t* data, size_t size, int rgba) {
  Input in = {data, size, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&in, read_mem, &err);
  if (!gif) return -1;
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &err);
    return -1;
  }
  long pixels = 0;
  for (int i = 0; i < gif->ImageCount; i++) {
    SavedImage* im = &gif->SavedImages[i];
    const long n = (long)im->ImageDesc.Width * im->ImageDesc.Height;
    pixels += n;
    if (!rgba) {
      sink += n ? im->RasterBits[n - 1] : 0;
      continue;
    }
    ColorMapObject* map = im->ImageDesc.ColorMap ? im->ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock gcb;
    int transparent = -1;
    if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
    uint32_t lut[256];
    memset(lut, 0, sizeof lut);
    const int entries = map ? (map->ColorCount < 256 ? map->ColorCount : 256) : 0;
    for (int c = 0; c < entries; c++) {
      uint8_t px[4] = {map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue,
                       (uint8_t)(c == transparent ? 0 : 255)};
      memcpy(&lut[c], px, 4);
    }
    uint8_t* out = malloc((size_t)n * 4 + 1);
    const GifByteType* idx = im->RasterBits;
    for (long p = 0; p < n; p++) memcpy(out + 4 * p, &lut[idx[p]], 4);
    sink += out[(size_t)n * 4 / 2];
    free(out);
  }
  DGifCloseFile(gif, &err);
  return pixels;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s <rgba|indices> <min-seconds> file...\n", argv[0]);
    return 2;
  }
  const int rgba = strcmp(argv[1], "rgba") == 0;
  const double min_seconds = atof(argv[2]);
  const int nfiles = argc - 3;
  uint8_t** data = calloc(nfiles, sizeof *data);
  size_t* sizes = calloc(nfiles, sizeof *sizes);
  for (int f = 0; f < nfiles; f++) {
    FILE* fp = fopen(argv[3 + f], "rb");
    if (!fp) {
      perror(argv[3 + f]);
      return 1;
    }
    fseek(fp, 0, SEEK_END);
    sizes[f] = (size_t)ftell(fp);
    fseek(fp, 0, SEEK_SET);
    data[f] = malloc(sizes[f] ? sizes[f] : 1);
    if (fread(data[f], 1, sizes[f], fp) != sizes[f]) return 1;
    fclose(fp);
  }
  long per_pass = 0;
  int refused = 0;
  for (int f = 0; f < nfiles; f++) { /* warm-up pass, and the pixel count */
    long n = decode(data[f], sizes[f], rgba);
    if (n < 0) refused++;
    else per_pass += n;
  }
  long passes = 0;
  const double t0 = now();
  double t;
  do {
    for (int f = 0; f < nfiles; f++) decode(data[f], sizes[f], rgba);
    passes++;
    t = now() - t0;
  } while (t < min_seconds);
  printf("{\"pixels\":%ld,\"passes\":%ld,\"seconds\":%.6f,\"refused\":%d}\n", per_pass, passes, t,
         refused);
  return 0;
}
