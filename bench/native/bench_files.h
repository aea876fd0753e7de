// bench/native/bench_files.h: the files a native benchmark runs on: the fixtures it names
// and any GIF files listed in GIFSMITH_BENCH_FILES (colon-separated), each read whole.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gif/frame_data.h"

namespace bench {

inline gif::Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string s = ss.str();
  return gif::Bytes(s.begin(), s.end());
}

// A file's base name and its bytes, kept for the whole run (registered benchmarks refer to them).
struct File {
  std::string name;
  const gif::Bytes* bytes;
};

// The fixtures, then the files in GIFSMITH_BENCH_FILES; missing or empty files left out.
inline std::vector<File> files(std::vector<std::string> paths) {
  if (const char* extra = std::getenv("GIFSMITH_BENCH_FILES")) {
    std::stringstream ss(extra);
    for (std::string f; std::getline(ss, f, ':');) paths.push_back(f);
  }
  std::vector<File> out;
  for (const std::string& path : paths) {
    auto* file = new gif::Bytes(read_file(path));
    if (file->empty()) {
      delete file;
      continue;
    }
    out.push_back({path.substr(path.find_last_of('/') + 1), file});
  }
  return out;
}

}  // namespace bench
