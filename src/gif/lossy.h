// gif/lossy.h: what a lossy level allows, and the stand-ins it gives each colour of a table
// for the LZW coder (gif/lzw_encoder.h). Knows nothing of images or JS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "gif/lzw_encoder.h"

namespace gif {

inline constexpr int kMaxLossy = 100;

// The largest difference, in any one of red, green and blue, between a pixel's colour and what
// it may be written as at this level (0..kMaxLossy): level / 3 rounded up, so 34 at 100.
int lossy_max_error(int level);

// How many stand-ins the greedy coder (LzwEncoder::add_lossy) is given per colour: more cost
// it time on every pixel and change little.
inline constexpr int kGreedyNear = 15;

// For each entry of a table of `colors` RGB triplets, the other entries no further than
// max_error in any channel (and no further than 1.22 * max_error in all three together),
// nearest first (by squared distance; at most `most`, at most NearSymbols::kMaxNear).
// The transparent entry neither stands in nor is stood in for. Returns whether any entry has
// a stand-in at all.
bool near_symbols(const uint8_t* rgb, size_t colors, std::optional<uint8_t> transparent,
                  int max_error, NearSymbols& out, int most = kGreedyNear);

}  // namespace gif
