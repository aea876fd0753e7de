// gif/lzw_encoder.h: GIF's variable-length LZW compression (codes packed least significant
// bit first, growing from min code size + 1 up to 12 bits, a clear code when the table fills or,
// deferred, when the full table stops paying). Optionally lossy: a symbol may stand in for one
// its caller declared close enough when that makes a longer string. Owns the hashed string
// table, the bit packing and the code-stream buffer; knows nothing of images, sub-blocks or JS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace gif {

// When the string table is cleared. WhenFull: as soon as it is full, so that new strings can
// be learnt (what suits images whose content changes from top to bottom). Deferred: the full
// table is kept while it compresses at least as well as it did when the check before found it,
// measured over every kCheckSymbols symbols (what suits images whose strings recur throughout,
// such as noise or texture, where a cleared table starts again from single symbols).
// Measured: as WhenFull, and at the first clear the full table is kept aside so that
// clear_hurt() can tell whether keeping it would have paid.
enum class ClearRule : uint8_t { WhenFull, Deferred, Measured };

// For lossy compression: per symbol, the other symbols that may be written in its place, best
// first (at most kMaxNear each). The symbols of a list and their stand-ins are all below the
// stream's clear code. Built by the caller from its colours (gif/lossy.h).
struct NearSymbols {
  static constexpr int kMaxNear = 63;
  uint8_t count[256] = {};
  uint8_t list[256][kMaxNear] = {};
};

class LzwEncoder {
 public:
  static constexpr int kMaxCodeBits = 12;
  static constexpr uint32_t kMaxCodes = 1u << kMaxCodeBits;

  LzwEncoder();

  // Over this many symbols, a Deferred full table must keep its rate of compression.
  static constexpr size_t kCheckSymbols = 4096;

  // Starts a new code stream (the previous one is discarded) for symbols below
  // 1 << min_code_size; min_code_size is 2..8, as GIF allows. Writes the leading clear code.
  void begin(int min_code_size, ClearRule rule = ClearRule::WhenFull);
  // Compresses the next n symbols; a stream may be fed in any number of pieces (rows, say).
  // Callers guarantee every symbol is below 1 << min_code_size.
  void add(const uint8_t* symbols, size_t n);
  // The same, lossy: where the string so far extended by a symbol's stand-in (near) is in the
  // table and the symbol's own extension is not, the decoder is given the stand-in instead.
  // A stand-in is taken only in a symbol's own place, so no decoded symbol is ever other than
  // its own or one of its stand-ins.
  void add_lossy(const uint8_t* symbols, size_t n, const NearSymbols& near);
  // The whole of a stream's symbols (between begin() and finish(), in one call) with a
  // second symbol allowed per position: alt[i] may be written in symbols[i]'s place
  // (alt[i] == symbols[i] where there is no choice). Each string is the longest the table
  // holds over the allowed symbols; chosen[i] is set to the one written. With near (may be
  // null), a symbol's stand-ins are allowed as well. Callers guarantee every symbol and
  // alternative is below 1 << min_code_size. The clear is always WhenFull.
  void add_choice(const uint8_t* symbols, const uint8_t* alt, uint8_t* chosen, size_t n,
                  const NearSymbols* near);
  // Ends the stream: the pending string's code, the end code, and the last partial byte.
  void finish();

  // The code-stream bytes of the current stream; complete after finish().
  const uint8_t* data() const { return buf_.get(); }
  size_t size() const { return len_; }
  // Whether the table filled during the current stream: only then can the clear rule matter.
  bool filled() const { return filled_; }
  // After a Measured stream of these symbols (fed in this order): whether its first clear cost
  // compression, the kept full table matching the symbols from that clear until the fresh
  // table filled in fewer bits than the fresh table took. (Over a shorter window the kept table
  // nearly always wins, its strings being longer than a fresh table's first ones; over a whole
  // table's life, only where the image's strings recur throughout, as in noise or texture.)
  // Only then may a deferred clear do better.
  bool clear_hurt(const uint8_t* symbols) const;

 private:
  // Open addressing over packed entries (key << 12 | code), key = prefix << 8 | symbol
  // (20 bits). 0 marks an empty slot: no added code is 0, since added codes start above the
  // end code. 8192 slots keep the load under one half with at most 4096 codes.
  static constexpr int kHashBits = 13;
  static constexpr uint32_t kHashSize = 1u << kHashBits;

  void allocate_tables();
  void reset_table();
  void reset_nodes();
  void reserve(size_t extra);
  void emit(uint32_t code);
  template <bool kLossy>
  void add_symbols(const uint8_t* symbols, size_t n, const NearSymbols* near);

  std::unique_ptr<uint32_t[]> table_;
  // Per code, its most recently used extension: (symbol + 1) << 12 | child code, plus a flag
  // when the child is a run of one symbol; 0 for none.
  std::unique_ptr<uint32_t[]> recent_;
  // Per code, k << 8 | c when its string is the symbol c repeated k times, else 0; and per
  // symbol c, the codes of c^1 .. c^run_max_[c], at c * kMaxCodes + k.
  std::unique_ptr<uint32_t[]> run_info_;
  std::unique_ptr<uint16_t[]> run_codes_;
  uint16_t run_max_[256];
  // Lossy streams only: per code, bit (s & 63) set when the table may hold its extension by
  // s, so that most stand-ins are ruled out without a look in the table.
  std::unique_ptr<uint64_t[]> children_;
  // add_choice: per string length, the strings of that length matched so far (code, the
  // index of its prefix one length down, its last and first symbols), at most kMaxPaths each.
  static constexpr int kMaxPaths = 2;
  struct Path {
    uint16_t code;
    uint8_t from;
    uint8_t symbol;
    uint8_t first;  // the string's first symbol
  };
  std::unique_ptr<Path[]> paths_;
  std::unique_ptr<uint8_t[]> buf_;  // grows, never shrinks; reused from stream to stream
  size_t cap_ = 0;
  size_t len_ = 0;

  uint64_t acc_ = 0;  // bits not yet stored, least significant first
  int acc_bits_ = 0;  // 0..31 between calls
  int min_bits_ = 2;
  int width_ = 3;        // current code width, min_bits_ + 1 .. 12
  uint32_t clear_ = 4;   // 1 << min_bits_; the end code is clear_ + 1
  uint32_t next_ = 6;    // next code to assign; kMaxCodes = table full
  int32_t prefix_ = -1;  // code of the pending string, -1 at the start of a stream

  ClearRule rule_ = ClearRule::WhenFull;
  bool filled_ = false;
  // Measured: the table as it was at the first clear; the code whose assignment ends the
  // window after that clear (0: none; the fresh table's last); the window's symbols, and the
  // bits written in it.
  std::unique_ptr<uint32_t[]> kept_table_;
  bool kept_ = false;
  uint32_t watch_code_ = 0;
  size_t window_start_ = 0;
  size_t window_end_ = 0;
  size_t window_bits_ = 0;
  // Deferred: symbols read and bits written in this stream at the last check, the symbol count
  // of the next check, and the best rate (symbols per 1024 bits) seen since the table filled.
  size_t read_ = 0;
  size_t mark_read_ = 0;
  size_t mark_bits_ = 0;
  size_t check_at_ = 0;
  uint64_t best_rate_ = 0;
};

}  // namespace gif
