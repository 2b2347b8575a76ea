#include "trade/sign/request_text.h"

#include "shell/codec.h"
#include "shell/time.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <bit>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::string& signing_scratch() {
  thread_local std::string text;
  text.clear();
  return text;
}

std::string& key_scratch() {
  thread_local std::string text;
  text.clear();
  return text;
}

std::string& body_scratch() {
  thread_local std::string text;
  text.clear();
  return text;
}

char* signing_room(std::size_t n) {
  thread_local std::string text;
  if (text.size() < n) text.resize(std::max(n, 2 * text.size()));
  return text.data();
}

std::vector<std::string_view>& item_scratch() {
  thread_local std::vector<std::string_view> items;
  return items;
}

std::vector<std::pair<std::string_view, std::string_view>>& pair_scratch() {
  thread_local std::vector<std::pair<std::string_view, std::string_view>> pairs;
  return pairs;
}

void wipe_scratch(std::string& text) {
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

namespace {

// "00" to "99", side by side.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

}  // namespace

namespace {

// The 2k digits of v < 100^k, zero-padded, ending at `end`.
template <int K>
char* put_pairs(char* end, std::uint32_t v) {
  for (int i = 0; i < K; ++i) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (v % 100)], 2);
    v /= 100;
  }
  return end;
}

}  // namespace

namespace {

// The eight decimal digits of v < 10^8, zero-padded, as the bytes of a word
// in text order (the first digit in the lowest byte): four halvings in the
// word's lanes instead of a division a digit pair.
inline std::uint64_t eight_digits(std::uint32_t v) {
  const std::uint64_t x = (std::uint64_t{v / 10000}) | (std::uint64_t{v % 10000} << 32);
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
  const std::uint64_t pairs = hundreds | ((x - 100 * hundreds) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
  return (tens | ((pairs - 10 * tens) << 8)) + 0x3030303030303030ull;
}

// How many digits v < 10^8 has (one for zero).
inline unsigned digit_count8(std::uint32_t v) {
  return 1u + (v >= 10) + (v >= 100) + (v >= 1000) + (v >= 10000) + (v >= 100000) + (v >= 1000000) +
         (v >= 10000000);
}

}  // namespace

Decimal::Decimal(std::int64_t v) {
  // A timestamp's 13 digits are two words of digits made in registers and
  // stored whole, the first word the text's first eight bytes and the second
  // its last eight: a reader that copies the text in two words (copy_piece)
  // takes each from one store, not from a dozen narrow ones still in flight.
  if (std::endian::native == std::endian::little && v >= 0 && v < 10000000000000000) {
    const auto u = static_cast<std::uint64_t>(v);
    char* const end = buf_ + sizeof buf_;
    if (u < 100000000) {
      const std::uint64_t w = eight_digits(static_cast<std::uint32_t>(u));
      std::memcpy(end - 8, &w, 8);
      from_ = sizeof buf_ - digit_count8(static_cast<std::uint32_t>(u));
      return;
    }
    // The digits above the low eight change once a day for a timestamp:
    // the thread keeps the last ones, as a word of k digits at its low end.
    thread_local std::uint32_t last_high = 0;
    thread_local std::uint64_t last_word = 0x30;  // "0"
    thread_local unsigned last_k = 1;
    const auto high = static_cast<std::uint32_t>(u / 100000000);
    const std::uint64_t low = eight_digits(static_cast<std::uint32_t>(u % 100000000));
    if (high != last_high) {
      last_k = digit_count8(high);
      const std::uint64_t word = eight_digits(high);
      last_word = last_k < 8 ? word >> (8 * (8 - last_k)) : word;
      last_high = high;
    }
    const unsigned k = last_k;
    const std::uint64_t first = k < 8 ? last_word | (low << (8 * k)) : last_word;
    from_ = sizeof buf_ - 8 - k;
    std::memcpy(buf_ + from_, &first, 8);
    std::memcpy(end - 8, &low, 8);
    return;
  }
  // Written from the end two digits at a time, the low eight digits apart
  // from the rest so the two runs of divisions overlap.
  const bool negative = v < 0;
  std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  char* at = buf_ + sizeof buf_;
  while (u >= 100000000) {
    at = put_pairs<4>(at, static_cast<std::uint32_t>(u % 100000000));
    u /= 100000000;
  }
  auto w = static_cast<std::uint32_t>(u);
  while (w >= 100) {
    at -= 2;
    std::memcpy(at, &kDigitPairs[2 * (w % 100)], 2);
    w /= 100;
  }
  if (w >= 10) {
    at -= 2;
    std::memcpy(at, &kDigitPairs[2 * w], 2);
  } else {
    *--at = static_cast<char>('0' + w);
  }
  if (negative) *--at = '-';
  from_ = static_cast<std::size_t>(at - buf_);
}

void append_decimal(std::string& out, std::int64_t v) { out.append(Decimal(v).view()); }

void put_decimal(TextSink& out, std::int64_t v) {
  char* at = out.room(24);
  out.written(static_cast<std::size_t>(std::to_chars(at, at + 24, v).ptr - at));
}

void put_unsigned(TextSink& out, std::uint64_t v) {
  char* at = out.room(24);
  out.written(static_cast<std::size_t>(std::to_chars(at, at + 24, v).ptr - at));
}

void TextSink::grow(std::size_t n) {
  constexpr std::size_t kStep = 256;
  out_.resize(std::max(at_ + n + kStep, 2 * out_.size()));
}

namespace {

// The two lower-case hex digits of every byte, side by side.
constexpr std::array<char, 512> kHexPairs = [] {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (int b = 0; b < 256; ++b) {
    pairs[2 * b] = kDigits[b >> 4];
    pairs[2 * b + 1] = kDigits[b & 15];
  }
  return pairs;
}();

void hex_into(char* at, const unsigned char* bytes, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step: each nibble becomes '0' + n, plus 39 more for a
  // letter ('a' - '0' - 10), and the two digits of a byte are interleaved.
  const __m128i low = _mm_set1_epi8(0x0f), zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9),
                letters = _mm_set1_epi8(39);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low);
    __m128i lo = _mm_and_si128(v, low);
    hi = _mm_add_epi8(_mm_add_epi8(hi, zero), _mm_and_si128(_mm_cmpgt_epi8(hi, nine), letters));
    lo = _mm_add_epi8(_mm_add_epi8(lo, zero), _mm_and_si128(_mm_cmpgt_epi8(lo, nine), letters));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 2 * i), _mm_unpacklo_epi8(hi, lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 2 * i + 16), _mm_unpackhi_epi8(hi, lo));
  }
#endif
  // Eight bytes a step, read once and written as one 16-byte piece: the
  // output may alias the input as far as the compiler knows, so a byte at a
  // time reloads after every store.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes + i, sizeof w);
    char out[16];
    for (int k = 0; k < 8; ++k) std::memcpy(out + 2 * k, &kHexPairs[2 * ((w >> (8 * k)) & 0xff)], 2);
    std::memcpy(at + 2 * i, out, sizeof out);
  }
  for (; i < n; ++i) std::memcpy(at + 2 * i, &kHexPairs[2 * bytes[i]], 2);
}

}  // namespace

char* write_hex(char* at, const unsigned char* bytes, std::size_t n) {
  hex_into(at, bytes, n);
  return at + 2 * n;
}

void append_hex(std::string& out, const unsigned char* bytes, std::size_t n) {
  // Written where it lands: a copy through the stack would read wide what
  // was just stored narrow, and wait for it.
  const std::size_t from = out.size();
  out.resize(from + 2 * n);
  hex_into(out.data() + from, bytes, n);
}

void put_hex(TextSink& out, const unsigned char* bytes, std::size_t n) {
  hex_into(out.room(2 * n), bytes, n);
  out.written(2 * n);
}

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The two characters of every twelve bits in the standard alphabet.
constexpr std::array<char, 8192> kBase64Pairs = [] {
  std::array<char, 8192> pairs{};
  for (int v = 0; v < 4096; ++v) {
    pairs[2 * v] = kBase64[v >> 6];
    pairs[2 * v + 1] = kBase64[v & 63];
  }
  return pairs;
}();

// The base64 of `bytes` in the alphabet, written from `at`, with or without
// "=" padding; returns the characters written.
std::size_t base64_into(char* at, std::string_view bytes, const char* alphabet, bool pad) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  char* const start = at;
  std::size_t i = 0;
  if (alphabet == kBase64) {
    // Twelve bits a lookup: a MAC's 32 bytes are eleven steps of two.
    for (; i + 3 <= n; i += 3) {
      const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
      std::memcpy(at, &kBase64Pairs[2 * (v >> 12)], 2);
      std::memcpy(at + 2, &kBase64Pairs[2 * (v & 0xfff)], 2);
      at += 4;
    }
  }
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    *at++ = alphabet[v >> 18];
    *at++ = alphabet[(v >> 12) & 63];
    *at++ = alphabet[(v >> 6) & 63];
    *at++ = alphabet[v & 63];
  }
  if (n - i == 1) {
    const std::uint32_t v = std::uint32_t{p[i]} << 16;
    *at++ = alphabet[v >> 18];
    *at++ = alphabet[(v >> 12) & 63];
    if (pad) *at++ = '=', *at++ = '=';
  } else if (n - i == 2) {
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8);
    *at++ = alphabet[v >> 18];
    *at++ = alphabet[(v >> 12) & 63];
    *at++ = alphabet[(v >> 6) & 63];
    if (pad) *at++ = '=';
  }
  return static_cast<std::size_t>(at - start);
}

constexpr std::size_t padded_base64_size(std::size_t n) { return (n + 2) / 3 * 4; }

}  // namespace

void append_base64url(std::string& out, std::string_view bytes) {
  const std::size_t from = out.size();
  out.resize(from + padded_base64_size(bytes.size()));
  out.resize(from + base64_into(out.data() + from, bytes, kBase64Url, false));
}

char* write_base64(char* at, std::string_view bytes) { return at + base64_into(at, bytes, kBase64, true); }

void append_base64(std::string& out, std::string_view bytes) {
  const std::size_t from = out.size();
  out.resize(from + padded_base64_size(bytes.size()));
  base64_into(out.data() + from, bytes, kBase64, true);
}

std::string base64_text(std::string_view bytes) {
  std::string out(padded_base64_size(bytes.size()), '\0');
  base64_into(out.data(), bytes, kBase64, true);
  return out;
}

bool base64_decode_to(std::string& out, std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return false;
  out.reserve(out.size() + text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else return false;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return true;
}

RequestWriter::RequestWriter(HttpRequest& r, std::string_view method, std::string_view base, std::string_view path,
                             std::string_view query)
    : r_(r) {
  start(method, base, path, query.empty() ? 0 : 1 + query.size());
  if (!query.empty()) {
    char* at = url_tail();
    *at = '?';
    copy_piece(at + 1, query);
  }
}

RequestWriter::RequestWriter(HttpRequest& r, std::string_view method, std::string_view base, std::string_view path,
                             UrlTail tail)
    : r_(r) {
  start(method, base, path, tail.size);
}

void RequestWriter::start(std::string_view method, std::string_view base, std::string_view path, std::size_t tail) {
  // A kept request is written over with mostly the texts it already holds
  // (the method, the base and path, the header names, the key): a text that
  // is already there costs a compare, not a copy. The URL's tail is written
  // over the last request's: one of the same length is not filled first.
  HttpRequest& r = r_;
  assign_if_changed(r.method, method);
  head_ = base.size() + path.size();
  if (r.url.size() < head_ || !same_bytes(r.url.data(), base.data(), base.size()) ||
      !same_bytes(r.url.data() + base.size(), path.data(), path.size())) {
    r.url.assign(base).append(path);
  }
  r.url.resize(head_ + tail);
  // The body is kept until the rule sets its own (finish empties one it
  // does not): a body as long as the last request's is not filled again.
  r.timeout.reset();
  r.max_body_bytes.reset();
  r.stall_timeout.reset();
  if (r.on_progress) r.on_progress = nullptr;
}

std::string& RequestWriter::header_value(std::string_view name) {
  if (n_ == r_.headers.size()) r_.headers.emplace_back();
  auto& [n, v] = r_.headers[n_++];
  assign_if_changed(n, name);
  v.clear();
  return v;
}

char* RequestWriter::header_room(std::string_view name, std::size_t n) {
  if (n_ == r_.headers.size()) r_.headers.emplace_back();
  auto& [k, v] = r_.headers[n_++];
  assign_if_changed(k, name);
  v.resize(n);
  return v.data();
}

void RequestWriter::header(std::string_view name, std::string_view value) {
  if (n_ == r_.headers.size()) r_.headers.emplace_back();
  auto& [n, v] = r_.headers[n_++];
  assign_if_changed(n, name);
  assign_if_changed(v, value);
}

void RequestWriter::json_tail(std::string_view body) {
  if (body.empty()) return;
  header("Content-Type", "application/json");
  this->body(body);
}

std::size_t iso8601_ms_cached(std::int64_t ms, char (&out)[32]) {
  constexpr std::int64_t kDayMs = 86400000;
  thread_local std::int64_t cached_day = -1;
  thread_local char date[11];
  if (ms < 0) return iso8601_ms_to(ms, out);
  const std::int64_t day = ms / kDayMs;
  if (day != cached_day) {
    const std::size_t n = iso8601_ms_to(ms, out);
    if (n != 24) return n;  // a year past 9999 is written the long way
    std::memcpy(date, out, sizeof date);
    cached_day = day;
    return n;
  }
  std::memcpy(out, date, sizeof date);
  const auto rem = static_cast<std::uint32_t>(ms - day * kDayMs);
  const std::uint32_t millis = rem % 1000, secs = rem / 1000;
  const auto two = [&out](std::size_t at, std::uint32_t v) {
    out[at] = static_cast<char>('0' + v / 10);
    out[at + 1] = static_cast<char>('0' + v % 10);
  };
  two(11, secs / 3600);
  out[13] = ':';
  two(14, secs / 60 % 60);
  out[16] = ':';
  two(17, secs % 60);
  out[19] = '.';
  out[20] = static_cast<char>('0' + millis / 100);
  two(21, millis % 100);
  out[23] = 'Z';
  return 24;
}

HttpRequest start_request(std::string_view method, std::string_view base, std::string_view path,
                          std::string_view query, std::size_t headers, std::size_t more_url) {
  HttpRequest r;
  r.method.assign(method);
  r.url.reserve(base.size() + path.size() + 1 + query.size() + more_url);
  r.url.append(base).append(path);
  if (!query.empty()) r.url.append(1, '?').append(query);
  r.headers.reserve(headers);
  return r;
}

std::string_view first_key_field(std::string_view text, std::size_t n) {
  std::size_t end = text.size();
  for (std::size_t i = 1; i < n; ++i) {
    if (end == 0) return {};
    const std::size_t bar = text.rfind('|', end - 1);
    if (bar == std::string_view::npos) return {};
    end = bar;
  }
  return text.substr(0, end);
}
