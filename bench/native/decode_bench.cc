// bench/native/decode_bench.cc: the codec's decoding alone (no JS), per file and colour
// output, on the fixtures bench/decode.js writes (run that once first) and any GIF files
// named in GIFSMITH_BENCH_FILES (colon-separated).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gif/decoder.h"

namespace {

gif::Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string s = ss.str();
  return gif::Bytes(s.begin(), s.end());
}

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
    while (d.read_next_frame(f).ok() && f) {
      pixels += int64_t{f->width} * f->height;
      benchmark::DoNotOptimize(f->pixels.data());
    }
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

struct Register {
  Register() {
    std::vector<std::string> files = {"bench/build/fixtures/anim-480x270x20.gif",
                                      "bench/build/fixtures/still-1920x1080.gif"};
    if (const char* extra = std::getenv("GIFSMITH_BENCH_FILES")) {
      std::stringstream ss(extra);
      for (std::string f; std::getline(ss, f, ':');) files.push_back(f);
    }
    for (const std::string& path : files) {
      auto* file = new gif::Bytes(read_file(path));
      if (file->empty()) continue;
      const std::string name = path.substr(path.find_last_of('/') + 1);
      benchmark::RegisterBenchmark((name + "/rgba").c_str(), [file](benchmark::State& st) {
        decode_file(st, *file, gif::ColorOutput::Rgba);
      });
      benchmark::RegisterBenchmark((name + "/indices").c_str(), [file](benchmark::State& st) {
        decode_file(st, *file, gif::ColorOutput::IndexedPixels);
      });
    }
  }
} registered;

}  // namespace
