// gif/animation/animation_plan.h: the animation writer's data: its settings, and the plan of one
// image, which the serial step (gif/animation/animation_writer.h) makes and the image step
// (gif/animation/animation_image.h) turns into blocks. Types only.
#pragma once

#include <cstdint>
#include <memory>

#include "color/quantize/quantize.h"
#include "gif/frame_data.h"
#include "gif/image_settings.h"
#include "gif/lzw_encoder.h"

namespace gif {

enum class PaletteMode : uint8_t { Auto, Global, Local };

struct AnimationSettings {
  uint16_t width = 0;   // 1..65535
  uint16_t height = 0;  // 1..65535
  // Plays: 0 for ever (loop count 0), 1 once (no loop block), n > 1 a loop count of n - 1;
  // at most 65536.
  uint32_t loop = 0;
  uint16_t colors = 256;  // 2..256 table entries, the transparent one included
  // Cut frames to what changes, leave unchanged pixels transparent where that is smaller,
  // merge identical frames. Off: every frame is written whole.
  bool optimize = true;
  PaletteMode palette = PaletteMode::Auto;
  uint8_t effort = kDefaultEffort;  // quantiser effort 1..10
  double dither = 0;                // 0..1
  // 0..kMaxInterframeError: opaque pixels within this of what is on screen in every channel
  // count as unchanged (gif/animation/interframe.h).
  uint8_t interframe_error = 0;
  // 0: exact LZW data; 1..100: each pixel may be written as a colour of its table within
  // lossy_max_error(lossy) per channel of its own (gif/lossy.h), for longer LZW strings.
  uint8_t lossy = 0;
};

class MapCache;  // gif/animation/animation_colors.h

// One colour table: RGB triplets (at most 256) and the entry that is transparent, if any.
using ColorTable = Palette;

// Everything one image needs, made by the serial step and owned by the plan. Its image
// settings are the rectangle, delay and disposal; the transparent index is the image step's.
struct ImagePlan : ImageSettings {
  // The rectangle's pixels as on screen after the image, colours of color/color_set.h (the
  // bytes of each are R, G, B, A: the vector is an RGBA image) with alpha FF, or 0 for
  // transparent.
  std::vector<uint32_t> pixels;
  // Per pixel, 1 where it is opaque and already shows that colour before the image, so it
  // may be left transparent; empty when no pixel may (the first image, optimize off).
  Bytes unchanged;
  // Quantise onto the global table rather than into a local one when the colours do not
  // fit exactly.
  bool map_to_global = false;
  // Otherwise, such colours go onto the global table all the same when the mean squared RGB
  // error of the mapping is at most this (a scene that keeps its colours, such as a pan,
  // needs no table of its own per frame); negative: never.
  double reuse_error = -1;
  std::shared_ptr<const ColorTable> global;  // null without a global table
  std::shared_ptr<MapCache> global_cache;    // the global table's, shared by every image
  // With lossy compression, the global table's stand-ins (gif/lossy.h) with no entry taken
  // as transparent, made once for every image; null otherwise.
  std::shared_ptr<const NearSymbols> global_near;
  AnimationSettings settings;
};

}  // namespace gif
