// gif/lzw_encoder.cc: GIF LZW compression. The decoder's table runs one entry behind the
// encoder's (it learns an entry only when it reads the following code), so the code width
// grows after emitting a code once the next free code no longer fits, exactly when the
// decoder's own table reaches the next power of two. A deferred clear leaves the full table in
// use: the decoder then takes one last entry (4095) that the encoder never sends, and stops
// learning, as GIF readers do.
#include "gif/lzw_encoder.h"

#include <algorithm>
#include <cstring>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define GIFSMITH_ALWAYS_INLINE
#else
#define GIFSMITH_ALWAYS_INLINE __attribute__((always_inline))
#endif

namespace gif {

namespace {

// The last code handed out before a clear. Stopping one short of 4095 keeps every decoder's
// table (one entry behind ours) below 4096 entries, which some readers mishandle.
constexpr uint32_t kLastCode = LzwEncoder::kMaxCodes - 2;

inline uint32_t slot_of(uint32_t key, uint32_t mask, int hash_bits) {
  return ((key * 0x9E3779B1u) >> (32 - hash_bits)) & mask;
}

// The string table's entry for key (code in the low 12 bits, key above), or 0 when it has
// none; h is left at the entry, or at the empty slot where it would go.
inline uint32_t probe(const uint32_t* table, uint32_t key, uint32_t mask, int hash_bits,
                      uint32_t& h) {
  h = slot_of(key, mask, hash_bits);
  for (uint32_t e; (e = table[h]) != 0; h = (h + 1) & mask) {
    if ((e >> 12) == key) return e;
  }
  return 0;
}

// The run bookkeeping for a new code, `prefix` extended by c: run_info (k << 8 | c when a
// code's string is c repeated k times, else 0), run_codes (the code of c^k, at
// c * kMaxCodes + k) and run_max (the longest run of c in the table).
inline void note_run(uint32_t* run_info, uint16_t* run_codes, uint16_t* run_max, uint32_t prefix,
                     uint32_t c, uint32_t code) {
  const uint32_t info = run_info[prefix];
  if ((info & 0xFFu) == c && info > 0xFFu) {
    // c^k extended by c: the table's longest run of c grows by one.
    const uint32_t k = (info >> 8) + 1;
    run_info[code] = (k << 8) | c;
    run_codes[c * LzwEncoder::kMaxCodes + k] = static_cast<uint16_t>(code);
    run_max[c] = static_cast<uint16_t>(k);
  } else {
    run_info[code] = 0;
  }
}

// Set in a recent[] entry whose child is a run of one symbol (above the 9 bits of
// symbol + 1 and the 12 bits of the child code).
constexpr uint32_t kRunFlag = 1u << 21;
constexpr uint32_t kMinJump = 4;

// The index of the lowest set bit of v (v != 0).
inline int ctz64(uint64_t v) {
#if defined(_MSC_VER) && !defined(__clang__)
  unsigned long at;
  _BitScanForward64(&at, v);
  return static_cast<int>(at);
#else
  return __builtin_ctzll(v);
#endif
}

inline void store_le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

LzwEncoder::LzwEncoder() = default;

// The tables (over 2 MiB of address space with the run rows) are taken at the first stream,
// so an encoder that never writes an image costs next to nothing.
void LzwEncoder::allocate_tables() {
  table_.reset(new uint32_t[kHashSize]);
  recent_.reset(new uint32_t[kMaxCodes]);
  run_info_.reset(new uint32_t[kMaxCodes]);
  // Not cleared: only entries up to run_max_ of a symbol are ever read, and untouched rows
  // cost no memory.
  run_codes_.reset(new uint16_t[256 * kMaxCodes]);
}

void LzwEncoder::reset_table() {
  std::memset(table_.get(), 0, kHashSize * sizeof(uint32_t));
  reset_nodes();
}

void LzwEncoder::reset_nodes() {
  std::memset(recent_.get(), 0, kMaxCodes * sizeof(uint32_t));
  std::fill(run_max_, run_max_ + 256, uint16_t{1});
  // Each literal is the run of length 1 of itself; the clear and end codes are no run.
  for (uint32_t c = 0; c < clear_; ++c) {
    run_info_[c] = (1u << 8) | c;
    run_codes_[c * kMaxCodes + 1] = static_cast<uint16_t>(c);
  }
  run_info_[clear_] = 0;
  run_info_[clear_ + 1] = 0;
}

void LzwEncoder::reserve(size_t extra) {
  if (cap_ - len_ >= extra) return;
  size_t cap = std::max(cap_ * 2, len_ + extra);
  std::unique_ptr<uint8_t[]> grown(new uint8_t[cap]);
  if (len_ != 0) std::memcpy(grown.get(), buf_.get(), len_);
  buf_ = std::move(grown);
  cap_ = cap;
}

// Used only outside the hot loop (clear and end codes); add() keeps its own copy of the
// bit state in registers.
void LzwEncoder::emit(uint32_t code) {
  acc_ |= uint64_t{code} << acc_bits_;
  acc_bits_ += width_;
  if (acc_bits_ >= 32) {
    store_le32(buf_.get() + len_, static_cast<uint32_t>(acc_));
    len_ += 4;
    acc_ >>= 32;
    acc_bits_ -= 32;
  }
}

void LzwEncoder::begin(int min_code_size, ClearRule rule) {
  rule_ = rule;
  filled_ = false;
  kept_ = false;
  watch_code_ = 0;
  window_end_ = 0;
  read_ = 0;
  check_at_ = 0;
  min_bits_ = std::clamp(min_code_size, 2, 8);
  clear_ = 1u << min_bits_;
  width_ = min_bits_ + 1;
  next_ = clear_ + 2;
  prefix_ = -1;
  acc_ = 0;
  acc_bits_ = 0;
  len_ = 0;
  if (!table_) allocate_tables();
  reset_table();
  reserve(16);
  emit(clear_);
}

void LzwEncoder::add(const uint8_t* symbols, size_t n) { add_symbols<false>(symbols, n, nullptr); }

void LzwEncoder::add_lossy(const uint8_t* symbols, size_t n, const NearSymbols& near) {
  add_symbols<true>(symbols, n, &near);
}

template <bool kLossy>
void LzwEncoder::add_symbols(const uint8_t* symbols, size_t n, const NearSymbols* near) {
  if (n == 0) return;
  if constexpr (kLossy) {
    if (!children_) {
      children_.reset(new uint64_t[kMaxCodes]);
      std::memset(children_.get(), 0, kMaxCodes * sizeof(uint64_t));
    } else if (read_ == 0) {
      std::memset(children_.get(), 0, kMaxCodes * sizeof(uint64_t));
    }
  }
  uint64_t* const children = children_.get();
  const size_t read_before = read_;
  size_t i = 0;
  if (prefix_ < 0) prefix_ = symbols[i++];
  // At most one code per symbol plus a clear per ~3800 codes, 12 bits each, and room for one
  // unconditional 4-byte store.
  reserve(n + n / 2 + n / 256 + 16);

  uint32_t* const table = table_.get();
  constexpr uint32_t mask = kHashSize - 1;
  uint8_t* out = buf_.get() + len_;
  uint64_t acc = acc_;
  int bits = acc_bits_;
  int width = width_;
  uint32_t next = next_;
  uint32_t prefix = static_cast<uint32_t>(prefix_);
  const uint32_t clear = clear_;
  const int first_width = min_bits_ + 1;
  const bool deferred = rule_ == ClearRule::Deferred;
  // Deferred, with the table full: whether the symbols since the last check came out at a
  // worse rate than the best window since the table filled; the first call after a fill only
  // starts the measurement.
  auto worse = [&](size_t read) {
    const size_t written = static_cast<size_t>(out - buf_.get()) * 8 + static_cast<size_t>(bits);
    if (check_at_ == 0) {
      mark_read_ = read;
      mark_bits_ = written;
      check_at_ = read + kCheckSymbols;
      best_rate_ = 0;
      return false;
    }
    if (read < check_at_) return false;
    const uint64_t rate =
        (uint64_t{read - mark_read_} << 10) / std::max<size_t>(1, written - mark_bits_);
    mark_read_ = read;
    mark_bits_ = written;
    check_at_ = read + kCheckSymbols;
    if (rate < best_rate_) return true;
    best_rate_ = rate;
    return false;
  };

  auto put = [&](uint32_t code) {
    acc |= uint64_t{code} << bits;
    bits += width;
    if (bits >= 32) {
      store_le32(out, static_cast<uint32_t>(acc));
      out += 4;
      acc >>= 32;
      bits -= 32;
    }
  };

  uint32_t* const recent = recent_.get();
  uint32_t* const run_info = run_info_.get();
  uint16_t* const run_codes = run_codes_.get();
  uint16_t* const run_max = run_max_;
  // recent[] entry for the extension of `from` by c into `child`, flagged when the child is
  // a run of c of at least kMinJump symbols. Short runs are left to the plain path: in
  // noisy images they are common and the jump would rarely pay for its branch.
  auto link = [&](uint32_t from, uint32_t c, uint32_t child) {
    const uint32_t info = run_info[from];
    const bool run = (info & 0xFFu) == c && (info >> 8) + 1 >= kMinJump;
    recent[from] = (run ? kRunFlag : 0) | ((c + 1) << 12) | child;
  };
  for (; i < n; ++i) {
    const uint32_t c = symbols[i];
    // Most strings are extended by the same symbol as last time (runs of one colour), so a
    // direct look at the prefix's most recent child usually answers without hashing.
    const uint32_t r = recent[prefix];
    if (((r >> 12) & 0x1FFu) == c + 1) {
      prefix = r & 0xFFFu;
      if (r & kRunFlag) {
        // Inside a run the strings are c, cc, ccc, ...: from c^k, with c^(k+1) .. c^top in
        // the table, the longest match follows from the length of the run ahead alone.
        const uint32_t k = run_info[prefix] >> 8;
        const uint32_t top = run_max[c];
        if (top > k) {
          const size_t limit = std::min<size_t>(n - i - 1, top - k);
          size_t m = 0;
          while (m < limit && symbols[i + 1 + m] == c) ++m;
          prefix = run_codes[c * kMaxCodes + k + m];
          i += m;
        }
      }
      continue;
    }
    const uint32_t key = (prefix << 8) | c;
    uint32_t h;
    const uint32_t e = probe(table, key, mask, kHashBits, h);
    if (e != 0) {
      link(prefix, c, e & 0xFFFu);
      prefix = e & 0xFFFu;
      continue;
    }
    if constexpr (kLossy) {
      // The string cannot go on with c itself: the first stand-in it can go on with, if any.
      bool stood_in = false;
      const uint8_t* list = near->list[c];
      for (int k = 0, count = near->count[c]; k < count && !stood_in; ++k) {
        const uint32_t s = list[k];
        if (((r >> 12) & 0x1FFu) == s + 1) {
          prefix = r & 0xFFFu;
          stood_in = true;
        } else if ((children[prefix] >> (s & 63)) & 1) {
          uint32_t g;
          if (const uint32_t f = probe(table, (prefix << 8) | s, mask, kHashBits, g)) {
            prefix = f & 0xFFFu;
            stood_in = true;
          }
        }
      }
      if (stood_in) continue;
    }
    put(prefix);
    if (next >= (1u << width) && width < kMaxCodeBits) ++width;
    if (next <= kLastCode) {
      if (next == watch_code_) {
        // The window after the first clear ends: what it cost, to compare with the table kept.
        watch_code_ = 0;
        window_end_ = read_before + i;
        window_bits_ =
            static_cast<size_t>(out - buf_.get()) * 8 + static_cast<size_t>(bits) - window_bits_;
      }
      table[h] = (key << 12) | next;
      link(prefix, c, next);
      if constexpr (kLossy) children[prefix] |= uint64_t{1} << (c & 63);
      note_run(run_info, run_codes, run_max, prefix, c, next);
      ++next;
    } else {
      filled_ = true;
      if (!deferred || worse(read_before + i)) {
        if (rule_ == ClearRule::Measured && !kept_) {
          // The first clear: the full table is kept aside, and what the fresh one costs until
          // it fills is measured (see clear_hurt).
          if (!kept_table_) kept_table_.reset(new uint32_t[kHashSize]);
          std::memcpy(kept_table_.get(), table, kHashSize * sizeof(uint32_t));
          kept_ = true;
          window_start_ = read_before + i;
          window_bits_ = static_cast<size_t>(out - buf_.get()) * 8 + static_cast<size_t>(bits);
          watch_code_ = kLastCode;
        }
        check_at_ = 0;
        put(clear);
        if constexpr (kLossy) std::memset(children, 0, kMaxCodes * sizeof(uint64_t));
        std::memset(table, 0, kHashSize * sizeof(uint32_t));
        reset_nodes();
        width = first_width;
        next = clear + 2;
      }
    }
    prefix = c;
  }

  read_ = read_before + n;
  len_ = static_cast<size_t>(out - buf_.get());
  acc_ = acc;
  acc_bits_ = bits;
  width_ = width;
  next_ = next;
  prefix_ = static_cast<int32_t>(prefix);
}

void LzwEncoder::add_choice(const uint8_t* symbols, const uint8_t* alt, uint8_t* chosen, size_t n,
                            const NearSymbols* near) {
  if (n == 0) return;
  if (!paths_) paths_.reset(new Path[size_t{kMaxCodes + 1} * kMaxPaths]);
  if (!children_) children_.reset(new uint64_t[kMaxCodes]);
  uint64_t* const children = children_.get();
  std::memset(children, 0, kMaxCodes * sizeof(uint64_t));
  // At most one code per symbol plus a clear per ~3800 codes, 12 bits each.
  reserve(n + n / 2 + n / 256 + 16);
  uint32_t* const table = table_.get();
  constexpr uint32_t mask = kHashSize - 1;
  Path* const paths = paths_.get();
  uint32_t* const recent = recent_.get();
  uint32_t* const run_info = run_info_.get();
  uint16_t* const run_codes = run_codes_.get();
  // Per symbol, its stand-ins below the stream's clear code (a stand-in may lie beyond the
  // stream's symbols, for a table larger than the image's code size needs: those are not
  // allowed), and the child-mask bits (s & 63) of the symbol and those stand-ins, so that a
  // string none of whose children can be allowed is passed over without a look at each.
  uint8_t near_count[256];
  uint8_t near_list[256][NearSymbols::kMaxNear];
  uint64_t near_bits[256];
  // And per symbol c below the clear code, per bit b, the places in its list of stand-ins
  // whose symbols have bit b (at c * 64 + b): the stand-ins a string's child mask allows are
  // found from the mask's few bits, in the list's order.
  if (!near_at_) near_at_.reset(new uint64_t[256 * 64]);
  uint64_t* const near_at = near_at_.get();
  uint64_t near_only[256];
  for (uint32_t c = 0; c < 256; ++c) {
    int k = 0;
    uint64_t bits = 0;
    if (near && c < clear_) {
      uint64_t* at = near_at + size_t{c} * 64;
      std::fill(at, at + 64, uint64_t{0});
      for (int m = 0, count = near->count[c]; m < count; ++m) {
        const uint8_t s = near->list[c][m];
        if (s >= clear_) continue;
        at[s & 63] |= uint64_t{1} << k;
        near_list[c][k++] = s;
        bits |= uint64_t{1} << (s & 63);
      }
    }
    near_count[c] = static_cast<uint8_t>(k);
    near_only[c] = bits;
    near_bits[c] = bits | uint64_t{1} << (c & 63);
  }
  // The symbols allowed at position j, the pixel's own first.
  uint8_t allowed[2 + NearSymbols::kMaxNear];
  auto allow = [&](size_t j) {
    int k = 0;
    const uint8_t own = symbols[j];
    allowed[k++] = own;
    if (alt[j] != own) allowed[k++] = alt[j];
    std::memcpy(allowed + k, near_list[own], near_count[own]);
    return k + near_count[own];
  };
  // Every child-mask bit an allowed symbol at j may have.
  auto allowed_bits = [&](size_t j) {
    return near_bits[symbols[j]] | (uint64_t{1} << (alt[j] & 63));
  };
  // The child of `code` by s, or 0; the most recent child is looked at before the table.
  // The code standing in for the pending entry (next_) has no children yet.
  auto child = [&](uint32_t code, uint32_t s) -> uint32_t {
    if (code == next_) return 0;
    const uint32_t r = recent[code];
    if ((r >> 12) == s + 1) return r & 0xFFFu;
    // Bit s & 63: the table may hold an extension by s (the pending entry's stand-ins are
    // marked too, so that they are found).
    if (((children[code] >> (s & 63)) & 1) == 0) return 0;
    uint32_t h;
    const uint32_t e = probe(table, (code << 8) | s, mask, kHashBits, h);
    if (e == 0) return 0;
    const uint32_t c = e & 0xFFFu;
    if (c != next_) recent[code] = ((s + 1) << 12) | c;
    return c;
  };
  // The code whose string ends the previous string's entry, once the next string's first
  // symbol is known (-1: none, at the start or after a clear).
  int32_t pending = -1;
  size_t i = 0;
  while (i < n) {
    // Breadth first over string length: the strings of the table that the allowed symbols
    // from i can spell, up to kMaxPaths of each length, the pixels' own symbols first.
    int count = allow(i);
    int width_now = 0;
    for (int k = 0; k < count && width_now < kMaxPaths; ++k) {
      bool seen = false;
      for (int m = 0; m < width_now; ++m) seen = seen || paths[m].symbol == allowed[k];
      if (!seen) paths[width_now++] = {allowed[k], 0, allowed[k], allowed[k]};
    }
    // The previous string's entry is its extension by this string's first symbol, which is
    // chosen below; it may be used at once (as in a run: "c", then "cc"), so until then each
    // candidate stands in the table under the code it will have, taken only by a string that
    // starts with that symbol.
    uint32_t temp_slots[kMaxPaths];
    int temps = 0;
    if (pending >= 0) {
      for (int m = 0; m < width_now; ++m) {
        const uint32_t key = (static_cast<uint32_t>(pending) << 8) | paths[m].symbol;
        uint32_t h;
        if (probe(table, key, mask, kHashBits, h) == 0) {
          table[h] = (key << 12) | next_;
          temp_slots[temps++] = h;
          children[pending] |= uint64_t{1} << (paths[m].symbol & 63);
        }
      }
    }
    size_t depth = 0;
    while (i + depth + 1 < n && depth + 1 < kMaxCodes) {
      const size_t j = i + depth + 1;
      const Path* level = paths + depth * kMaxPaths;
      // Where every string is a run of one symbol, the table's runs and the symbols ahead
      // give how far each goes on without a look in the table: the furthest are kept.
      size_t jump[kMaxPaths];
      size_t longest = 0;
      for (int m = 0; m < width_now; ++m) {
        const uint32_t info = run_info[level[m].code];
        jump[m] = 0;
        if (info <= 0xFFu || level[m].code == next_) {
          longest = 0;
          break;
        }
        const uint32_t c = info & 0xFFu;
        const size_t top = std::min<size_t>(run_max_[c] - (info >> 8), kMaxCodes - 1 - depth);
        const size_t limit = std::min(n - j, top);
        size_t t = 0;
        while (t < limit && (symbols[j + t] == c || alt[j + t] == c)) ++t;
        jump[m] = t;
        longest = std::max(longest, t);
      }
      if (longest >= kMinJump) {
        for (size_t t = 1; t <= longest; ++t) {
          const Path* from = paths + (depth + t - 1) * kMaxPaths;
          Path* to = paths + (depth + t) * kMaxPaths;
          int kept = 0;
          for (int m = 0; m < width_now; ++m) {
            if (jump[m] != longest) continue;
            const uint32_t info = run_info[level[m].code];
            const uint32_t c = info & 0xFFu;
            to[kept] = {run_codes[c * kMaxCodes + (info >> 8) + t],
                        static_cast<uint8_t>(t == 1 ? m : kept), static_cast<uint8_t>(c),
                        from[t == 1 ? m : kept].first};
            ++kept;
          }
        }
        int kept = 0;
        for (int m = 0; m < width_now; ++m) kept += jump[m] == longest;
        width_now = kept;
        depth += longest;
        continue;
      }
      const uint64_t may = allowed_bits(j);
      int m0 = 0;
      // Strings with no child by any allowed symbol end here; when none has one, so does the
      // search (what child() finds is always marked in the child mask).
      while (m0 < width_now && (level[m0].code == next_ || (children[level[m0].code] & may) == 0))
        ++m0;
      if (m0 == width_now) break;
      Path* up = paths + (depth + 1) * kMaxPaths;
      int width_up = 0;
      const uint8_t own = symbols[j];
      const uint64_t* own_at = near_at + size_t{own} * 64;
      // Extends string m by s when the table has that child; false once the level is full.
      auto extend = [&](int m, uint32_t s) GIFSMITH_ALWAYS_INLINE {
        const uint32_t code = child(level[m].code, s);
        if (code == 0) return true;
        if (temps != 0 && code == next_ && s != level[m].first) return true;
        bool seen = false;
        for (int q = 0; q < width_up; ++q) seen = seen || up[q].code == code;
        if (!seen) {
          up[width_up++] = {static_cast<uint16_t>(code), static_cast<uint8_t>(m),
                            static_cast<uint8_t>(s), level[m].first};
        }
        return width_up < kMaxPaths;
      };
      // Per string, the allowed symbols in order (the pixel's own, its alternative, its
      // stand-ins best first), only those whose bit is in the string's child mask looked at.
      for (int m = m0; m < width_now; ++m) {
        const uint64_t has = children[level[m].code];
        if ((has & may) == 0) continue;
        if (((has >> (own & 63)) & 1) && !extend(m, own)) break;
        if (alt[j] != own && ((has >> (alt[j] & 63)) & 1) && !extend(m, alt[j])) break;
        // The places in the stand-in list whose symbols have a bit of the child mask.
        uint64_t places = 0;
        for (uint64_t b = has & near_only[own]; b != 0; b &= b - 1) places |= own_at[ctz64(b)];
        bool full = false;
        for (; places != 0 && !full; places &= places - 1) {
          full = !extend(m, near_list[own][ctz64(places)]);
        }
        if (full) break;
      }
      if (width_up == 0) break;
      width_now = width_up;
      ++depth;
    }
    // The latest entries go first, so that no other entry's probe ran past a freed slot.
    while (temps > 0) table[temp_slots[--temps]] = 0;
    // The first string of the greatest length, its symbols written back.
    int at = 0;
    for (size_t d = depth + 1; d-- > 0;) {
      const Path& p = paths[d * kMaxPaths + at];
      chosen[i + d] = p.symbol;
      at = p.from;
    }
    const uint32_t code = paths[depth * kMaxPaths].code;
    if (pending >= 0) {
      const uint32_t first = chosen[i];
      const uint32_t key = (static_cast<uint32_t>(pending) << 8) | first;
      uint32_t h;
      if (probe(table, key, mask, kHashBits, h) == 0) {
        table[h] = (key << 12) | next_;
        recent[pending] = ((first + 1) << 12) | next_;
        children[pending] |= uint64_t{1} << (first & 63);
        note_run(run_info, run_codes, run_max_, pending, first, next_);
      }
      ++next_;
    }
    i += depth + 1;
    emit(code);
    if (i == n) {
      prefix_ = -1;
      // finish() sends nothing more than the end code; follow the decoder's width as for a
      // string it would send.
      if (next_ >= (1u << width_) && width_ < kMaxCodeBits) ++width_;
      break;
    }
    if (next_ >= (1u << width_) && width_ < kMaxCodeBits) ++width_;
    if (next_ <= kLastCode) {
      pending = static_cast<int32_t>(code);
    } else {
      filled_ = true;
      emit(clear_);
      std::memset(table, 0, kHashSize * sizeof(uint32_t));
      std::memset(children, 0, kMaxCodes * sizeof(uint64_t));
      reset_nodes();
      width_ = min_bits_ + 1;
      next_ = clear_ + 2;
      pending = -1;
    }
  }
  read_ += n;
}

bool LzwEncoder::clear_hurt(const uint8_t* symbols) const {
  if (!kept_ || window_end_ == 0) return false;
  // The codes a kept full table would have sent for the same symbols: greedy matches, no new
  // strings (a full table learns none), 12 bits each.
  const uint32_t* table = kept_table_.get();
  constexpr uint32_t mask = kHashSize - 1;
  size_t codes = 1;
  uint32_t prefix = symbols[window_start_];
  for (size_t i = window_start_ + 1; i < window_end_; ++i) {
    const uint32_t c = symbols[i];
    const uint32_t key = (prefix << 8) | c;
    uint32_t h;
    const uint32_t e = probe(table, key, mask, kHashBits, h);
    if (e != 0) {
      prefix = e & 0xFFFu;
    } else {
      ++codes;
      prefix = c;
    }
  }
  return codes * kMaxCodeBits < window_bits_;
}

void LzwEncoder::finish() {
  reserve(16);
  if (prefix_ >= 0) {
    emit(static_cast<uint32_t>(prefix_));
    // The decoder learns one more entry on reading that code; follow its width change.
    if (next_ >= (1u << width_) && width_ < kMaxCodeBits) ++width_;
  }
  emit(clear_ + 1);
  while (acc_bits_ > 0) {
    buf_[len_++] = static_cast<uint8_t>(acc_);
    acc_ >>= 8;
    acc_bits_ -= 8;
  }
  acc_bits_ = 0;
  acc_ = 0;
  prefix_ = -1;
}

}  // namespace gif
