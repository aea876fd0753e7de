// bench/native/animation_bench.cc: the animation reader alone (no JS): every frame decoded and
// composited, per file, on the fixtures bench/decode.js and bench/animation-decode.js write (run
// one of them first) and any GIF files named in GIFSMITH_BENCH_FILES (colon-separated).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gif/animation_reader.h"

namespace {

gif::Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string s = ss.str();
  return gif::Bytes(s.begin(), s.end());
}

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
    std::vector<std::string> files = {"bench/build/fixtures/anim-480x270x20.gif",
                                      "bench/build/fixtures/still-1920x1080.gif",
                                      "bench/build/fixtures/anim-480x270x200-mixed.gif"};
    if (const char* extra = std::getenv("GIFSMITH_BENCH_FILES")) {
      std::stringstream ss(extra);
      for (std::string f; std::getline(ss, f, ':');) files.push_back(f);
    }
    for (const std::string& path : files) {
      auto* file = new gif::Bytes(read_file(path));
      if (file->empty()) continue;
      const std::string name = path.substr(path.find_last_of('/') + 1);
      benchmark::RegisterBenchmark(("composite/" + name).c_str(),
                                   [file](benchmark::State& st) { composite_file(st, *file); });
    }
  }
} registered;

}  // namespace
