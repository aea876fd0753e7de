// png/deflate.cc: zlib stream compression of a whole buffer held in memory. LZ77 over hash
// chains of 3-byte prefixes (the whole input is the window, so nothing is copied), one step
// of lazy matching, and each block written as whichever of dynamic Huffman codes, the fixed
// codes or stored bytes is smallest. Tables are sized once per call.
#include <algorithm>
#include <cstring>
#include <memory>

#include "png/deflate_tables.h"
#include "png/zlib_stream.h"

namespace png {
namespace {

// Match distances stay below this. It must be a power of two, because prev_ is indexed with p &
// (kWindow - 1).
constexpr unsigned kWindow = 32768;
constexpr unsigned kHashBits = 15;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 258;
// A target rather than a cap: run() tests it after a match or a plain literal, but not when lazy
// matching puts a match off, so a block can hold somewhat more symbols.
constexpr size_t kBlockSymbols = 1u << 15;

// Symbol codes of lengths and distances, looked up rather than searched.
struct Codes {
  uint8_t length_code[256];  // by length - 3
  uint8_t dist_code[512];    // by distance - 1 below 256, else 256 + ((distance - 1) >> 7)
  Codes() {
    for (unsigned c = 0; c < 29; ++c) {
      const unsigned top = c == 28 ? 256 : kLengthBase[c + 1] - 3u;
      for (unsigned l = kLengthBase[c] - 3u; l < top && l < 256; ++l)
        length_code[l] = static_cast<uint8_t>(c);
    }
    length_code[255] = 28;
    for (unsigned c = 0; c < 30; ++c) {
      const unsigned lo = kDistBase[c] - 1u;
      const unsigned hi = lo + (1u << kDistExtra[c]);
      for (unsigned d = lo; d < hi; ++d) {
        // From 256 up, a distance code spans at least 128 distances, so one slot per 128 is
        // enough. Distance 300 gives d = 299 and slot 256 + 2 = 258, shared by d = 256..383.
        if (d < 256)
          dist_code[d] = static_cast<uint8_t>(c);
        else
          dist_code[256 + (d >> 7)] = static_cast<uint8_t>(c);
      }
    }
  }
  unsigned dist(unsigned d1) const { return d1 < 256 ? dist_code[d1] : dist_code[256 + (d1 >> 7)]; }
};

const Codes& codes() {
  static const Codes c;
  return c;
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Appends the low `count` bits, least significant first. Bits above `count` must be zero, or
  // they would be ORed into what follows. Fewer than 32 bits are pending on entry, so up to 32
  // more fit in the 64-bit accumulator.
  void put(uint32_t bits, unsigned count) {
    acc_ |= uint64_t{bits} << n_;
    n_ += count;
    if (n_ >= 32) {
      const uint8_t b[4] = {static_cast<uint8_t>(acc_), static_cast<uint8_t>(acc_ >> 8),
                            static_cast<uint8_t>(acc_ >> 16), static_cast<uint8_t>(acc_ >> 24)};
      out_.insert(out_.end(), b, b + 4);
      acc_ >>= 32;
      n_ -= 32;
    }
  }
  // Pads with zero bits to the next byte boundary and writes out what is pending: 11 bits become
  // two bytes, the second with five padding bits.
  void align() {
    while (n_ > 0) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      n_ = n_ >= 8 ? n_ - 8 : 0;
    }
    acc_ = 0;
  }
  unsigned pending() const { return n_; }

 private:
  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;
  unsigned n_ = 0;
};

// Code lengths of at most `limit` bits for the `n` frequencies: a Huffman tree built by the
// two-queue method over the symbols sorted by frequency, its depths capped by moving leaves
// down until Kraft's sum is one again. Every used symbol gets a length; if fewer than two are
// used, the first two symbols get one bit each, so that every code is complete.
void code_lengths(const uint32_t* freq, unsigned n, unsigned limit, uint8_t* lengths) {
  std::memset(lengths, 0, n);
  unsigned syms[288];
  unsigned m = 0;
  for (unsigned s = 0; s < n; ++s) {
    if (freq[s]) syms[m++] = s;
  }
  // The merge below needs two leaves: with m = 0 its bound 2 * m - 1 would wrap, and a lone leaf
  // would get depth 0, meaning unused. If only symbol 5 is used, symbols 5 and 0 get one bit each;
  // if none is, symbols 0 and 1 do.
  if (m < 2) {
    const unsigned used = m == 1 ? syms[0] : 0;
    lengths[used] = 1;
    lengths[used == 0 ? 1 : 0] = 1;
    return;
  }
  // Stable, so symbols of equal frequency keep their numeric order and the result is fully
  // determined by the input.
  std::stable_sort(syms, syms + m, [&](unsigned a, unsigned b) { return freq[a] < freq[b]; });
  // Nodes 0..m-1 are the leaves in order, m.. the internal nodes in order of making.
  uint64_t weight[2 * 288];
  unsigned parent[2 * 288];
  for (unsigned i = 0; i < m; ++i) weight[i] = freq[syms[i]];
  unsigned leaf = 0, inner = m, made = m;
  // Takes the lightest node not yet merged. Leaves are sorted and internal nodes are made in
  // non-decreasing weight, so comparing the two queue fronts is enough. inner == made means that
  // no internal node is waiting.
  auto take = [&]() {
    if (leaf < m && (inner == made || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  while (made < 2 * m - 1) {
    const unsigned a = take();
    const unsigned b = take();
    weight[made] = weight[a] + weight[b];
    parent[a] = made;
    parent[b] = made;
    ++made;
  }
  unsigned depth[2 * 288];
  depth[made - 1] = 0;
  // A parent is always made after its children and so has a higher index; walking down from the
  // root finds each parent's depth already set.
  for (unsigned k = made - 1; k-- > 0;) depth[k] = depth[parent[k]] + 1;
  unsigned count[33] = {};
  for (unsigned i = 0; i < m; ++i) ++count[std::min(depth[i], 32u)];
  for (unsigned d = limit + 1; d <= 32; ++d) {
    count[limit] += count[d];
    count[d] = 0;
  }
  // Kraft's sum scaled by 1 << limit, so a code of length d counts 1 << (limit - d) and a complete
  // set gives exactly 1 << limit. Raising the too-deep leaves to `limit` can only make the sum
  // larger.
  uint32_t total = 0;
  for (unsigned d = limit; d > 0; --d) total += count[d] << (limit - d);
  // Each pass lowers the sum by one and keeps the number of leaves. One leaf leaves the bottom
  // level, and a shorter leaf at depth d is replaced by two at d + 1, which together weigh the
  // same as it did.
  while (total != (1u << limit)) {
    --count[limit];
    for (unsigned d = limit - 1; d > 0; --d) {
      if (count[d]) {
        --count[d];
        count[d + 1] += 2;
        break;
      }
    }
    --total;
  }
  // The most frequent symbols (the end of syms) get the shortest codes.
  unsigned j = m;
  for (unsigned d = 1; d <= limit; ++d) {
    for (unsigned c = count[d]; c > 0; --c) lengths[syms[--j]] = static_cast<uint8_t>(d);
  }
}

// The codes of canonical Huffman lengths, bit-reversed for writing least significant first.
void canonical_codes(const uint8_t* lengths, unsigned n, uint16_t* codes_out) {
  unsigned count[16] = {};
  for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
  // Unused symbols have length 0 and must not shift the first code of length 1.
  count[0] = 0;
  unsigned next[16];
  unsigned code = 0;
  for (unsigned len = 1; len < 16; ++len) {
    // The first code of each length follows the last shorter one, extended by a zero bit. Lengths
    // 2, 1, 3, 3 give first codes 0, 10 and 110, so the symbols get 10, 0, 110 and 111.
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  for (unsigned s = 0; s < n; ++s) {
    const unsigned len = lengths[s];
    if (!len) continue;
    const unsigned c = next[len]++;
    unsigned rev = 0;
    for (unsigned b = 0; b < len; ++b) rev |= ((c >> b) & 1u) << (len - 1 - b);
    codes_out[s] = static_cast<uint16_t>(rev);
  }
}

struct Effort {
  unsigned chain;  // candidates looked at per position
  unsigned nice;   // a match this long ends the search
  bool lazy;       // look one position ahead before taking a match
};
// Indexed by effort after clamping to 1..9, so row 0 is not used. Efforts 1 and 2 take the first
// match found; the higher ones look one position ahead.
constexpr Effort kEfforts[10] = {
    {0, 0, false},   {4, 16, false},  {8, 32, false},   {12, 32, true},   {16, 64, true},
    {32, 128, true}, {64, 128, true}, {128, 258, true}, {512, 258, true}, {4096, 258, true}};

// Compresses one buffer in a single run(): find() and insert() keep the hash chains, literal() and
// match() gather symbols and their frequencies, and flush() turns them into a block. The input is
// borrowed and must outlive the object.
class Deflater {
 public:
  Deflater(const uint8_t* in, size_t size, int effort, std::vector<uint8_t>& out)
      : in_(in),
        size_(size),
        e_(kEfforts[std::clamp(effort, 1, 9)]),
        w_(out),
        head_(new int64_t[1u << kHashBits]),
        prev_(new int64_t[kWindow]) {
    // -1 marks an empty chain. prev_ needs no filling, since a slot is read only for a position
    // that insert() has already stored.
    std::fill(head_.get(), head_.get() + (1u << kHashBits), int64_t{-1});
    syms_.reserve(kBlockSymbols);
  }

  void run() {
    size_t pos = 0;
    size_t block_start = 0;
    // find() must come before insert() for the same position, or the position would match itself
    // at distance 0. At the top of the loop, cur is the match at pos and pos is already in the
    // chains.
    Match cur = find(pos);
    insert(pos);
    while (pos < size_) {
      if (cur.len < kMinMatch) {
        literal(in_[pos]);
        ++pos;
      } else if (e_.lazy && cur.len < e_.nice && pos + 1 < size_) {
        const Match next = find(pos + 1);
        insert(pos + 1);
        // Only a strictly longer match is worth a literal; on a tie the earlier one is taken.
        // After the literal, cur is put to the same test against the position after it.
        if (next.len > cur.len) {
          literal(in_[pos]);
          ++pos;
          cur = next;
          continue;
        }
        match(cur);
        // Starts at pos + 2 because pos and pos + 1 are already inserted; a second insert would
        // link a position to itself and cut off the older part of its chain.
        for (size_t i = pos + 2; i < pos + cur.len; ++i) insert(i);
        pos += cur.len;
      } else {
        match(cur);
        for (size_t i = pos + 1; i < pos + cur.len; ++i) insert(i);
        pos += cur.len;
      }
      if (syms_.size() >= kBlockSymbols) {
        flush(block_start, pos, false);
        block_start = pos;
      }
      if (pos < size_) {
        cur = find(pos);
        insert(pos);
      }
    }
    // Runs even with no symbols gathered, since the stream needs a block marked last. Empty input
    // gives a fixed-code block holding only the end code: 10 bits, padded to two bytes by align().
    flush(block_start, pos, true);
    w_.align();
  }

 private:
  struct Match {
    unsigned len = 0;
    unsigned dist = 0;
  };

  // Reads three bytes, so p + kMinMatch must not exceed size_; both callers check. The product
  // wraps at 32 bits and its top kHashBits bits are the table index.
  uint32_t hash(size_t p) const {
    const uint32_t v = uint32_t{in_[p]} | uint32_t{in_[p + 1]} << 8 | uint32_t{in_[p + 2]} << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
  }
  void insert(size_t p) {
    if (p + kMinMatch > size_) return;
    const uint32_t h = hash(p);
    // prev_ is a ring: the slot of p last belonged to p - kWindow, which is now out of reach for
    // later searches.
    prev_[p & (kWindow - 1)] = head_[h];
    head_[h] = static_cast<int64_t>(p);
  }
  Match find(size_t p) const {
    Match best;
    if (p + kMinMatch > size_) return best;
    const size_t max_len = std::min<size_t>(kMaxMatch, size_ - p);
    // Strict, so the greatest distance is kWindow - 1, and the ring slot of each candidate visited
    // still holds its own link.
    const int64_t limit = static_cast<int64_t>(p) - static_cast<int64_t>(kWindow);
    int64_t cand = head_[hash(p)];
    unsigned chain = e_.chain;
    unsigned best_len = kMinMatch - 1;
    const uint8_t* here = in_ + p;
    while (cand >= 0 && cand > limit && chain-- > 0) {
      const uint8_t* there = in_ + cand;
      // A longer match must agree at index best_len, so that byte is tested first to reject most
      // candidates cheaply. best_len stays below max_len, because reaching max_len ends the
      // search, so the read is inside the input.
      if (there[best_len] == here[best_len] && there[0] == here[0] && there[1] == here[1]) {
        size_t len = 0;
        while (len + 8 <= max_len) {
          uint64_t a, b;
          std::memcpy(&a, here + len, 8);
          std::memcpy(&b, there + len, 8);
          if (a != b) {
            // The lowest set bit of the XOR lies in the first differing byte, with bytes loaded in
            // little-endian order. If it is bit 16, two more bytes match.
            len += static_cast<size_t>(__builtin_ctzll(a ^ b) >> 3);
            goto counted;
          }
          len += 8;
        }
        while (len < max_len && here[len] == there[len]) ++len;
      counted:
        if (len > best_len) {
          best_len = static_cast<unsigned>(len);
          best.len = best_len;
          best.dist = static_cast<unsigned>(static_cast<int64_t>(p) - cand);
          if (len >= e_.nice || len == max_len) break;
        }
      }
      const int64_t next = prev_[static_cast<size_t>(cand) & (kWindow - 1)];
      // Links must lead to older positions; stopping otherwise keeps the walk from looping.
      if (next >= cand) break;
      cand = next;
    }
    return best;
  }

  void literal(uint8_t b) {
    syms_.push_back(b);
    ++lit_freq_[b];
  }
  void match(const Match& m) {
    // Bit 31 marks a match, bits 15 to 22 hold length - 3 and bits 0 to 14 distance - 1. A literal
    // is the plain byte value.
    syms_.push_back(0x80000000u | (m.len - 3) << 15 | (m.dist - 1));
    ++lit_freq_[257 + codes().length_code[m.len - 3]];
    ++dist_freq_[codes().dist(m.dist - 1)];
  }

  // Writes the block of symbols gathered (the input bytes [from, to)) as the smallest kind.
  void flush(size_t from, size_t to, bool last) {
    // The end-of-block symbol, which write_symbols() puts once after the others.
    ++lit_freq_[256];
    uint8_t lit_len[286], dist_len[30];
    code_lengths(lit_freq_, 286, 15, lit_len);
    code_lengths(dist_freq_, 30, 15, dist_len);
    unsigned hlit = 286, hdist = 30;
    while (hlit > 257 && lit_len[hlit - 1] == 0) --hlit;
    while (hdist > 1 && dist_len[hdist - 1] == 0) --hdist;
    // The code lengths, run-length coded: (symbol, extra bits value) pairs.
    uint8_t all[286 + 30];
    // Literal and distance lengths form one sequence, so a run may cross from the first into the
    // second.
    std::memcpy(all, lit_len, hlit);
    std::memcpy(all + hlit, dist_len, hdist);
    const unsigned total = hlit + hdist;
    uint8_t rle_sym[286 + 30];
    uint8_t rle_extra[286 + 30];
    unsigned nrle = 0;
    uint32_t cl_freq[19] = {};
    for (unsigned i = 0; i < total;) {
      const uint8_t v = all[i];
      unsigned run = 1;
      while (i + run < total && all[i + run] == v) ++run;
      if (v == 0 && run >= 3) {
        // Symbol 17 stands for 3 to 10 zeros and 18 for 11 to 138. A run of 200 becomes 18 with
        // extra 127 (138 zeros), then 18 with extra 51 (62 zeros).
        const unsigned r = std::min(run, 138u);
        rle_sym[nrle] = r >= 11 ? 18 : 17;
        rle_extra[nrle++] = static_cast<uint8_t>(r >= 11 ? r - 11 : r - 3);
        i += r;
      } else if (v != 0 && run >= 4) {
        // Symbol 16 repeats the previous length 3 to 6 times, so the value itself goes first. Nine
        // 8s become 8, then 16 with extra 3 (six repeats), then two plain 8s.
        rle_sym[nrle] = v;
        rle_extra[nrle++] = 0;
        const unsigned r = std::min(run - 1, 6u);
        rle_sym[nrle] = 16;
        rle_extra[nrle++] = static_cast<uint8_t>(r - 3);
        i += 1 + r;
      } else {
        rle_sym[nrle] = v;
        rle_extra[nrle++] = 0;
        ++i;
      }
    }
    for (unsigned k = 0; k < nrle; ++k) ++cl_freq[rle_sym[k]];
    uint8_t cl_len[19];
    // The limit is 7 because these lengths are themselves written in three bits each.
    code_lengths(cl_freq, 19, 7, cl_len);
    unsigned hclen = 19;
    while (hclen > 4 && cl_len[kCodeLengthOrder[hclen - 1]] == 0) --hclen;

    // Sizes in bits of the three kinds.
    uint64_t body_dynamic = 0, body_fixed = 0;
    for (unsigned s = 0; s < 286; ++s) {
      const uint64_t extra = s >= 257 ? kLengthExtra[s - 257] : 0;
      body_dynamic += lit_freq_[s] * (lit_len[s] + extra);
      body_fixed += lit_freq_[s] * ((s < 144 ? 8u : s < 256 ? 9u : s < 280 ? 7u : 8u) + extra);
    }
    for (unsigned s = 0; s < 30; ++s) {
      body_dynamic += dist_freq_[s] * (uint64_t{dist_len[s]} + kDistExtra[s]);
      body_fixed += dist_freq_[s] * uint64_t{5u + kDistExtra[s]};
    }
    uint64_t header = 5 + 5 + 4 + 3 * hclen;
    for (unsigned k = 0; k < nrle; ++k) {
      const uint8_t s = rle_sym[k];
      header += cl_len[s] + (s == 16 ? 2 : s == 17 ? 3 : s == 18 ? 7 : 0);
    }
    const uint64_t dynamic = 3 + header + body_dynamic;
    const uint64_t fixed = 3 + body_fixed;
    const size_t raw = to - from;
    const uint64_t pieces = raw == 0 ? 1 : (raw + 65534) / 65535;
    // Each piece costs 3 header bits, up to 7 of padding and two 16-bit length fields. Padding is
    // counted at its most, so this is an upper bound: 100000 bytes take two pieces, 84 + 800000
    // bits.
    const uint64_t stored = pieces * (3 + 7 + 32) + uint64_t{raw} * 8;

    if (stored < dynamic && stored < fixed) {
      write_stored(from, to, last);
    } else if (fixed <= dynamic) {
      w_.put(last ? 1 : 0, 1);
      w_.put(1, 2);
      uint8_t fl[288], fd[30];
      // Symbols 286 and 287 are never sent, but they take part in numbering the codes; without
      // them the 9-bit codes would come out wrong.
      for (unsigned i = 0; i < 288; ++i) fl[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      std::memset(fd, 5, sizeof fd);
      write_symbols(fl, 288, fd);
    } else {
      w_.put(last ? 1 : 0, 1);
      w_.put(2, 2);
      w_.put(hlit - 257, 5);
      w_.put(hdist - 1, 5);
      w_.put(hclen - 4, 4);
      for (unsigned k = 0; k < hclen; ++k) w_.put(cl_len[kCodeLengthOrder[k]], 3);
      uint16_t cl_code[19] = {};
      canonical_codes(cl_len, 19, cl_code);
      for (unsigned k = 0; k < nrle; ++k) {
        const uint8_t s = rle_sym[k];
        w_.put(cl_code[s], cl_len[s]);
        if (s == 16) w_.put(rle_extra[k], 2);
        if (s == 17) w_.put(rle_extra[k], 3);
        if (s == 18) w_.put(rle_extra[k], 7);
      }
      uint8_t ll[288] = {};
      std::memcpy(ll, lit_len, 286);
      write_symbols(ll, 286, dist_len);
    }
    // Only the symbols and counts start afresh. The hash chains stay, so matches may reach back
    // into earlier blocks.
    syms_.clear();
    std::memset(lit_freq_, 0, sizeof lit_freq_);
    std::memset(dist_freq_, 0, sizeof dist_freq_);
  }

  void write_symbols(const uint8_t* lit_len, unsigned nlit, const uint8_t* dist_len) {
    uint16_t lc[288] = {}, dc[30] = {};
    canonical_codes(lit_len, nlit, lc);
    canonical_codes(dist_len, 30, dc);
    const Codes& c = codes();
    for (const uint32_t s : syms_) {
      if (!(s & 0x80000000u)) {
        w_.put(lc[s], lit_len[s]);
        continue;
      }
      const unsigned len3 = (s >> 15) & 0xffu;
      const unsigned d1 = s & 0x7fffu;
      const unsigned lcode = c.length_code[len3];
      w_.put(lc[257 + lcode], lit_len[257 + lcode]);
      // The extra bits hold the offset from the code's base. Length 20 has base 19, so 1 goes in
      // two bits; distance 300 has base 257, so 43 goes in seven.
      w_.put(len3 + 3 - kLengthBase[lcode], kLengthExtra[lcode]);
      const unsigned dcode = c.dist(d1);
      w_.put(dc[dcode], dist_len[dcode]);
      w_.put(d1 + 1 - kDistBase[dcode], kDistExtra[dcode]);
    }
    w_.put(lc[256], lit_len[256]);
  }

  void write_stored(size_t from, size_t to, bool last) {
    do {
      const size_t n = std::min<size_t>(65535, to - from);
      // A long block is split into several stored pieces, and only the one that reaches the end of
      // the last block may carry the final flag.
      const bool final_piece = last && from + n == to;
      w_.put(final_piece ? 1 : 0, 1);
      w_.put(0, 2);
      // The length fields of a stored piece start on a byte boundary, and the preceding block may
      // have ended mid-byte.
      w_.align();
      w_.put(static_cast<uint32_t>(n), 16);
      w_.put(static_cast<uint32_t>(n ^ 0xffffu), 16);
      for (size_t i = 0; i < n; ++i) w_.put(in_[from + i], 8);
      from += n;
    } while (from < to);
  }

  const uint8_t* in_;
  size_t size_;
  Effort e_;
  BitWriter w_;
  // The newest position for each hash; prev_ leads from a position to the one before it with the
  // same hash.
  std::unique_ptr<int64_t[]> head_;
  std::unique_ptr<int64_t[]> prev_;
  std::vector<uint32_t> syms_;
  uint32_t lit_freq_[286] = {};
  uint32_t dist_freq_[30] = {};
};

}  // namespace

// Appends a complete zlib stream to out, keeping what is already there. Efforts outside 1..9 are
// clamped.
void deflate_zlib(const uint8_t* in, size_t size, int effort, std::vector<uint8_t>& out) {
  out.push_back(0x78);
  // The second header byte makes the pair a multiple of 31, as zlib requires: 0x789c = 30876 = 31
  // * 996.
  out.push_back(0x9c);
  Deflater(in, size, effort, out).run();
  // The checksum covers the uncompressed input and goes most significant byte first, unlike the
  // bit stream. run() has already padded to a whole byte, so it can be appended directly.
  const uint32_t a = adler32(1, in, size);
  const uint8_t trailer[4] = {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
                              static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
  out.insert(out.end(), trailer, trailer + 4);
}

}  // namespace png
