// png/inflate.cc: zlib stream decompression, into an output of known size (a PNG's filtered
// rows). Huffman codes are decoded through a table of the first kFastBits bits, longer codes
// through the canonical counts; every table is sized once per block.
#include <cstring>

#include "png/deflate_tables.h"
#include "png/zlib_stream.h"

namespace png {
namespace {

constexpr unsigned kFastBits = 10;
constexpr unsigned kMaxBits = 15;

// Bits least significant first. Past the input's end zero bytes are fed, counted in `past`;
// a decode that used any of them is a stream cut short.
class Bits {
 public:
  Bits(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}
  void refill() {
    while (n_ <= 56) {
      if (p_ < end_) {
        buf_ |= uint64_t{*p_++} << n_;
      } else {
        ++past_;
      }
      n_ += 8;
    }
  }
  uint32_t peek(unsigned count) const {
    return static_cast<uint32_t>(buf_ & ((uint64_t{1} << count) - 1));
  }
  void drop(unsigned count) {
    buf_ >>= count;
    n_ -= count;
  }
  uint32_t take(unsigned count) {
    uint32_t v = peek(count);
    drop(count);
    return v;
  }
  uint64_t buffer() const { return buf_; }
  bool overrun() const { return n_ < past_ * 8; }
  // Drops to a byte boundary and hands back the byte position, the buffer emptied; false
  // when bits past the end were used.
  bool byte_position(const uint8_t*& at) {
    drop(n_ % 8);
    if (overrun()) return false;
    at = p_ - (n_ / 8 - past_);
    buf_ = 0;
    n_ = 0;
    past_ = 0;
    return true;
  }
  void restart(const uint8_t* at) { p_ = at; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t buf_ = 0;
  unsigned n_ = 0;
  unsigned past_ = 0;
};

// A canonical Huffman code: the fast table of (symbol << 4 | length), 0 for codes longer
// than kFastBits, and the counts and symbols in code order for those.
struct Huffman {
  uint16_t fast[1u << kFastBits];
  uint16_t count[kMaxBits + 1];
  uint16_t symbol[288];

  // False for an over-subscribed code. An incomplete code is accepted; its unused codes
  // fail when met.
  bool build(const uint8_t* lengths, unsigned n) {
    std::memset(count, 0, sizeof count);
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      left <<= 1;
      left -= count[len];
      if (left < 0) return false;
    }
    uint16_t offset[kMaxBits + 2];
    offset[1] = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len)
      offset[len + 1] = static_cast<uint16_t>(offset[len] + count[len]);
    for (unsigned s = 0; s < n; ++s) {
      if (lengths[s]) symbol[offset[lengths[s]]++] = static_cast<uint16_t>(s);
    }
    std::memset(fast, 0, sizeof fast);
    uint32_t code = 0;
    unsigned k = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      for (unsigned i = 0; i < count[len]; ++i, ++k, ++code) {
        if (len > kFastBits) continue;
        uint32_t rev = 0;
        for (unsigned b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
        const uint16_t entry = static_cast<uint16_t>(symbol[k] << 4 | len);
        for (uint32_t at = rev; at < (1u << kFastBits); at += 1u << len) fast[at] = entry;
      }
      code <<= 1;
    }
    return true;
  }

  // The next symbol, or -1 for a code that is not in the table. The caller keeps at least
  // kMaxBits bits in `bits`.
  int decode(Bits& bits) const {
    const uint16_t e = fast[bits.peek(kFastBits)];
    if (e) {
      bits.drop(e & 15u);
      return e >> 4;
    }
    const uint64_t buf = bits.buffer();
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>((buf >> (len - 1)) & 1u);
      const int c = count[len];
      if (code - c < first) {
        bits.drop(len);
        return symbol[index + (code - first)];
      }
      index += c;
      first += c;
      first <<= 1;
      code <<= 1;
    }
    return -1;
  }
};

struct FixedCodes {
  Huffman lit, dist;
  FixedCodes() {
    uint8_t l[288];
    for (unsigned i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    lit.build(l, 288);
    uint8_t d[30];
    std::memset(d, 5, sizeof d);
    dist.build(d, 30);
  }
};

const FixedCodes& fixed_codes() {
  static const FixedCodes codes;
  return codes;
}

class Inflater {
 public:
  Inflater(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size)
      : in_(in),
        in_end_(in + in_size),
        bits_(in, in + in_size),
        out_(out),
        o_(out),
        end_(out + out_size) {}

  Status run() {
    if (in_end_ - in_ < 2) return {err::kZlibHeader};
    const unsigned cmf = in_[0], flg = in_[1];
    if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0) return {err::kZlibHeader};
    if (flg & 32) return {err::kZlibDictionary};
    bits_.restart(in_ + 2);
    for (;;) {
      bits_.refill();
      const uint32_t final_block = bits_.take(1);
      const uint32_t type = bits_.take(2);
      Status s;
      if (type == 0) {
        s = stored();
      } else if (type == 1) {
        s = codes(fixed_codes().lit, fixed_codes().dist);
      } else if (type == 2) {
        s = dynamic();
      } else {
        s = {err::kDeflateBlock};
      }
      if (!s.ok()) return s;
      if (full_) return bits_.overrun() ? Status{err::kImageDataShort} : Status{};
      if (bits_.overrun()) return {err::kImageDataShort};
      if (final_block) break;
    }
    // The stream ended before the output was complete.
    return {err::kImageDataShort};
  }

  // The Adler-32 trailer is not checked: the chunks' CRCs already cover every byte, and the
  // stream's rest after the last row is not read.
 private:
  Status stored() {
    const uint8_t* at;
    if (!bits_.byte_position(at)) return {err::kImageDataShort};
    if (in_end_ - at < 4) return {err::kImageDataShort};
    const unsigned len = at[0] | at[1] << 8;
    const unsigned nlen = at[2] | at[3] << 8;
    if ((len ^ 0xffffu) != nlen) return {err::kDeflateBlock};
    at += 4;
    size_t n = len;
    if (static_cast<size_t>(in_end_ - at) < n) return {err::kImageDataShort};
    const size_t room = static_cast<size_t>(end_ - o_);
    if (n >= room) {
      std::memcpy(o_, at, room);
      o_ = end_;
      full_ = true;
      return {};
    }
    std::memcpy(o_, at, n);
    o_ += n;
    bits_.restart(at + n);
    return {};
  }

  Status dynamic() {
    bits_.refill();
    const unsigned hlit = bits_.take(5) + 257;
    const unsigned hdist = bits_.take(5) + 1;
    const unsigned hclen = bits_.take(4) + 4;
    if (hlit > 286 || hdist > 30) return {err::kDeflateCodes};
    uint8_t cl[19] = {};
    bits_.refill();
    for (unsigned i = 0; i < hclen; ++i)
      cl[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits_.take(3));
    Huffman& lens = scratch_[0];
    if (!lens.build(cl, 19)) return {err::kDeflateCodes};
    uint8_t lengths[286 + 30];
    unsigned k = 0;
    while (k < hlit + hdist) {
      bits_.refill();
      if (bits_.overrun()) return {err::kImageDataShort};
      const int sym = lens.decode(bits_);
      if (sym < 0) return {err::kDeflateCodes};
      if (sym < 16) {
        lengths[k++] = static_cast<uint8_t>(sym);
        continue;
      }
      unsigned repeat;
      uint8_t value = 0;
      if (sym == 16) {
        if (k == 0) return {err::kDeflateCodes};
        value = lengths[k - 1];
        repeat = 3 + bits_.take(2);
      } else if (sym == 17) {
        repeat = 3 + bits_.take(3);
      } else {
        repeat = 11 + bits_.take(7);
      }
      if (k + repeat > hlit + hdist) return {err::kDeflateCodes};
      std::memset(lengths + k, value, repeat);
      k += repeat;
    }
    if (lengths[256] == 0) return {err::kDeflateCodes};
    Huffman& lit = scratch_[1];
    Huffman& dist = scratch_[2];
    if (!lit.build(lengths, hlit) || !dist.build(lengths + hlit, hdist))
      return {err::kDeflateCodes};
    return codes(lit, dist);
  }

  Status codes(const Huffman& lit, const Huffman& dist) {
    for (;;) {
      bits_.refill();
      if (bits_.overrun()) return {err::kImageDataShort};
      const int sym = lit.decode(bits_);
      if (sym < 256) {
        if (sym < 0) return {err::kDeflateCodes};
        *o_++ = static_cast<uint8_t>(sym);
        if (o_ == end_) return ended();
        continue;
      }
      if (sym == 256) return {};
      const unsigned li = static_cast<unsigned>(sym) - 257;
      if (li >= 29) return {err::kDeflateCodes};
      size_t len = kLengthBase[li] + bits_.take(kLengthExtra[li]);
      const int ds = dist.decode(bits_);
      if (ds < 0 || ds >= 30) return {err::kDeflateCodes};
      const size_t d = kDistBase[ds] + bits_.take(kDistExtra[ds]);
      if (bits_.overrun()) return {err::kImageDataShort};
      if (d > static_cast<size_t>(o_ - out_)) return {err::kDeflateDistance};
      const size_t room = static_cast<size_t>(end_ - o_);
      const bool last = len >= room;
      if (last) len = room;
      const uint8_t* from = o_ - d;
      if (d >= len) {
        std::memcpy(o_, from, len);
        o_ += len;
      } else {
        for (size_t i = 0; i < len; ++i) o_[i] = from[i];
        o_ += len;
      }
      if (last) return ended();
    }
  }

  // The output is complete.
  Status ended() {
    full_ = true;
    return {};
  }

  const uint8_t* in_;
  const uint8_t* in_end_;
  Bits bits_;
  uint8_t* out_;
  uint8_t* o_;
  uint8_t* end_;
  bool full_ = false;
  Huffman scratch_[3];
};

}  // namespace

Status inflate_zlib(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) {
  if (out_size == 0) return {};
  Inflater inflater(in, in_size, out, out_size);
  return inflater.run();
}

uint32_t adler32(uint32_t adler, const uint8_t* data, size_t size) {
  uint32_t a = adler & 0xffffu, b = adler >> 16;
  while (size > 0) {
    // 5552 bytes is the most that cannot overflow b before the modulo.
    size_t n = size < 5552 ? size : 5552;
    size -= n;
    while (n--) {
      a += *data++;
      b += a;
    }
    a %= 65521u;
    b %= 65521u;
  }
  return b << 16 | a;
}

namespace {
struct CrcTables {
  uint32_t t[8][256];
  CrcTables() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
      for (int k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xff] ^ (t[k - 1][n] >> 8);
    }
  }
};
const CrcTables& crc_tables() {
  static const CrcTables tables;
  return tables;
}
}  // namespace

uint32_t crc32(uint32_t crc, const uint8_t* p, size_t size) {
  const auto& t = crc_tables().t;
  uint32_t c = ~crc;
  while (size >= 8) {
    const uint32_t lo =
        c ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    c = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24] ^
        t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    size -= 8;
  }
  while (size--) c = t[0][(c ^ *p++) & 0xff] ^ (c >> 8);
  return ~c;
}

}  // namespace png
