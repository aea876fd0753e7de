// color/hex.h: hex colour strings (#RGB, #RGBA, #RRGGBB, #RRGGBBAA), read and written.
// Works on bytes: a string's length is its UTF-8 byte count, so no split ever reads outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gif {

enum class HexParse : uint8_t { Ok, BadLength, BadDigit };

// Text of a digit pair that is not a base-16 number (the standard integer parse's wording).
inline constexpr char kInvalidDigit[] = "invalid digit found in string";

// The string with its leading '#' characters removed.
std::string_view strip_hashes(std::string_view s);

// Parses one colour into out[0..4) (R, G, B, A). With `with_alpha` the 3, 4, 6 and 8 digit
// forms are read (alpha 255 when absent); without it only 3 and 6, and out[3] is untouched.
HexParse parse_hex(std::string_view s, bool with_alpha, uint8_t* out);

// Writes "#RRGGBB" or "#RRGGBBAA" in upper case, shortened to "#RGB"/"#RGBA" when `shorthand`
// is set and every channel's two digits are equal. Returns the length written (at most 9).
size_t write_hex(const uint8_t* channels, bool with_alpha, bool shorthand, char* out);

}  // namespace gif
