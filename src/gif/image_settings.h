// gif/image_settings.h: the settings GIF attaches to one image, from its graphic control
// extension (delay, disposal, transparent index, user-input flag) and its image descriptor
// (position, size, interlace flag). One struct, the base of the reader's image record, of
// FrameData and of IndexedImage, so the settings pass between them in one assignment.
#pragma once

#include <cstdint>
#include <optional>

namespace gif {

enum class Disposal : uint8_t { Any = 0, Keep = 1, Background = 2, Previous = 3 };

// The defaults are those of an image without a graphic control extension as the reader
// reports it.
struct ImageSettings {
  uint16_t left = 0;
  uint16_t top = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t delay = 0;  // hundredths of a second
  Disposal dispose = Disposal::Keep;
  std::optional<uint8_t> transparent;  // palette index
  bool needs_user_input = false;
  bool interlaced = false;

  ImageSettings& settings() { return *this; }
  const ImageSettings& settings() const { return *this; }
};

}  // namespace gif
