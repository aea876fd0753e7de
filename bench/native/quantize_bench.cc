// bench/native/quantize_bench.cc: the effort quantiser on its own, on the 512 x 512 and the
// 1920 x 1080 photo-like images: quantize() at efforts 1, 4 (the default) and 10, mapping onto
// a given 256-entry palette plain, with error diffusion and with ordered dithering, and one
// NeuQuant training at sample factor 10 as the yardstick of the 1080p target (quantize under
// 5 times it). Items per second are pixels.
// Run: cmake --build build-native && build-native/quantize_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "color/neuquant.h"
#include "color/quantize/quantize.h"
#include "photo.h"

namespace {

struct Image {
  std::vector<uint8_t> px;
  uint32_t w, h;
};

const Image& image(int64_t which) {
  static const Image small{photo_like(512, 512), 512, 512};
  static const Image big{photo_like(1920, 1080), 1920, 1080};
  return which == 0 ? small : big;
}

void BM_Quantize(benchmark::State& state) {
  const Image& img = image(state.range(0));
  gif::QuantizeSettings s;
  s.effort = static_cast<int>(state.range(1));
  gif::Quantized q;
  for (auto _ : state) {
    if (!gif::quantize(img.px.data(), img.w, img.h, s, q).ok()) state.SkipWithError("quantize");
    benchmark::DoNotOptimize(q.indices.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{img.w} * img.h);
}
BENCHMARK(BM_Quantize)
    ->ArgsProduct({{0, 1}, {1, gif::kDefaultEffort, 10}})
    ->Unit(benchmark::kMillisecond);

void BM_ApplyPalette(benchmark::State& state) {
  const Image& img = image(1);
  gif::QuantizeSettings s;
  gif::Quantized q;
  if (!gif::quantize(img.px.data(), img.w, img.h, s, q).ok()) state.SkipWithError("quantize");
  const gif::DitherSettings kinds[] = {
      {}, {1.0f, gif::DitherKind::Diffusion}, {1.0f, gif::DitherKind::Ordered}};
  std::vector<uint8_t> idx;
  for (auto _ : state) {
    if (!gif::apply_palette(img.px.data(), img.w, img.h, q.palette, kinds[state.range(0)], idx)
             .ok())
      state.SkipWithError("apply_palette");
    benchmark::DoNotOptimize(idx.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{img.w} * img.h);
}
// 0 plain, 1 error diffusion, 2 ordered.
BENCHMARK(BM_ApplyPalette)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_NeuQuantTrain1080p(benchmark::State& state) {
  const Image& img = image(1);
  for (auto _ : state) {
    gif::NeuQuant nq(img.px.data(), img.px.size(), 256, 10);
    benchmark::DoNotOptimize(nq.entry(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t{img.w} * img.h);
}
BENCHMARK(BM_NeuQuantTrain1080p)->Unit(benchmark::kMillisecond);

}  // namespace
