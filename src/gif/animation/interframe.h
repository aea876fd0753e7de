// gif/animation/interframe.h: the inter-frame error tolerance of the animation writer. A pixel
// whose colour is within the tolerance of what is on screen (the distance in RGB, so no
// channel differs by more) keeps what is on screen, so it counts as unchanged (left out of the
// image's rectangle, or left transparent). Judged against the screen, not against the previous
// source frame, so the error of any pixel shown stays within the tolerance however many
// frames follow. Only runs of such pixels are kept, so that the image's LZW strings stay long.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gif {

// The largest tolerance taken: a difference per channel of up to 32.
inline constexpr uint8_t kMaxInterframeError = 32;

// frame and screen hold count pixels, colours of color/color_set.h with A = FF for opaque and
// 0 for a transparent pixel. Opaque pixels of frame within tolerance of an opaque pixel of screen
// take its value; a pixel that turns transparent or opaque always counts as changed.
void keep_screen_within(uint32_t* frame, const uint32_t* screen, size_t count, uint8_t tolerance);

}  // namespace gif
