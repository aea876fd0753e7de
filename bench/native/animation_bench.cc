// bench/native/animation_bench.cc: the animation reader alone (no JS): every frame decoded and
// composited, per file, on the fixtures bench/decode.js and bench/animation-decode.js write (run
// one of them first) and any GIF files named in GIFSMITH_BENCH_FILES (colon-separated).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_files.h"
#include "gif/animation/animation_reader.h"

namespace {

void composite_file(benchmark::State& state, const gif::Bytes& file) {
  int64_t frames = 0;
  for (auto _ : state) {
    gif::AnimationReader r(file, {});
    if (!r.open().ok()) {
      state.SkipWithError("not a GIF");
      return;
    }
    bool done = false;
    while (r.next(&done).ok() && !done) {
      ++frames;
      benchmark::DoNotOptimize(r.canvas());
    }
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

struct Register {
  Register() {
    for (const bench::File& f : bench::files({"bench/build/fixtures/anim-480x270x20.gif",
                                              "bench/build/fixtures/still-1920x1080.gif",
                                              "bench/build/fixtures/anim-480x270x200-mixed.gif"})) {
      benchmark::RegisterBenchmark(
          ("composite/" + f.name).c_str(),
          [file = f.bytes](benchmark::State& st) { composite_file(st, *file); });
    }
  }
} registered;

}  // namespace
