// gif/format.h: the constants of the GIF89a format that both the reader and the writer use:
// signatures, block introducers and extension labels, the NETSCAPE2.0 looping extension,
// sub-block sizes and the interlace pass table. Byte values only; no behaviour.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gif::format {

// Header (GIF89a section 17): "GIF" then the version.
inline constexpr uint8_t kSignature89a[6] = {'G', 'I', 'F', '8', '9', 'a'};
inline constexpr size_t kHeaderLength = 6;
inline constexpr size_t kScreenDescriptorLength = 7;  // after the header (section 18)

// Block introducers (sections 20, 23-27).
inline constexpr uint8_t kExtensionIntroducer = 0x21;
inline constexpr uint8_t kImageSeparator = 0x2C;
inline constexpr uint8_t kTrailer = 0x3B;

// Extension labels.
inline constexpr uint8_t kPlainTextLabel = 0x01;
inline constexpr uint8_t kGraphicControlLabel = 0xF9;
inline constexpr uint8_t kCommentLabel = 0xFE;
inline constexpr uint8_t kApplicationLabel = 0xFF;

// The graphic control extension's block size is always 4 (section 23).
inline constexpr uint8_t kGraphicControlSize = 4;

// Packed-field bits: a colour table follows (screen and image descriptor), the image is
// interlaced (image descriptor).
inline constexpr uint8_t kColorTableFlag = 0x80;
inline constexpr uint8_t kInterlaceFlag = 0x40;

// Data sub-blocks hold at most 255 bytes each, led by their length; a zero length ends them
// (section 15).
inline constexpr size_t kMaxSubBlock = 255;

// The NETSCAPE2.0 application extension: identifier and authentication code in an 11-byte
// first sub-block, then a 3-byte sub-block of id 1 and a little-endian loop count (0 = for
// ever).
inline constexpr uint8_t kAppBlockSize = 11;
inline constexpr uint8_t kNetscapeId[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
inline constexpr uint8_t kLoopSubBlockSize = 3;
inline constexpr uint8_t kLoopSubBlockId = 1;

// Appendix E: pass 1 every 8th row from 0, pass 2 every 8th from 4, pass 3 every 4th from 2,
// pass 4 every 2nd from 1.
inline constexpr int kInterlacePasses = 4;
inline constexpr uint32_t kPassStart[kInterlacePasses] = {0, 4, 2, 1};
inline constexpr uint32_t kPassStep[kInterlacePasses] = {8, 8, 4, 2};

}  // namespace gif::format
