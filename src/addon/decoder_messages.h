// addon/decoder_messages.h: how the Decoder's failures read in JavaScript. gifsmith/animation
// refuses the files the Decoder refuses with these same messages.
#pragma once

namespace decoder {

inline constexpr char kCreatePrefix[] = "Failed to create a GIF decoder: ";
inline constexpr char kFramePrefix[] = "Failed to get next frame info: ";

}  // namespace decoder
