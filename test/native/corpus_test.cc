// test/native/corpus_test.cc: the shared corpus of real GIF files against its reference
// decodes (made by an independent decoder): file values, every frame's fields, indices
// and RGBA digest in both colour outputs, and the outcome of every broken file. Skips
// when ../shared/corpus is not there.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "gif/decoder.h"
#include "json_lite.h"
#include "sha256.h"

namespace {

using gif::Bytes;
using gif_test::Json;

// The path is relative to the working directory of the test process. File names are appended
// directly, so the trailing slash has to stay.
const std::string kCorpus = "../shared/corpus/";

// Reads in binary mode so that GIF bytes arrive unchanged. False means the file could not be
// opened, and out is then untouched. An empty file counts as read and gives an empty string.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// A file that cannot be read is recorded as a non-fatal failure and comes back empty, so the
// caller carries on and its comparison usually fails as well.
Bytes read_bytes(const std::string& path) {
  std::string s;
  EXPECT_TRUE(read_file(path, s)) << path;
  return Bytes(s.begin(), s.end());
}

// Lower-case digits, high half of the byte first, to match the manifest's table strings: {0x0A,
// 0xFF} becomes "0aff".
std::string hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) {
    s += d[v >> 4];
    s += d[v & 15];
  }
  return s;
}

// The manifest is parsed once for the whole suite and shared by the tests, which only read it.
class Corpus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string text;
    // Leaving manifest_ null is how a missing corpus is passed on to SetUp.
    if (!read_file(kCorpus + "manifest.json", text)) return;
    manifest_ = std::make_unique<Json>(Json::parse(text));
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, which is why the tests can dereference
    // manifest_ without a check.
    if (!manifest_) GTEST_SKIP() << "no corpus at " << kCorpus;
  }
  static std::unique_ptr<Json> manifest_;
};
std::unique_ptr<Json> Corpus::manifest_;

// Turns one option key of the manifest into settings with that single switch on. An unknown key
// fails the test but still returns the defaults, so the remaining records are checked.
gif::DecodeSettings options_named(const std::string& key) {
  gif::DecodeSettings s;
  if (key == "checkFrameConsistency(true)")
    s.check_frame_consistency = true;
  else if (key == "allowUnknownBlocks(true)")
    s.allow_unknown_blocks = true;
  else if (key == "checkLzwEndCode(true)")
    s.check_lzw_end_code = true;
  else
    ADD_FAILURE() << "unknown option " << key;
  return s;
}

// Runs creation and the listed read steps; compares each with the record's outcome.
void check_outcome(const std::string& id, const Bytes& file, const Json& outcome,
                   const gif::DecodeSettings& settings, const Json* same_pixels_as) {
  // A failed ASSERT below returns from this helper only; the calling loop goes on to the next
  // option or record.
  auto dec = std::make_unique<gif::Decoder>(file, settings);
  const gif::Status open = dec->open();
  const Json& create = outcome["create"];
  // The expected creation result has three shapes: a string for success, an object with one exact
  // error text, or an object listing several acceptable texts. After an expected creation error
  // there is nothing to read, so the function returns.
  if (create.kind == Json::String) {
    ASSERT_TRUE(open.ok()) << open.text;
  } else if (create.has("error")) {
    ASSERT_FALSE(open.ok());
    EXPECT_EQ(std::string(open.text), create["error"].str);
    return;
  } else {
    ASSERT_FALSE(open.ok());
    bool any = false;
    for (const Json& t : create["error_any_of"].arr) any = any || t.str == open.text;
    EXPECT_TRUE(any) << open.text;
    return;
  }
  size_t k = 0;
  // Here null stands for the end of the stream, a string for a frame and an object for an error.
  // An error step ends the check, even if the list were longer.
  for (const Json& step : outcome["read_frames"].arr) {
    SCOPED_TRACE("step " + std::to_string(k));
    std::optional<gif::FrameData> f;
    const gif::Status s = dec->read_next_frame(f);
    if (step.is_null()) {
      ASSERT_TRUE(s.ok()) << s.text;
      EXPECT_FALSE(f);
    } else if (step.kind == Json::String) {
      ASSERT_TRUE(s.ok()) << s.text;
      ASSERT_TRUE(f);
      if (same_pixels_as) {
        // The step number doubles as the frame number, so step 2 of a file "x" is compared with
        // "ref/x.f2.idx". These are palette indices, which fits because options_named leaves the
        // colour output at its default.
        const std::string ref =
            kCorpus + "ref/" + same_pixels_as->str + ".f" + std::to_string(k) + ".idx";
        EXPECT_EQ(f->pixels, read_bytes(ref)) << ref;
      }
    } else {
      ASSERT_FALSE(s.ok()) << "expected " << step["error"].str;
      EXPECT_EQ(std::string(s.text), step["error"].str);
      return;
    }
    ++k;
  }
  (void)id;
}

TEST_F(Corpus, EveryFileHasItsOutcome) {
  size_t checked = 0;
  for (const Json& rec : (*manifest_)["files"].arr) {
    const std::string id = rec["id"].str;
    SCOPED_TRACE(id);
    const Bytes file = read_bytes(kCorpus + rec["file"].str);
    check_outcome(id, file, rec["outcome"], {}, nullptr);
    // Each option outcome gets its own fresh decoder, so nothing carries over from the default run
    // above.
    for (const auto& [key, outcome] : rec["outcome_options"].obj) {
      SCOPED_TRACE(key);
      const Json* same = outcome.has("same_pixels_as") ? &outcome["same_pixels_as"] : nullptr;
      check_outcome(id, file, outcome, options_named(key), same);
    }
    ++checked;
  }
  // Guards against a shortened file list, which would otherwise pass with fewer checks.
  EXPECT_EQ(checked, size_t((*manifest_)["counts"]["files"].integer()));
}

TEST_F(Corpus, ValidFilesMatchTheirReferenceDecodes) {
  size_t frames = 0;
  for (const Json& rec : (*manifest_)["files"].arr) {
    if (!rec["valid"].b) continue;
    const std::string id = rec["id"].str;
    SCOPED_TRACE(id);
    const Json& g = rec["giflib"];
    const Json& want = g["expect"];
    const Bytes file = read_bytes(kCorpus + rec["file"].str);

    for (auto out : {gif::ColorOutput::IndexedPixels, gif::ColorOutput::Rgba}) {
      gif::DecodeSettings settings;
      settings.color_output = out;
      // Two decoders walk the same file in step, one reading pixels and one only frame
      // information. A single decoder would not do, because each of the two calls moves on to the
      // next image.
      auto dec = std::make_unique<gif::Decoder>(file, settings);
      auto info = std::make_unique<gif::Decoder>(file, settings);
      ASSERT_TRUE(dec->open().ok());
      ASSERT_TRUE(info->open().ok());
      EXPECT_EQ(dec->width(), want["width"].integer());
      EXPECT_EQ(dec->height(), want["height"].integer());
      if (want["bgColor"].is_null()) {
        EXPECT_FALSE(dec->bg_color());
      } else {
        EXPECT_EQ(dec->bg_color(), want["bgColor"].integer());
      }
      if (want["globalPalette_bytes"].is_null()) {
        EXPECT_FALSE(dec->global_palette());
      } else {
        ASSERT_TRUE(dec->global_palette());
        EXPECT_EQ(long(dec->global_palette()->size()), want["globalPalette_bytes"].integer());
        EXPECT_EQ(hex(*dec->global_palette()), g["global_palette"]["rgb"].str);
      }
      EXPECT_EQ(dec->loops(), want["loops"].integer());

      const auto& ref_frames = g["frames"].arr;
      ASSERT_EQ(long(ref_frames.size()), want["frame_count"].integer());
      for (size_t k = 0; k < ref_frames.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const Json& fe = ref_frames[k]["expect"];
        std::optional<gif::FrameData> f, fi;
        const gif::Status s = dec->read_next_frame(f);
        ASSERT_TRUE(s.ok()) << s.text;
        ASSERT_TRUE(f);
        ASSERT_TRUE(info->next_frame_info(fi).ok());
        ASSERT_TRUE(fi);
        // The two decoders differ here on purpose: information alone reports the flag as stored,
        // while decoded pixels are already in display order and so report false.
        EXPECT_EQ(fi->interlaced, fe["interlaced_info"].b);
        EXPECT_TRUE(fi->pixels.empty());
        EXPECT_FALSE(f->interlaced);
        EXPECT_EQ(f->left, fe["left"].integer());
        EXPECT_EQ(f->top, fe["top"].integer());
        EXPECT_EQ(f->width, fe["width"].integer());
        EXPECT_EQ(f->height, fe["height"].integer());
        EXPECT_EQ(f->delay, fe["delay"].integer());
        EXPECT_EQ(static_cast<long>(f->dispose), fe["dispose"].integer());
        EXPECT_EQ(f->needs_user_input, fe["needsUserInput"].b);
        if (fe["transparent"].is_null()) {
          EXPECT_FALSE(f->transparent);
        } else {
          EXPECT_EQ(f->transparent, fe["transparent"].integer());
        }
        EXPECT_EQ(bool(f->palette), fe["has_local_palette"].b);
        if (f->palette) {
          EXPECT_EQ(hex(*f->palette), ref_frames[k]["local_palette"]["rgb"].str);
        }
        if (out == gif::ColorOutput::Rgba) {
          EXPECT_EQ(f->kind, gif::PixelKind::Rgba);
          // The RGBA reference is a SHA-256 digest, so a mismatch tells that the pixels differ but
          // not where. The indices below are compared byte by byte.
          EXPECT_EQ(gif_test::sha256_hex(f->pixels.data(), f->pixels.size()),
                    fe["rgba_sha256"].str);
        } else {
          EXPECT_EQ(f->kind, gif::PixelKind::Indexed);
          EXPECT_EQ(f->pixels, read_bytes(kCorpus + ref_frames[k]["indices_file"].str));
        }
        ++frames;
      }
      // Reading past the last frame has to succeed with no frame, and do so again on a repeated
      // call.
      std::optional<gif::FrameData> end;
      ASSERT_TRUE(dec->read_next_frame(end).ok());
      EXPECT_FALSE(end);
      ASSERT_TRUE(dec->read_next_frame(end).ok());
      EXPECT_FALSE(end);
    }
  }
  // Without this, a manifest with no valid record would pass having compared nothing.
  EXPECT_GT(frames, 0u);
}

// The file without an end code: with the check on it fails, on its own read or the next.
TEST_F(Corpus, EndCodeCheckOnAFileWithoutOne) {
  gif::DecodeSettings s;
  s.check_lzw_end_code = true;
  gif::Decoder d(read_bytes(kCorpus + "gifs/gen-lzw-no-end-code.gif"), s);
  ASSERT_TRUE(d.open().ok());
  std::optional<gif::FrameData> f;
  gif::Status st = d.read_next_frame(f);
  // A second read is made only if the first one succeeded, so either place of reporting the error
  // is accepted.
  if (st.ok()) st = d.read_next_frame(f);
  EXPECT_STREQ(st.text, gif::err::kNoEndCode);
}

// Every file, every option mix, every cut: creation and reading end in a codec text or
// the end of the stream, never outside the copy (run under ASan).
TEST_F(Corpus, CutsAndOptionsNeverCrash) {
  for (const Json& rec : (*manifest_)["files"].arr) {
    const Bytes file = read_bytes(kCorpus + rec["file"].str);
    // Files up to 2000 bytes are cut at every length. Longer ones get about 150 cuts: 15000 bytes
    // give a step of 100 and 151 lengths, counting 0 and the full size.
    const size_t step = file.size() > 2000 ? file.size() / 150 : 1;
    for (size_t keep = 0; keep <= file.size(); keep += step) {
      // Bit 0 picks RGBA and bit 1 turns on both the end-code check and unknown blocks. Mix 3 adds
      // the frame check, and mix 2 a limit of 1000 bytes.
      for (int mix = 0; mix < 4; ++mix) {
        gif::DecodeSettings s;
        s.color_output = mix & 1 ? gif::ColorOutput::Rgba : gif::ColorOutput::IndexedPixels;
        s.check_lzw_end_code = mix & 2;
        s.allow_unknown_blocks = mix & 2;
        s.check_frame_consistency = mix == 3;
        s.memory_limit = mix == 2 ? 1000 : s.memory_limit;
        gif::Decoder d(Bytes(file.begin(), file.begin() + static_cast<long>(keep)), s);
        if (!d.open().ok()) continue;
        // Errors do not stop the loop, so calls made after a failure are exercised too. The bound
        // of 64 is what ends it when the same error keeps coming back.
        for (int i = 0; i < 64; ++i) {
          std::optional<gif::FrameData> f;
          const gif::Status st = i % 3 == 1 ? d.next_frame_info(f) : d.read_next_frame(f);
          if (st.ok() && !f) break;
        }
      }
    }
  }
}

}  // namespace
