// The texts the signing rules build between the click and the signature:
// the request they return, the buffers they sign from, decimal numbers.
//
// A warm rule allocates only the request's own texts (URL, header values,
// body): the signed text, the item lists, derived keys and rewritten bodies
// live in buffers of the calling thread that keep their capacity, a parsed
// body in a JsonArena on the rule's stack. A rule runs to its end
// without waiting, so one buffer serves every rule of a thread; a rule never
// hands a buffer to another rule that uses it too.
#pragma once

#include "net/http_client.h"
#include "trade/sign/sign.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The calling thread's buffer for the text a rule signs, emptied.
std::string& signing_scratch();
// A second buffer of the thread, emptied: a derived key (the base64 text of
// a secret), a digest's text.
std::string& key_scratch();
// A third buffer of the thread, emptied: a body or claims text a rule writes
// whole before the request takes its copy.
std::string& body_scratch();
// The thread's item and pair lists (query_items and its kin clear them).
std::vector<std::string_view>& item_scratch();
std::vector<std::pair<std::string_view, std::string_view>>& pair_scratch();

// Empties the buffer and overwrites what it held: the text held the
// api-secret (CoinW spot signs it inside its digest).
void wipe_scratch(std::string& text);

// Writes a text of many small pieces (a JSON body, a flattened value) into a
// string through a pointer: the string is sized ahead in steps and cut to
// what was written when the sink ends, so a piece costs a copy rather than a
// call into the string. `out` is not read or changed while the sink lives,
// and no piece put into it views `out`.
// Meant for the thread's buffers, which keep their capacity.
class TextSink {
 public:
  explicit TextSink(std::string& out) : out_(out), at_(out.size()) { grow(0); }
  // Written over what `out` holds, from its start: a text about as long as
  // the last one there is not filled before it is written.
  struct Over {};
  TextSink(std::string& out, Over) : out_(out), at_(0) {}
  ~TextSink() { out_.resize(at_); }
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  void put(char c) {
    if (at_ == out_.size()) grow(1);
    out_[at_++] = c;
  }
  void put(std::string_view s);
  // Room for n bytes; written() then says how many of them were used.
  char* room(std::size_t n) {
    if (out_.size() - at_ < n) grow(n);
    return out_.data() + at_;
  }
  void written(std::size_t n) { at_ += n; }
  // Cuts the string to what was written before the sink ends (nothing is
  // put after).
  void finish() { out_.resize(at_); }

 private:
  void grow(std::size_t n);
  std::string& out_;
  std::size_t at_;
};

// The decimal text of an integer, kept on the stack.
class Decimal {
 public:
  explicit Decimal(std::int64_t v);
  std::string_view view() const { return {buf_ + from_, sizeof buf_ - from_}; }
  operator std::string_view() const { return view(); }

 private:
  char buf_[24];  // the digits end at the end of the buffer
  std::size_t from_;
};

void append_decimal(std::string& out, std::int64_t v);

// Decimal and lower-case hex texts written into a sink.
void put_decimal(TextSink& out, std::int64_t v);
void put_unsigned(TextSink& out, std::uint64_t v);
void put_hex(TextSink& out, const unsigned char* bytes, std::size_t n);

// Lower-case hex of the bytes, appended: made on the stack a digest at a
// time and appended whole (a digest's text is made on every request).
void append_hex(std::string& out, const unsigned char* bytes, std::size_t n);
template <std::size_t N>
void append_hex(std::string& out, const std::array<unsigned char, N>& digest) {
  append_hex(out, digest.data(), N);
}
// The same as a text of its own, allocated once (a header value).
template <std::size_t N>
std::string hex_text(const std::array<unsigned char, N>& digest) {
  std::string out;
  append_hex(out, digest.data(), N);
  return out;
}

// to_base64url of the bytes (URL-safe alphabet, no "=" padding), appended;
// no allocation when `out` has room for the padded text.
void append_base64url(std::string& out, std::string_view bytes);
// base64_encode of the bytes (the standard alphabet, "=" padding),
// appended: written through a pointer, no allocation when `out` has room.
void append_base64(std::string& out, std::string_view bytes);
// Lower-case hex of the bytes written at `at`; returns the end.
char* write_hex(char* at, const unsigned char* bytes, std::size_t n);

// base64_encode of the bytes written at `at` (room for 4 per 3 bytes,
// rounded up); returns the end.
char* write_base64(char* at, std::string_view bytes);
constexpr std::size_t base64_size(std::size_t n) { return (n + 2) / 3 * 4; }
// base64_encode of the bytes as a text of its own, allocated once (a header
// value).
std::string base64_text(std::string_view bytes);

// base64_decode of `text`, appended to `out` (which keeps its capacity):
// the same alphabet, padding and refusals. False when base64_decode gives
// none; `out` then holds part of the bytes and the caller wipes it.
bool base64_decode_to(std::string& out, std::string_view text);

// A request of `method` to base + path, with "?" + query when the query is
// not empty, room for `headers` headers and for `more_url` more bytes of URL.
HttpRequest start_request(std::string_view method, std::string_view base, std::string_view path,
                          std::string_view query, std::size_t headers, std::size_t more_url = 0);

// The HMAC (SHA-256, -384 or -512 by N) of `text` keyed by the api-secret:
// the session's key state when the input carries one of that hash, else
// keyed for this call. None when the key is refused.
template <std::size_t N>
std::optional<std::array<unsigned char, N>> secret_mac(const SignInput& in, std::string_view text) {
  if (in.mac && in.mac->ready() && in.mac->size() == N) return in.mac->mac<N>(text);
  const KeyedMac once(N == 32 ? MacHash::sha256 : N == 48 ? MacHash::sha384 : MacHash::sha512, in.api_secret);
  return once.mac<N>(text);
}

inline void assign_text(std::string& text, std::string_view value);

// Writes a request over one the caller keeps: method, URL, headers and body
// are assigned in place, each header over the one that held its slot, so a
// request rewritten with texts no longer than before allocates nothing. The
// headers past the last one written are dropped when the writer ends, and
// the body when the rule set none (body, body_text, body_over, json_tail).
class RequestWriter {
 public:
  // method, base + path, "?" + query when the query is not empty; the
  // per-request options reset.
  RequestWriter(HttpRequest& r, std::string_view method, std::string_view base, std::string_view path,
                std::string_view query);
  // The same with `tail` bytes after base + path for the caller to write
  // (url_tail): a tail of the last request's length is not filled first.
  struct UrlTail {
    explicit UrlTail(std::size_t n) : size(n) {}
    std::size_t size;
  };
  RequestWriter(HttpRequest& r, std::string_view method, std::string_view base, std::string_view path, UrlTail tail);
  char* url_tail() { return r_.url.data() + head_; }
  ~RequestWriter() { finish(); }
  RequestWriter(const RequestWriter&) = delete;
  RequestWriter& operator=(const RequestWriter&) = delete;

  HttpRequest& request() { return r_; }
  void header(std::string_view name, std::string_view value);
  // The next header with `name`, its value emptied for the caller to append.
  std::string& header_value(std::string_view name);
  // The next header with `name`, its value made n bytes long for the caller
  // to write (a signature's text): a value of that size already is not
  // filled again.
  char* header_room(std::string_view name, std::size_t n);
  // The next header with `name` and the base64 (standard alphabet, "=")
  // or lower-case hex text of `bytes`, written in place.
  void base64_header(std::string_view name, std::string_view bytes) {
    write_base64(header_room(name, base64_size(bytes.size())), bytes);
  }
  template <std::size_t N>
  void hex_header(std::string_view name, const std::array<unsigned char, N>& bytes) {
    write_hex(header_room(name, 2 * N), bytes.data(), N);
  }

  // "Content-Type: application/json" and the body, only when the body is
  // not empty (add_json_tail's tail).
  void json_tail(std::string_view body);
  // The body, written over the last request's: one of the same length is
  // not filled first. A request whose rule sets no body has none.
  void body(std::string_view text) {
    body_set_ = true;
    assign_text(r_.body, text);
  }
  // The body emptied, for the caller to append to.
  std::string& body_text() {
    body_set_ = true;
    r_.body.clear();
    return r_.body;
  }
  // The body as the last request left it, for a TextSink to write over
  // (TextSink::Over), which cuts it to what it wrote.
  std::string& body_over() {
    body_set_ = true;
    return r_.body;
  }
  void finish() {
    r_.headers.resize(n_);
    if (!body_set_) r_.body.clear();
  }

 private:
  HttpRequest& r_;
  std::size_t n_ = 0;
  std::size_t head_ = 0;  // base + path
  bool body_set_ = false;

  // method and base + path, then the URL cut or grown to `tail` bytes more;
  // the per-request options reset.
  void start(std::string_view method, std::string_view base, std::string_view path, std::size_t tail);
};

// A rule that writes over a kept request, run on a fresh one: the request
// of sign_request.
template <class Rule>
Result<HttpRequest> fresh_request(const SignInput& in, Rule rule, std::size_t headers) {
  HttpRequest r;
  r.headers.reserve(headers);
  if (Result<> made = rule(in, r); !made) return Error{made.error()};
  return r;
}

// iso8601_ms_to's text of `ms`, its date part ("2023-11-14T") kept by the
// thread for the day it last wrote: a request's stamp costs its time of day.
std::size_t iso8601_ms_cached(std::int64_t ms, char (&out)[32]);


// The first `n` (0 to 8) bytes at `p` in the low bytes of a word (the
// first lowest), the others 0, made in a register from overlapping loads
// that read those bytes and no other: a word read back from a few narrow
// stores would wait for them to land.
inline std::uint64_t load_low_bytes(const char* p, std::size_t n) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  if (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, b, 8);
    return w;
  }
  if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, b, 4);
    std::memcpy(&tail, b + n - 4, 4);
    // The bytes both loads hold are the same bytes: or-ing them is exact.
    return std::uint64_t{head} | (std::uint64_t{tail} << (8 * (n - 4)));
  }
  if (n == 0) return 0;
  return std::uint64_t{b[0]} | (std::uint64_t{b[n / 2]} << (8 * (n / 2))) | (std::uint64_t{b[n - 1]} << (8 * (n - 1)));
}

// Copies one piece to `at` (which it does not overlap); returns the end. A
// request's pieces are mostly a few bytes: those are moved in two words
// inline, not by a call.
inline char* copy_piece(char* at, std::string_view piece) {
  const char* from = piece.data();
  const std::size_t n = piece.size();
  if (n > 16) {
    std::memcpy(at, from, n);
  } else if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(at, &head, 8);
    std::memcpy(at + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(at, &head, 4);
    std::memcpy(at + n - 4, &tail, 4);
  } else if (n > 0) {
    at[0] = from[0];
    at[n / 2] = from[n / 2];
    at[n - 1] = from[n - 1];
  }
  return at + n;
}

// Copies the pieces to `at` in order; returns the end.
inline char* write_pieces(char* at, std::initializer_list<std::string_view> pieces) {
  for (std::string_view p : pieces) at = copy_piece(at, p);
  return at;
}

// text.assign(value) within the capacity it has: a length and a copy, not
// the library's general replace. A value inside text's own buffer, or one
// longer than its room, goes through assign.
inline void assign_text(std::string& text, std::string_view value) {
  const auto from = reinterpret_cast<std::uintptr_t>(text.data());
  const auto at = reinterpret_cast<std::uintptr_t>(value.data());
  if (value.size() > text.capacity() || (at >= from && at < from + text.capacity() + 1)) {
    text.assign(value);
    return;
  }
  text.resize(value.size());
  copy_piece(text.data(), value);
}

// True when the n bytes at a and b are the same. A request's names and
// values are mostly a few bytes: those are compared in two words inline,
// not by a call.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) {
    std::uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 8);
    std::memcpy(&a1, a + n - 8, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&b1, b + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  if (n >= 4) {
    std::uint32_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 4);
    std::memcpy(&a1, a + n - 4, 4);
    std::memcpy(&b0, b, 4);
    std::memcpy(&b1, b + n - 4, 4);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

inline bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
}

// Makes `text` equal to `value`, copying only when they differ.
inline void assign_if_changed(std::string& text, std::string_view value) {
  if (!same_text(text, value)) assign_text(text, value);
}

// The pieces appended in order with one resize of `out`: a request's text
// of a dozen short pieces costs one size check rather than one per piece.
inline void append_pieces(std::string& out, std::initializer_list<std::string_view> pieces) {
  std::size_t n = 0;
  for (std::string_view p : pieces) n += p.size();
  const std::size_t from = out.size();
  out.resize(from + n);
  char* at = out.data() + from;
  for (std::string_view p : pieces) at = copy_piece(at, p);
}

// Room for n bytes in a buffer of the calling thread that keeps its size:
// a rule writes the text it signs there without the string's growth and
// fill on every call. Not the buffer of signing_scratch.
char* signing_room(std::size_t n);

// The pieces written in order into signing_room; a view of them, valid
// until the thread's next signing_room.
inline std::string_view signing_text(std::initializer_list<std::string_view> pieces) {
  std::size_t n = 0;
  for (std::string_view p : pieces) n += p.size();
  char* const from = signing_room(n);
  char* at = from;
  for (std::string_view p : pieces) at = copy_piece(at, p);
  return {from, n};
}

// Tests ask for the exact text a rule signed (SignInput::signed_text).
inline void expose_signed_text(const SignInput& in, std::string_view text) {
  if (in.signed_text) in.signed_text->assign(text);
}

// The first of the n "|" fields of an api-pass (split_key_fields' first
// field) without copying: only the last n-1 separators count, so the first
// field keeps any further "|"; empty when the text has fewer separators.
std::string_view first_key_field(std::string_view text, std::size_t n);

inline void TextSink::put(std::string_view s) {
  if (out_.size() - at_ < s.size()) grow(s.size());
  copy_piece(out_.data() + at_, s);
  at_ += s.size();
}
