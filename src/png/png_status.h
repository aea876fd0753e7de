// png/png_status.h: how the PNG codec reports failure: a pointer to one of the fixed texts
// below, null for ok. Memory running out propagates as std::bad_alloc to the caller, which
// turns it into its own out-of-memory error.
#pragma once

namespace png {

struct Status {
  const char* text = nullptr;
  bool ok() const { return text == nullptr; }
};

namespace err {
// The zlib stream.
inline constexpr char kZlibHeader[] = "the image data has no valid zlib header";
inline constexpr char kZlibDictionary[] = "the image data needs a preset dictionary";
inline constexpr char kDeflateBlock[] = "the image data holds an invalid deflate block";
inline constexpr char kDeflateCodes[] = "the image data holds invalid Huffman codes";
inline constexpr char kDeflateDistance[] = "the image data refers back before its start";
inline constexpr char kImageDataShort[] = "the image data ends before the last row";
// The file.
inline constexpr char kSignature[] = "not a PNG file (no PNG signature)";
inline constexpr char kTruncated[] = "the file ends inside a chunk";
inline constexpr char kChunkCrc[] = "a chunk fails its CRC check";
inline constexpr char kNoHeader[] = "the file does not begin with an IHDR chunk";
inline constexpr char kBadHeader[] = "the IHDR chunk is malformed";
inline constexpr char kZeroSize[] = "the image is 0 pixels wide or high";
inline constexpr char kBitDepth[] = "unsupported bit depth for its colour type";
inline constexpr char kColorType[] = "unsupported colour type";
inline constexpr char kMethod[] = "unsupported compression, filter or interlace method";
inline constexpr char kPalette[] = "the PLTE chunk is malformed";
inline constexpr char kNoPalette[] = "a palette image without a PLTE chunk";
inline constexpr char kTransparency[] = "the tRNS chunk is malformed";
inline constexpr char kNoImageData[] = "the file has no IDAT chunk";
inline constexpr char kNoEnd[] = "the file ends without an IEND chunk";
inline constexpr char kFilter[] = "a row has an unknown filter type";
inline constexpr char kIndex[] = "a pixel's palette index is past the palette's end";
inline constexpr char kOverPixelLimit[] = "the image has more pixels than the limit allows";
inline constexpr char kCriticalChunk[] = "the file has an unknown critical chunk";
// Writing.
inline constexpr char kWriteSize[] = "the pixels are not width x height x 4 bytes";
}  // namespace err

}  // namespace png
