// BookScan: a strict one-pass reader of the book frames that venues send by
// the thousand a second ({"b":[["63250.1","0.4"],...],...}), over the bytes as
// they came, with no copy, no padding and no DOM.
//
// It reads only a narrow kind of JSON: texts of printable ASCII without an
// escape, integers that fit 64 bits, objects and arrays, whitespace between
// tokens. Whatever it accepts is JSON that the general parser reads to the
// same values; on anything else (an escape, a byte above 0x7e, a float, a
// huge number, a syntax error) a call returns false and the frame goes to
// the general reader, which reads it by the general rules and words the
// error. The caller checks the frame's shape (which keys, each once) and
// calls at_end() last.
//
// The rows of a side take a road of their own (quoted_rows): their quotes
// are found 64 bytes at a time and the texts between them split a word at a
// time, a row's two short texts side by side in one register; any other
// text is read whole by read_price_key / read_quantity, which give the same
// bits for the usual ones.
#pragma once

#include "book/order_book.h"
#include "book/plain_decimal.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The word reads need SSE2 (every x86-64) and a little-endian word.
#if defined(__SSE2__)
#include <emmintrin.h>
#define VT_BOOK_SCAN_WORDS 1
static_assert(std::endian::native == std::endian::little);
#else
#define VT_BOOK_SCAN_WORDS 0
#endif
// A row's two short texts are summed side by side with SSSE3 and SSE4.1
// (x86-64-v2, which the files of the book readers are built for); without
// them each text is split on its own.
#if defined(__SSSE3__) && defined(__SSE4_1__)
#include <smmintrin.h>
#define VT_BOOK_SCAN_PAIRS 1
#else
#define VT_BOOK_SCAN_PAIRS 0
#endif

#if VT_BOOK_SCAN_PAIRS
namespace book_scan_detail {
// Shuffles that gather a short text's digits, the point left out, into the
// low eight bytes, right-aligned after zeros, by [digits in all][digits
// before the point].
struct DigitShuffles {
  alignas(16) std::uint8_t at[9][9][16];
};
constexpr DigitShuffles make_digit_shuffles() {
  DigitShuffles t{};
  for (unsigned d = 0; d <= 8; ++d) {
    for (unsigned w = 0; w <= 8; ++w) {
      for (unsigned k = 0; k < 16; ++k) t.at[d][w][k] = 0x80;
      for (unsigned k = 8 - d; k < 8; ++k) {
        const unsigned j = k - (8 - d);
        t.at[d][w][k] = static_cast<std::uint8_t>(j < w ? j : j + 1);
      }
    }
  }
  return t;
}
inline constexpr DigitShuffles kDigitShuffles = make_digit_shuffles();
}  // namespace book_scan_detail
#endif

class BookScan {
 public:
  explicit BookScan(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()), readable_(end_) {}

  // Whether the next token is `c` (after whitespace); it is passed when it is.
  bool take(char c) {
    skip_space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  // Nothing but whitespace is left.
  bool at_end() {
    skip_space();
    return p_ == end_;
  }

  // An object, its members handed one by one to `member` with their key:
  // `member` reads the value and names the member's bit, 0 to refuse it.
  // True when the object closed and no bit came twice; `seen` holds the
  // bits of the members read.
  template <class Member>
  bool members(unsigned& seen, Member&& member) {
    seen = 0;
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      std::string_view name;
      if (!key(name)) return false;
      const unsigned bit = member(name);
      if (bit == 0 || (seen & bit)) return false;
      seen |= bit;
    } while (take(','));
    return take('}');
  }

  // An object member's key and its colon.
  bool key(std::string_view& out) { return take('"') && rest_of_text(out) && take(':'); }
  // A text value.
  bool text(std::string_view& out) { return take('"') && rest_of_text(out); }

  // An unsigned JSON integer that fits 64 bits.
  bool unsigned_number(std::uint64_t& out) {
    skip_space();
    const char* const start = p_;
    std::uint64_t v = 0;
    while (p_ != end_ && is_digit(*p_) && p_ - start < 19) v = v * 10 + static_cast<unsigned>(*p_++ - '0');
    // A 20th digit while the number still fits.
    if (p_ != end_ && is_digit(*p_)) {
      const unsigned last = static_cast<unsigned>(*p_ - '0');
      if (v > (UINT64_MAX - last) / 10) return false;
      v = v * 10 + last;
      ++p_;
    }
    const std::size_t digits = static_cast<std::size_t>(p_ - start);
    if (digits == 0 || (digits > 1 && *start == '0')) return false;
    // JSON has no "12.5", "1e3" or a 21st digit among these integers.
    if (p_ != end_ && (is_digit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    out = v;
    return true;
  }
  // A signed JSON integer of at most 18 digits.
  bool signed_number(std::int64_t& out) {
    skip_space();
    const bool minus = p_ != end_ && *p_ == '-';
    p_ += minus;
    const char* const start = p_;
    std::uint64_t v = 0;
    // The sign stands right before the digits; at most 18 of them fit.
    if (p_ == end_ || !is_digit(*p_) || !unsigned_number(v) || p_ - start > 18) return false;
    out = minus ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    return true;
  }

  // One level row: an array of at least two texts and at most `max`. Its
  // first text as a price key, its second as a quantity: `price_ok` and
  // `qty_ok` say which read (as read_price_key / read_quantity would). The
  // texts are valid while `on_row` runs.
  struct Row {
    std::string_view price_text, qty_text;
    std::int64_t price = 0;
    double qty = 0;
    bool price_ok = false, qty_ok = false;
  };
  bool row(Row& r, std::size_t max) {
    if (!row_head(r)) return false;
    std::size_t n = 2;
    std::string_view extra;
    while (take(',')) {
      if (++n > max || !text(extra)) return false;
    }
    return take(']');
  }

  // A side: an array of level rows, each handed to `on_row` as read.
  template <class OnRow>
  bool rows(std::size_t max_texts, OnRow&& on_row) {
    if (!take('[')) return false;
    if (take(']')) return true;
    Row r;
    for (;;) {
#if VT_BOOK_SCAN_WORDS
      // The compact rows by their quotes, as far as that road goes; the
      // character road reads a row it stops before.
      Quoted quoted = quoted_rows(r, max_texts, on_row);
      if (quoted == Quoted::short_of_room) quoted = quoted_tail(r, max_texts, on_row);
      if (quoted == Quoted::side_end) return true;
      if (quoted == Quoted::stopped)
#endif
      {
        if (!row(r, max_texts)) return false;
        on_row(r);
      }
      if (!take(',')) return take(']');
    }
  }

 private:
  static bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // The characters up to the closing quote, which is passed; printable
  // ASCII only, no escape.
  bool rest_of_text(std::string_view& out) {
    const char* const start = p_;
    while (p_ != end_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
      ++p_;
    }
    return false;
  }

  // A row's opening and its two texts: ["price","qty".
  bool row_head(Row& r) {
    if (!take('[') || !text(r.price_text) || !take(',') || !text(r.qty_text)) return false;
    r.price_ok = read_price_key(r.price_text, r.price);
    r.qty_ok = read_quantity(r.qty_text, r.qty);
    return true;
  }

#if VT_BOOK_SCAN_WORDS
  // The quoted road. Rows come by the thousand as ["63250.1","0.4"], one
  // after another without a space. Every quote of 64 bytes is found at once
  // (with any byte no plain text holds: a backslash, a control byte, one
  // above 0x7e), and the rows are read from those positions: the place of a
  // text no longer waits on the reading of the one before it, so the texts
  // are read side by side. Each row's brackets and commas are checked where
  // the quotes put them; anything else stops the road before that row.
  enum class Quoted {
    side_end,  // the side's closing bracket passed
    row_done,  // rows read; p_ stands after the last one
    stopped,   // p_ stands before a row the character road reads
    short_of_room,  // likewise, the frame's end too near for a block
  };

  // The bytes of a block and what must follow it: a text's digits are read
  // 16 bytes from its start, which lies in the block.
  static constexpr std::ptrdiff_t kBlock = 64;
  static constexpr std::ptrdiff_t kBlockRoom = kBlock + 16;

  struct Quotes {
    const char* base;
    const char* readable;  // the end of the bytes that may be loaded
    std::uint64_t quotes = 0;  // the block's quotes not yet taken
    bool last_block = false;   // the block holds a byte no plain text holds
    bool short_of_room = false;

    Quotes(const char* at, const char* readable_end) : base(at), readable(readable_end) { load(); }

    // The block's quotes up to its first byte that no plain text holds (a
    // backslash, a control byte, one above 0x7e): a text holding such a
    // byte never closes, so the road stops before its row.
    void load() {
      std::uint64_t quote = 0, other = 0;
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 16 * k));
        // Bytes above 0x7f compare below 0x20 as signed bytes.
        const __m128i odd = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')),
                                         _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7f))));
        quote |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')))))
                 << (16 * k);
        other |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(odd))) << (16 * k);
      }
      last_block = other != 0;
      quotes = last_block ? quote & ((other & -other) - 1) : quote;
    }
    // The next quote, or nullptr past the bytes that may be read.
    const char* next() {
      while (quotes == 0) {
        if (last_block) return nullptr;
        base += kBlock;
        if (readable - base < kBlockRoom) {
          short_of_room = true;
          return nullptr;
        }
        load();
      }
      const char* q = base + std::countr_zero(quotes);
      quotes &= quotes - 1;
      return q;
    }
  };

  // The shape of a text between quotes whose characters are all plain:
  // "digits" or "digits.digits" of at most 8 digits either side, and how
  // many stand before the point and after it. False for any other, which
  // the caller reads whole.
  [[gnu::always_inline]] static bool plain_shape(const char* s, std::size_t n, unsigned& whole, unsigned& decimals) {
    if (n == 0 || n > 17) return false;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i outside = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8('0')), _mm_cmpgt_epi8(v, _mm_set1_epi8('9')));
    // Bits of the characters that are no digit; a 17th character is the
    // only one the load does not hold, and is no digit when it is there.
    const std::uint32_t others = (static_cast<std::uint32_t>(_mm_movemask_epi8(outside)) | 0x10000u) &
                                 ((std::uint32_t{1} << n) - 1);
    whole = others == 0 ? static_cast<unsigned>(n) : static_cast<unsigned>(std::countr_zero(others));
    decimals = others == 0 ? 0 : static_cast<unsigned>(n) - whole - 1;
    if (whole == 0 || whole > 8 || decimals > 8) return false;
    return others == 0 || (others == (std::uint32_t{1} << whole) && s[whole] == '.' && decimals != 0);
  }

  // A plain text split at once: its digits summed a word at a time.
  [[gnu::always_inline]] static bool split_word(const char* s, std::size_t n, PlainDecimal& d) {
    unsigned whole = 0, decimals = 0;
    if (!plain_shape(s, n, whole, decimals)) return false;
    std::uint64_t w;
    std::memcpy(&w, s, sizeof w);
    if (n <= 8) {
      // The usual text fits one word: the point is taken out of it, and
      // the digits are summed at once.
      if (decimals > 0) {
        const std::uint64_t before = w & ((std::uint64_t{1} << (8 * whole)) - 1);
        w = before | ((w >> (8 * (whole + 1))) << (8 * whole));
      }
      d.mantissa = digits_value(w, whole + decimals);
    } else {
      std::uint64_t after;
      std::memcpy(&after, s + whole + 1, sizeof after);
      d.mantissa = digits_value(w, whole) * kPlainPow10[decimals] + digits_value(after, decimals);
    }
    d.decimals = decimals;
    d.negative = false;
    return true;
  }

#if VT_BOOK_SCAN_PAIRS
  // A row whose texts are both short and plain: their digits summed side
  // by side in one register, then the price key and the quantity as
  // plain_price_key and plain_double give them. False for any other row,
  // which the caller reads text by text.
  [[gnu::always_inline]] static bool short_pair(Row& r) {
    const char* const s1 = r.price_text.data();
    const char* const s2 = r.qty_text.data();
    unsigned w1 = 0, dec1 = 0, w2 = 0, dec2 = 0;
    if (r.price_text.size() > 8 || r.qty_text.size() > 8 || !plain_shape(s1, r.price_text.size(), w1, dec1) ||
        !plain_shape(s2, r.qty_text.size(), w2, dec2)) {
      return false;
    }
    // Each text's digits into the low half of its register, then the price's
    // and the size's side by side.
    const __m128i zero = _mm_set1_epi8('0');
    auto digits = [&](const char* s, unsigned whole, unsigned decimals) {
      const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), zero);
      return _mm_shuffle_epi8(
          v, _mm_load_si128(reinterpret_cast<const __m128i*>(book_scan_detail::kDigitShuffles.at[whole + decimals][whole])));
    };
    __m128i t = _mm_unpacklo_epi64(digits(s1, w1, dec1), digits(s2, w2, dec2));
    t = _mm_maddubs_epi16(t, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
    t = _mm_madd_epi16(t, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
    t = _mm_packus_epi32(t, t);
    t = _mm_madd_epi16(t, _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
    const PlainDecimal price{.mantissa = static_cast<std::uint32_t>(_mm_cvtsi128_si32(t)), .decimals = dec1};
    const PlainDecimal qty{.mantissa = static_cast<std::uint32_t>(_mm_extract_epi32(t, 1)), .decimals = dec2};
    if (!plain_price_key(price, r.price) || !plain_double(qty, r.qty)) return false;
    r.price_ok = r.qty_ok = true;
    return true;
  }
#endif

  // The value of the first `n` (1 to 8) digits of the word `w`, read from
  // memory (the first character in the lowest byte). The bytes past the
  // digits are shifted out; what is left becomes leading zeros, and the
  // pairs, fours and eights are summed in place.
  static std::uint64_t digits_value(std::uint64_t w, unsigned n) {
    w = (w - 0x3030303030303030ull) << (8 * (8 - n));
    w = (w * 10 + (w >> 8)) & 0x00ff00ff00ff00ffull;
    w = (w * 100 + (w >> 16)) & 0x0000ffff0000ffffull;
    return (w * 10000 + (w >> 32)) & 0xffffffffull;
  }

  // p_ stands before a row. Reads the rows it takes, handing each to
  // `on_row`, and says where it left p_.
  template <class OnRow>
  Quoted quoted_rows(Row& r, std::size_t max_texts, OnRow& on_row) {
    if (readable_ - p_ < kBlockRoom) return Quoted::short_of_room;
    if (*p_ != '[' || p_[1] != '"') return Quoted::stopped;
    Quotes quotes(p_, readable_);
    const char* row = p_;
    for (;;) {
      // row[0] is '[' and row[1] the opening quote.
      const char* open = quotes.next();
      if (open != row + 1) break;
      const char* close = quotes.next();
      if (!close || close[1] != ',' || close[2] != '"' || quotes.next() != close + 2) break;
      const char* open2 = close + 2;
      const char* close2 = quotes.next();
      if (!close2) break;
      std::size_t n = 2;
      const char* last = close2;
      bool extra_ok = true;
      while (last[1] == ',') {
        const char* o = quotes.next();
        const char* c = o ? quotes.next() : nullptr;
        if (++n > max_texts || o != last + 2 || !c) {
          extra_ok = false;
          break;
        }
        last = c;
      }
      if (!extra_ok || last[1] != ']') break;
      const std::string_view price_text(open + 1, static_cast<std::size_t>(close - open - 1));
      const std::string_view qty_text(open2 + 1, static_cast<std::size_t>(close2 - open2 - 1));
#if VT_BOOK_SCAN_PAIRS
      // The usual row in a Row of its own, which never leaves the registers.
      if (Row fast{.price_text = price_text, .qty_text = qty_text}; short_pair(fast)) {
        on_row(fast);
      } else
#endif
      {
        r.price_text = price_text;
        r.qty_text = qty_text;
        PlainDecimal price, qty;
        r.price_ok = (split_word(r.price_text.data(), r.price_text.size(), price) && plain_price_key(price, r.price)) ||
                     read_price_key(r.price_text, r.price);
        r.qty_ok = (split_word(r.qty_text.data(), r.qty_text.size(), qty) && plain_double(qty, r.qty)) ||
                   read_quantity(r.qty_text, r.qty);
        on_row(r);
      }
      const char* after = last + 2;
      if (after[0] == ']') {
        p_ = after + 1;
        return Quoted::side_end;
      }
      if (after[0] != ',' || after[1] != '[' || after[2] != '"') {
        // Whitespace or something else: the character road goes on from
        // after this row.
        p_ = after;
        return Quoted::row_done;
      }
      row = after + 1;
    }
    p_ = row;
    return quotes.short_of_room ? Quoted::short_of_room : Quoted::stopped;
  }

  // The rows near the frame's end, where a block would read past it: the
  // rest of the frame is copied before bytes of 0x01, a control byte no text
  // holds and no bracket or comma, so the quoted road stops where the frame
  // ends, and reads the copy.
  static constexpr std::ptrdiff_t kTailMax = 256;
  template <class OnRow>
  Quoted quoted_tail(Row& r, std::size_t max_texts, OnRow& on_row) {
    const std::ptrdiff_t left = end_ - p_;
    if (left > kTailMax) return Quoted::stopped;
    alignas(16) char tail[kTailMax + kBlockRoom];
    std::memcpy(tail, p_, static_cast<std::size_t>(left));
    std::memset(tail + left, 0x01, kBlockRoom);
    BookScan copy(tail, tail + left, tail + left + kBlockRoom);
    const Quoted quoted = copy.quoted_rows(r, max_texts, on_row);
    p_ += copy.p_ - tail;
    return quoted == Quoted::short_of_room ? Quoted::stopped : quoted;
  }
#endif

  BookScan(const char* begin, const char* end, const char* readable) : p_(begin), end_(end), readable_(readable) {}

  const char* p_;
  const char* const end_;
  const char* const readable_;  // the end of the bytes a word read may load
};
