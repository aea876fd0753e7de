// bench/native/neuquant_bench.cc: the NeuQuant codec on its own: training on the 512 x 512
// photo-like image at sample factors 1, 10 and 30, and nearest-entry mapping of a
// 1920 x 1080 image, batch (map_pixels, what frame conversion calls) against one
// nearest() call per pixel. Items per second are pixels.
// Run: cmake --build build-native && build-native/neuquant_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "color/neuquant.h"
#include "photo.h"

namespace {

const std::vector<uint8_t>& photo_512() {
  static const std::vector<uint8_t> img = photo_like(512, 512);
  return img;
}

const std::vector<uint8_t>& photo_1080p() {
  static const std::vector<uint8_t> img = photo_like(1920, 1080);
  return img;
}

void BM_Train(benchmark::State& state) {
  const std::vector<uint8_t>& img = photo_512();
  const int factor = static_cast<int>(state.range(0));
  for (auto _ : state) {
    gif::NeuQuant q(img.data(), img.size(), 256, factor);
    benchmark::DoNotOptimize(q.entry(0));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(img.size() / 4));
}
BENCHMARK(BM_Train)->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_MapPixels(benchmark::State& state) {
  const std::vector<uint8_t>& img = photo_1080p();
  const gif::NeuQuant q(img.data(), img.size(), 256, 10);
  const size_t n = img.size() / 4;
  std::vector<uint8_t> out(n);
  for (auto _ : state) {
    q.map_pixels(img.data(), n, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_MapPixels)->Unit(benchmark::kMillisecond);

void BM_NearestPerPixel(benchmark::State& state) {
  const std::vector<uint8_t>& img = photo_1080p();
  const gif::NeuQuant q(img.data(), img.size(), 256, 10);
  const size_t n = img.size() / 4;
  std::vector<uint8_t> out(n);
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* p = &img[i * 4];
      out[i] = static_cast<uint8_t>(q.nearest(p[0], p[1], p[2], p[3]));
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_NearestPerPixel)->Unit(benchmark::kMillisecond);

}  // namespace
