// addon/neuquant_class.cc: the NeuQuant class: a trained gif::NeuQuant per instance, its
// colour map as RGB or RGBA bytes, the nearest entry of a pixel, and the property table
// that binds them.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "binding/call.h"
#include "binding/registry.h"
#include "color/neuquant.h"

namespace binding {
// Lets JavaScript train a colour quantiser and query the result. The constructor checks its
// arguments, reserves one block for the gif::NeuQuant and its tables, and trains it there; the
// other methods fetch that instance through the receiver and only read it. Pixels are matched
// through pixel_arg and then nearest_of, whose index leads to an entry of the colour map. This
// specialisation has to precede the binding templates used with gif::NeuQuant further down.
template <>
struct ClassTraits<gif::NeuQuant> {
  static constexpr const char* kName = "NeuQuant";
  static inline const napi_type_tag kTag = random_type_tag();
  // Trained in place in the block, the colour map and its index right after it (so its own
  // storage pointer stays null).
  static constexpr bool kEmptyAtRest = true;
};
}  // namespace binding

namespace neuquant {

using binding::Call;
using binding::Result;

namespace {

// The quantiser's own preconditions, refused here so that no call reaches it outside them.
binding::Done check_arguments(int32_t sample_factor, uint32_t colors) {
  // The argument is signed, so this refuses negative values as well as 0.
  if (sample_factor < 1) {
    return binding::invalid_arg("sampleFactor must be at least 1, got " +
                                std::to_string(sample_factor));
  }
  // Both ends are allowed: 1 and kMaxColors itself pass.
  if (colors < 1 || colors > gif::NeuQuant::kMaxColors) {
    return binding::invalid_arg("colors must be between 1 and " +
                                std::to_string(gif::NeuQuant::kMaxColors) + ", got " +
                                std::to_string(colors));
  }
  return binding::ok();
}

// A pixel argument of indexOf and mapPixel: exactly R, G, B, A.
Result<binding::ByteView> pixel_arg(Call& c) {
  auto pixel = c.bytes(0);
  if (!pixel.ok()) return pixel.error();
  // nearest_of reads four bytes and mapPixel writes four without further checks, so this test is
  // what keeps both within the argument.
  if (pixel.value().size != 4) {
    return binding::invalid_arg("pixel must hold exactly 4 bytes (R, G, B, A), got " +
                                std::to_string(pixel.value().size));
  }
  return pixel.value();
}

// p must hold at least four bytes, which pixel_arg ensures. The result is an index to pass to
// entry().
size_t nearest_of(const gif::NeuQuant& q, const binding::ByteView& p) {
  return q.nearest(p.data[0], p.data[1], p.data[2], p.data[3]);
}

napi_value js_constructor(napi_env env, napi_callback_info info) {
  binding::CallWith<3> c(env, info);
  auto sample_factor = c.i32(0);
  if (!sample_factor.ok()) return c.fail(sample_factor.error());
  auto colors = c.u32(1);
  if (!colors.ok()) return c.fail(colors.error());
  auto pixels = c.bytes(2);
  if (!pixels.ok()) return c.fail(pixels.error());
  // Has to come before the block is sized, because storage_bytes is computed from colors, and
  // before the quantiser's constructor, which relies on both values.
  auto checked = check_arguments(sample_factor.value(), colors.value());
  if (!checked.ok()) return c.fail(checked.error());
  const binding::ByteView px = pixels.value();
  // Rounds the object's size up to a multiple of 8: a size of 50 would give 57 / 8 * 8 = 56, and
  // 48 would stay 48.
  constexpr size_t kHead = (sizeof(gif::NeuQuant) + 7) / 8 * 8;  // the tables 8-byte aligned
  // One allocation covers the object and its tables, so they share a lifetime. It is only raw
  // memory until the placement new below.
  auto block = c.new_block<gif::NeuQuant>(kHead + gif::NeuQuant::storage_bytes(colors.value()));
  if (!block.ok()) return c.fail(block.error());
  auto* at = static_cast<uint8_t*>(block.value());
  // Training happens inside this constructor, reading the caller's pixels directly. The tables
  // must start at kHead, the offset the block was sized with.
  new (at) gif::NeuQuant(px.data, px.size, colors.value(), sample_factor.value(), at + kHead);
  return c.self();
}

napi_value js_color_map_rgb(napi_env env, napi_callback_info info) {
  binding::CallWith<0> c(env, info);
  auto self = c.receiver<gif::NeuQuant>();
  if (!self.ok()) return c.fail(self.error());
  const gif::NeuQuant& q = *self.value();
  uint8_t* out = nullptr;
  // The map is written straight into the new buffer, with no intermediate copy; out may be used
  // only if the allocation succeeded. A map of 256 entries takes 768 bytes.
  auto buffer = binding::new_buffer(env, q.size() * 3, &out);
  if (buffer.ok()) q.color_map_rgb(out);
  return c.finish(std::move(buffer));
}

napi_value js_color_map_rgba(napi_env env, napi_callback_info info) {
  binding::CallWith<0> c(env, info);
  auto self = c.receiver<gif::NeuQuant>();
  if (!self.ok()) return c.fail(self.error());
  const gif::NeuQuant& q = *self.value();
  uint8_t* out = nullptr;
  // Four bytes an entry here, so 256 entries take 1024 bytes.
  auto buffer = binding::new_buffer(env, q.size() * 4, &out);
  if (buffer.ok()) q.color_map_rgba(out);
  return c.finish(std::move(buffer));
}

napi_value js_index_of(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto self = c.receiver<gif::NeuQuant>();
  if (!self.ok()) return c.fail(self.error());
  auto pixel = pixel_arg(c);
  if (!pixel.ok()) return c.fail(pixel.error());
  const size_t index = nearest_of(*self.value(), pixel.value());
  // The narrowing loses nothing, since the number of colours was itself a uint32_t.
  return c.finish(binding::u32_value(env, static_cast<uint32_t>(index)));
}

napi_value js_lookup(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto self = c.receiver<gif::NeuQuant>();
  if (!self.ok()) return c.fail(self.error());
  auto index = c.u32(0);
  if (!index.ok()) return c.fail(index.error());
  const gif::NeuQuant& q = *self.value();
  // An index past the end is answered with null, not an error, and never reaches entry(). With 16
  // entries, 15 is the last valid index and 16 gives null.
  if (index.value() >= q.size()) return c.finish(binding::null_value(env));
  // Copied so that JavaScript cannot change the trained map through the returned buffer.
  return c.finish(binding::buffer_copy_value(env, q.entry(index.value()), 4));
}

// Replaces the caller's pixel in place with its nearest colour and returns no value, unlike
// indexOf, which leaves the argument alone.
napi_value js_map_pixel(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  auto self = c.receiver<gif::NeuQuant>();
  if (!self.ok()) return c.fail(self.error());
  auto pixel = pixel_arg(c);
  if (!pixel.ok()) return c.fail(pixel.error());
  const gif::NeuQuant& q = *self.value();
  // The lookup finishes reading the pixel before the copy below overwrites it.
  const uint8_t* e = q.entry(nearest_of(q, pixel.value()));
  // All four bytes are replaced, alpha included.
  std::copy(e, e + 4, pixel.value().data);
  return c.finish(binding::ok());
}

// The constructor is registered in the same list as the methods.
const binding::ClassRegistrar kMembers(11, "NeuQuant",
                                       {
                                           binding::method("colorMapRgb", js_color_map_rgb),
                                           binding::method("colorMapRgba", js_color_map_rgba),
                                           binding::constructor(js_constructor),
                                           binding::method("indexOf", js_index_of),
                                           binding::method("lookup", js_lookup),
                                           binding::method("mapPixel", js_map_pixel),
                                       });
// The class's second, empty contribution keeps its place in the registration order.
const binding::ClassRegistrar kTail(17, "NeuQuant", {});

}  // namespace
}  // namespace neuquant
