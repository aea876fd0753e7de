// base/status.h: how the codec reports failure. A status is a pointer to one of the fixed
// texts below; null means ok. Every codec text is declared here exactly once.
//
// The codec's policy on memory: the operations the layers above call (gif::Encoder,
// gif::Decoder, compress_image, the animation reader and writer) report every failure as a
// Status, running out of memory included (err::kOutOfMemory), and throw nothing; a failed
// operation leaves its object as it was before the call, so it stays usable. Inside, the
// building blocks (the standard containers, the block writers of gif/writer.h,
// FrameConverter, Reader, LzwEncoder, NeuQuant) let std::bad_alloc propagate; the operation
// catches it at the codec's edge, undoes what it had begun and returns kOutOfMemory. Sizes
// taken from input are checked against the limits before anything is allocated. Above the
// codec, the binding's callback guard (binding/guard.h) catches what the binding allocates
// itself (argument copies, result values) and what the building blocks it drives directly
// (NeuQuant) throw. Status and Result (binding/result.h) are [[nodiscard]]: a status is
// checked, passed on, or dropped with a (void) cast and a comment saying why.
#pragma once

namespace gif {

struct [[nodiscard]] Status {
  const char* text = nullptr;
  bool ok() const { return text == nullptr; }
};

namespace err {
// Writing side.
inline constexpr char kTooManyColors[] = "the image has too many colors";
inline constexpr char kNoPalette[] = "the GIF format requires a color palette but none was given";
inline constexpr char kRgbSize[] =
    "Too much or too little pixel data for the given width and height to create a GIF Frame";
inline constexpr char kFrameDimensions[] = "the frame's size is not the screen's";
inline constexpr char kFinished[] = "the stream has been finished";
inline constexpr char kIndexedSize[] =
    "Too many or too little pixels for the given width and height to create a GIF Frame";
// Animation writing.
inline constexpr char kFrameSize[] = "frame data is not width x height x 4 bytes";
inline constexpr char kNoFrames[] = "an animation needs at least one frame";
inline constexpr char kOutOfOrder[] = "the animation writer was called out of order";
// Quantising side; the binding checks every setting first and names it.
inline constexpr char kQuantizeSettings[] = "quantizer setting out of range";
// Reading side.
inline constexpr char kBadHeader[] = "malformed GIF header";
inline constexpr char kEof[] = "unexpected end of file";
inline constexpr char kUnknownBlock[] = "unknown block type encountered";
inline constexpr char kControlLength[] = "control extension has wrong length";
inline constexpr char kMemoryLimit[] = "memory limit reached";
inline constexpr char kOutOfBounds[] = "frame descriptor is out-of-bounds";
inline constexpr char kMinCodeSize[] = "invalid minimal code size";
inline constexpr char kNoColorTable[] = "no color table available for current frame";
inline constexpr char kTooLarge[] = "image is too large";
inline constexpr char kTruncated[] = "image truncated";
inline constexpr char kInvalidCode[] = "invalid code in LZW stream";
inline constexpr char kNoEndCode[] = "no end code in lzw stream";
inline constexpr char kOutOfMemory[] = "out of memory";
// Animation reading: the binding adds the sizes and limits involved.
inline constexpr char kScreenOverPixelLimit[] = "the logical screen is over the pixel limit";
inline constexpr char kOverMemoryLimit[] = "reading would need more memory than the limit";
inline constexpr char kFramesOverMemoryLimit[] = "the frames would need more than the memory limit";
}  // namespace err

}  // namespace gif
