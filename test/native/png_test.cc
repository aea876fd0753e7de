// png_test.cc: the zlib streams and PNG files of src/png: deflate then inflate gives the bytes
// back at every effort and over the block and window limits; inflate never goes past its
// buffers on a stream cut anywhere; PNG files written give their pixels back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "png/png_codec.h"
#include "png/zlib_stream.h"
#include "rng.h"

namespace {

// Inputs that meet every kind of block: empty, one byte, long runs (distance 1), repeats
// further back than the window, text-like bytes, noise (stored blocks), and more symbols than
// one block holds.
std::vector<std::vector<uint8_t>> inputs() {
  std::vector<std::vector<uint8_t>> out;
  out.push_back({});
  out.push_back({42});
  out.push_back(std::vector<uint8_t>(100000, 7));
  Rng r{5};
  std::vector<uint8_t> noise(70000);
  for (auto& b : noise) b = static_cast<uint8_t>(r.next());
  out.push_back(noise);
  std::vector<uint8_t> far(80000);
  for (size_t k = 0; k < far.size(); ++k) far[k] = noise[k % 40000];
  out.push_back(far);
  std::vector<uint8_t> text;
  for (int i = 0; i < 300000; ++i)
    text.push_back(static_cast<uint8_t>("abcab cabbage "[(i * 7 + i / 13) % 14]));
  out.push_back(text);
  std::vector<uint8_t> mixed;
  for (int i = 0; i < 200000; ++i)
    mixed.push_back(static_cast<uint8_t>(i % 3 == 0 ? r.next() % 4 : i / 100));
  out.push_back(mixed);
  return out;
}

TEST(Zlib, DeflateThenInflateGivesTheBytesBackAtEveryEffort) {
  for (const auto& in : inputs()) {
    for (int effort = 1; effort <= 9; ++effort) {
      std::vector<uint8_t> z;
      png::deflate_zlib(in.data(), in.size(), effort, z);
      std::vector<uint8_t> back(in.size());
      const png::Status s = png::inflate_zlib(z.data(), z.size(), back.data(), back.size());
      ASSERT_TRUE(s.ok()) << s.text << " size " << in.size() << " effort " << effort;
      ASSERT_EQ(back, in) << "size " << in.size() << " effort " << effort;
      // Noise is stored, not inflated by the codes.
      if (in.size() > 1000) {
        EXPECT_LT(z.size(), in.size() + in.size() / 100 + 64);
      }
    }
  }
}

TEST(Zlib, AStreamCutAnywhereFailsWithinItsBuffers) {
  const auto all = inputs();
  const std::vector<uint8_t>& in = all[6];
  std::vector<uint8_t> z;
  png::deflate_zlib(in.data(), 5000, 6, z);
  for (size_t cut = 0; cut < z.size() - 4; ++cut) {
    // Exact-size copies, so that a read past the end is a sanitizer finding.
    std::vector<uint8_t> part(z.begin(), z.begin() + static_cast<long>(cut));
    std::vector<uint8_t> back(5000);
    const png::Status s = png::inflate_zlib(part.data(), part.size(), back.data(), back.size());
    // Only a cut into the final end-of-block code can leave every byte out.
    if (s.ok()) {
      EXPECT_GE(cut, z.size() - 8) << "cut at " << cut;
      EXPECT_TRUE(std::equal(back.begin(), back.end(), in.begin())) << "cut at " << cut;
    }
  }
}

TEST(Zlib, Checksums) {
  const uint8_t text[] = "123456789";
  EXPECT_EQ(png::crc32(0, text, 9), 0xcbf43926u);
  EXPECT_EQ(png::adler32(1, text, 9), 0x091e01deu);
}

TEST(Png, WrittenFilesGiveTheirPixelsBack) {
  Rng r{9};
  for (unsigned colors : {1u, 2u, 3u, 16u, 17u, 256u, 257u, 100000u}) {
    for (bool alpha : {false, true}) {
      const uint32_t w = 37, h = 23;
      std::vector<uint8_t> table(4 * std::min(colors, 4096u));
      for (auto& b : table) b = static_cast<uint8_t>(r.next());
      if (!alpha) {
        for (size_t i = 3; i < table.size(); i += 4) table[i] = 255;
      }
      std::vector<uint8_t> rgba(size_t{w} * h * 4);
      for (size_t p = 0; p < size_t{w} * h; ++p) {
        if (colors > 4096) {
          for (int k = 0; k < 4; ++k) rgba[4 * p + k] = static_cast<uint8_t>(r.next());
          if (!alpha) rgba[4 * p + 3] = 255;
        } else {
          std::memcpy(&rgba[4 * p], &table[4 * (p % colors)], 4);
        }
      }
      std::vector<uint8_t> file;
      ASSERT_TRUE(png::write(rgba.data(), rgba.size(), w, h, 4, file).ok());
      png::Image img;
      const png::Status s = png::read(file.data(), file.size(), uint64_t{1} << 40, img);
      ASSERT_TRUE(s.ok()) << s.text;
      EXPECT_EQ(img.width, w);
      EXPECT_EQ(img.height, h);
      EXPECT_EQ(img.rgba, rgba) << colors << " colours, alpha " << alpha;
      uint32_t rw = 0, rh = 0;
      ASSERT_TRUE(png::read_size(file.data(), file.size(), rw, rh).ok());
      EXPECT_EQ(rw, w);
      EXPECT_EQ(rh, h);
    }
  }
  std::vector<uint8_t> file;
  EXPECT_EQ(png::write(nullptr, 0, 0, 0, 4, file).text, png::err::kWriteSize);
  const uint8_t px[4] = {1, 2, 3, 4};
  EXPECT_EQ(png::write(px, 4, 2, 1, 4, file).text, png::err::kWriteSize);
}

}  // namespace
