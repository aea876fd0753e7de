// addon/colour_functions.h: the hex parser shared by hexToRgba and Frame.fromHex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "binding/result.h"

namespace util {

// 4 RGBA bytes per string in order, or the first string's error.
binding::Result<std::vector<uint8_t>> hex_to_rgba(const std::vector<std::string>& hexes);

}  // namespace util
