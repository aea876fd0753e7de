// bench/native/decode_bench.cc: the codec's decoding alone (no JS), per file and colour
// output, on the fixtures bench/decode.js writes (run that once first) and any GIF files
// named in GIFSMITH_BENCH_FILES (colon-separated).
#include <benchmark/benchmark.h>

#include <optional>

#include "bench_files.h"
#include "gif/decoder.h"

namespace {

// Opens a fresh decoder in every iteration, so the cost of open() is timed along with the frames.
// Pixels are summed over all iterations, from each frame's own width and height.
void decode_file(benchmark::State& state, const gif::Bytes& file, gif::ColorOutput out) {
  gif::DecodeSettings s;
  s.color_output = out;
  s.memory_limit = 1'000'000'000;
  int64_t pixels = 0;
  for (auto _ : state) {
    gif::Decoder d(file, s);
    if (!d.open().ok()) {
      state.SkipWithError("not a GIF");
      return;
    }
    std::optional<gif::FrameData> f;
    // Ends on a failed status as well as on an empty f, so a file that breaks off midway still
    // counts the frames read before that point.
    while (d.read_next_frame(f).ok() && f) {
      pixels += int64_t{f->width} * f->height;
      benchmark::DoNotOptimize(f->pixels.data());
    }
  }
  // kIsRate divides the total by the elapsed time. Twenty full 480 x 270 frames add 2.592 to it
  // per iteration.
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

struct Register {
  // Runs during static initialisation, so the benchmarks are registered before main starts.
  Register() {
    for (const bench::File& f : bench::files({"bench/build/fixtures/anim-480x270x20.gif",
                                              "bench/build/fixtures/still-1920x1080.gif"})) {
      // The lambda copies the bytes pointer, not f, which refers into a temporary vector that is
      // gone after the loop.
      benchmark::RegisterBenchmark((f.name + "/rgba").c_str(),
                                   [file = f.bytes](benchmark::State& st) {
                                     decode_file(st, *file, gif::ColorOutput::Rgba);
                                   });
      benchmark::RegisterBenchmark((f.name + "/indices").c_str(),
                                   [file = f.bytes](benchmark::State& st) {
                                     decode_file(st, *file, gif::ColorOutput::IndexedPixels);
                                   });
    }
  }
} registered;

}  // namespace
