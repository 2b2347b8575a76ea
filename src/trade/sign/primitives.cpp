#include "trade/sign/primitives.h"

#include "shell/json.h"
#include "shell/json_parse.h"
#include "trade/sign/request_text.h"

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>

namespace {

constexpr std::string_view kCommand = "command=";

// The first eight bytes of a text as a number whose order is the bytes'
// order (big-endian, zero-padded): where two such numbers differ, so do the
// texts, the same way; equal numbers leave the rest to a compare.
std::uint64_t order_prefix(std::string_view text) {
  return __builtin_bswap64(load_low_bytes(text.data(), std::min<std::size_t>(text.size(), 8)));
}

// Calls f(from, to) for each piece of `text` between "&" (empty ones too),
// finding the "&" sixteen bytes at a time.
template <class F>
void for_each_piece(std::string_view text, F&& f) {
  const char* const data = text.data();
  const std::size_t n = text.size();
  std::size_t start = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i amp = _mm_set1_epi8('&');
  const auto split = [&](std::uint32_t mask, std::size_t base) {
    while (mask) {
      const std::size_t at = base + static_cast<std::size_t>(__builtin_ctz(mask));
      f(start, at);
      start = at + 1;
      mask &= mask - 1;
    }
  };
  for (; i + 16 <= n; i += 16) {
    split(static_cast<std::uint32_t>(
              _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), amp))),
          i);
  }
  if (i < n && n >= 16) {
    // The last sixteen bytes, less those seen already.
    const std::size_t skip = i - (n - 16);
    const auto mask = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + n - 16)), amp)));
    split(mask >> skip, i);
    i = n;
  }
#endif
  for (; i < n; ++i) {
    if (data[i] == '&') {
      f(start, i);
      start = i + 1;
    }
  }
  f(start, n);
}

// The text before the first "=" (the whole item when it has none). Keys are
// a few bytes: a plain loop beats a call to memchr.
std::string_view key_of(std::string_view item) {
  std::size_t n = 0;
  while (n < item.size() && item[n] != '=') ++n;
  return std::string_view(item.data(), n);
}

// Calls f(key_value_pair) for each member in ascending byte order of the
// keys: Boost.JSON keeps insertion order, the venues sign sorted members.
// Bodies are small, so the member list usually lives on the stack.
template <class F>
void for_each_sorted(const json::object& o, F&& f) {
  constexpr std::size_t kInline = 24;
  std::array<const json::key_value_pair*, kInline> small;
  std::vector<const json::key_value_pair*> big;
  const json::key_value_pair** first = small.data();
  if (o.size() > kInline) {
    big.resize(o.size());
    first = big.data();
  }
  std::size_t n = 0;
  for (const json::key_value_pair& kv : o) first[n++] = &kv;
  std::sort(first, first + n, [](const json::key_value_pair* a, const json::key_value_pair* b) {
    return bytes_less(a->key(), b->key());
  });
  for (std::size_t i = 0; i < n; ++i) f(*first[i]);
}

// A number as the body writer writes it: integers plain, doubles shortest
// with ".0" on whole values, non-finite "null".
void put_number(TextSink& out, const json::value& v) {
  char* at = out.room(32);
  switch (v.kind()) {
    case json::kind::int64:
      out.written(static_cast<std::size_t>(std::to_chars(at, at + 32, v.get_int64()).ptr - at));
      break;
    case json::kind::uint64:
      out.written(static_cast<std::size_t>(std::to_chars(at, at + 32, v.get_uint64()).ptr - at));
      break;
    case json::kind::double_: out.written(format_double(v.get_double(), at)); break;
    default: break;
  }
}

void put_edgex_param_text(TextSink& out, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null: break;
    case json::kind::bool_: out.put(v.get_bool() ? "true" : "false"); break;
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_: put_number(out, v); break;
    case json::kind::string: out.put(v.get_string()); break;
    case json::kind::array: {
      bool first = true;
      for (const json::value& item : v.get_array()) {
        if (!first) out.put('&');
        first = false;
        put_edgex_param_text(out, item);
      }
      break;
    }
    case json::kind::object: {
      bool first = true;
      for_each_sorted(v.get_object(), [&](const json::key_value_pair& kv) {
        if (!first) out.put('&');
        first = false;
        out.put(kv.key());
        out.put('=');
        put_edgex_param_text(out, kv.value());
      });
      break;
    }
  }
}

void put_signing_text_of_json(TextSink& out, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null: out.put("null"); break;
    case json::kind::bool_: out.put(v.get_bool() ? "true" : "false"); break;
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_: put_number(out, v); break;
    case json::kind::string: out.put(v.get_string()); break;
    case json::kind::array:
      for (const json::value& item : v.get_array()) put_signing_text_of_json(out, item);
      break;
    case json::kind::object:
      for_each_sorted(v.get_object(), [&out](const json::key_value_pair& kv) {
        out.put(kv.key());
        put_signing_text_of_json(out, kv.value());
      });
      break;
  }
}

}  // namespace

std::optional<KeyValue> split_key_value(std::string_view item) {
  const std::size_t eq = item.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyValue{item.substr(0, eq), item.substr(eq + 1)};
}

void query_items(std::string_view query, std::vector<std::string_view>& out) {
  out.clear();
  for_each_piece(query, [&](std::size_t from, std::size_t to) {
    if (to > from) out.emplace_back(query.data() + from, to - from);
  });
}

std::vector<std::string_view> query_items(std::string_view query) {
  std::vector<std::string_view> out;
  out.reserve(static_cast<std::size_t>(std::count(query.begin(), query.end(), '&')) + 1);
  query_items(query, out);
  return out;
}

void query_items_without_command(std::string_view query, std::vector<std::string_view>& out) {
  query_items(query, out);
  std::erase_if(out, [](std::string_view item) { return item.starts_with(kCommand); });
}

std::vector<std::string_view> query_items_without_command(std::string_view query) {
  std::vector<std::string_view> out = query_items(query);
  std::erase_if(out, [](std::string_view item) { return item.starts_with(kCommand); });
  return out;
}

std::string_view command_item(std::string_view query) {
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view item = query.substr(start, amp - start);
    if (item.starts_with(kCommand)) return item;
    start = amp + 1;
  }
  return {};
}

void query_pairs(std::string_view query, std::vector<KeyValue>& out) {
  out.clear();
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    if (std::optional<KeyValue> kv = split_key_value(query.substr(start, amp - start))) out.push_back(*kv);
    start = amp + 1;
  }
}

std::vector<KeyValue> query_pairs(std::string_view query) {
  std::vector<KeyValue> out;
  out.reserve(static_cast<std::size_t>(std::count(query.begin(), query.end(), '&')) + 1);
  query_pairs(query, out);
  return out;
}

namespace {

// A request's few items in byte order by insertion, most told apart by the
// number made of their first eight bytes (big-endian, zero-padded: a
// difference there is the bytes' order; equal numbers compare the whole
// items). The items are kept as starts and lengths apart while they move: an
// item moved one place is two words read back as they were stored, not one
// wide read of two narrow stores still in flight.
class ItemInsertion {
 public:
  static constexpr std::size_t kMost = 32;

  // Puts `item` in its place among those added; at most kMost of them.
  void add(std::string_view item) {
    const std::uint64_t p = order_prefix(item);
    std::size_t j = n_++;
    for (; j > 0 && (p != prefix_[j - 1] ? p < prefix_[j - 1]
                                         : bytes_less(item, std::string_view(start_[j - 1], size_[j - 1])));
         --j) {
      start_[j] = start_[j - 1];
      size_[j] = size_[j - 1];
      prefix_[j] = prefix_[j - 1];
    }
    start_[j] = item.data();
    size_[j] = item.size();
    prefix_[j] = p;
  }
  std::size_t size() const { return n_; }
  std::string_view operator[](std::size_t i) const { return {start_[i], size_[i]}; }

 private:
  std::uint64_t prefix_[kMost];
  const char* start_[kMost];
  std::size_t size_[kMost];
  std::size_t n_ = 0;
};

}  // namespace

std::vector<std::string_view> sorted_items(std::vector<std::string_view> items) {
  if (items.size() > ItemInsertion::kMost) {
    std::sort(items.begin(), items.end(), [](std::string_view a, std::string_view b) { return bytes_less(a, b); });
    return items;
  }
  ItemInsertion sorted;
  for (std::string_view item : items) sorted.add(item);
  for (std::size_t i = 0; i < items.size(); ++i) items[i] = sorted[i];
  return items;
}

std::size_t sorted_query_items(std::string_view query, std::string_view* out, std::size_t cap) {
  if (cap > ItemInsertion::kMost) cap = ItemInsertion::kMost;
  ItemInsertion sorted;
  bool over = false;
  // Each item placed as the split finds it.
  for_each_piece(query, [&](std::size_t from, std::size_t to) {
    if (to == from || over) return;
    if (sorted.size() >= cap) {
      over = true;
      return;
    }
    sorted.add(std::string_view(query.data() + from, to - from));
  });
  if (over) return cap + 1;
  for (std::size_t i = 0; i < sorted.size(); ++i) out[i] = sorted[i];
  return sorted.size();
}

std::vector<std::string_view> sorted_by_key(std::vector<std::string_view> items) {
  // A request's few items sort in place, each key found once; stable_sort
  // would take a buffer.
  constexpr std::size_t kInPlace = 32;
  if (items.size() > kInPlace) {
    std::stable_sort(items.begin(), items.end(),
                     [](std::string_view a, std::string_view b) { return bytes_less(key_of(a), key_of(b)); });
    return items;
  }
  std::size_t key_size[kInPlace];
  std::uint64_t prefix[kInPlace];  // order_prefix of each key
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string_view cur = items[i];
    const std::size_t n = key_of(cur).size();
    const std::uint64_t p = order_prefix(cur.substr(0, n));
    std::size_t j = i;
    for (; j > 0 && (p != prefix[j - 1] ? p < prefix[j - 1]
                                        : bytes_less(cur.substr(0, n), items[j - 1].substr(0, key_size[j - 1])));
         --j) {
      items[j] = items[j - 1];
      key_size[j] = key_size[j - 1];
      prefix[j] = prefix[j - 1];
    }
    items[j] = cur;
    key_size[j] = n;
    prefix[j] = p;
  }
  return items;
}

std::vector<KeyValue> sorted_pairs(std::vector<KeyValue> pairs) {
  std::sort(pairs.begin(), pairs.end(), [](const KeyValue& a, const KeyValue& b) { return pair_less(a, b); });
  return pairs;
}

void join_items(std::span<const std::string_view> items, char sep, std::string& out) {
  if (items.empty()) return;
  std::size_t need = items.size() - 1;
  for (std::string_view item : items) need += item.size();
  // Sized once, then copied piece by piece.
  const std::size_t from = out.size();
  out.resize(from + need);
  char* at = out.data() + from;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) *at++ = sep;
    at = copy_piece(at, items[i]);
  }
}

std::vector<std::string> json_body_pairs(const json::object& body) {
  std::vector<std::string> out;
  out.reserve(body.size());
  for_each_sorted(body, [&out](const json::key_value_pair& kv) {
    std::string item;
    std::string value = json_text(kv.value());
    item.reserve(kv.key().size() + 1 + value.size());
    item.append(kv.key()).push_back('=');
    item.append(value);
    out.push_back(std::move(item));
  });
  return out;
}

void json_body_pairs_to(std::string& out, const json::object& body) {
  TextSink sink(out);
  bool first = true;
  for_each_sorted(body, [&](const json::key_value_pair& kv) {
    if (!first) sink.put('&');
    first = false;
    sink.put(kv.key());
    sink.put('=');
    // json_text's forms: a string unquoted, a number's text, else nothing.
    const json::value& v = kv.value();
    if (const json::string* s = v.if_string()) {
      sink.put(*s);
    } else {
      put_number(sink, v);
    }
  });
}

void edgex_param_text_to(std::string& out, const json::value& v) {
  TextSink sink(out);
  put_edgex_param_text(sink, v);
}

std::string edgex_param_text(const json::value& v) {
  std::string out;
  edgex_param_text_to(out, v);
  return out;
}

void put_signing_text_and_json(TextSink& text, TextSink& json_text, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null:
      text.put("null");
      json_text.put("null");
      break;
    case json::kind::bool_:
      text.put(v.get_bool() ? "true" : "false");
      json_text.put(v.get_bool() ? "true" : "false");
      break;
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
      put_number(text, v);
      put_number(json_text, v);
      break;
    case json::kind::string:
      text.put(v.get_string());
      put_json_string(json_text, v.get_string());
      break;
    case json::kind::array: {
      json_text.put('[');
      bool first = true;
      for (const json::value& item : v.get_array()) {
        if (!first) json_text.put(',');
        first = false;
        put_signing_text_and_json(text, json_text, item);
      }
      json_text.put(']');
      break;
    }
    case json::kind::object: {
      json_text.put('{');
      bool first = true;
      for_each_sorted(v.get_object(), [&](const json::key_value_pair& kv) {
        if (!first) json_text.put(',');
        first = false;
        text.put(kv.key());
        put_json_string(json_text, kv.key());
        json_text.put(':');
        put_signing_text_and_json(text, json_text, kv.value());
      });
      json_text.put('}');
      break;
    }
  }
}

void signing_text_of_json_to(std::string& out, const json::value& v) {
  TextSink sink(out);
  put_signing_text_of_json(sink, v);
}

std::string signing_text_of_json(const json::value& v) {
  std::string out;
  signing_text_of_json_to(out, v);
  return out;
}

Result<json::value> parse_json_request(std::string_view body) { return parse_json_text(body); }

Result<json::value> parse_json_request(std::string_view body, JsonArena& arena) {
  json::parse_options opts;
  opts.max_depth = 127;  // the reader's depth
  // The parser's own stack starts in this buffer too.
  unsigned char temp[1024];
  json::parser parser(json::storage_ptr(), opts, temp, sizeof temp);
  parser.reset(arena.storage());
  boost::system::error_code ec;
  parser.write(body.data(), body.size(), ec);
  if (!ec) return parser.release();
  // The reader's own verdict and text (a limit of this parser is not one of
  // the reader's).
  return parse_json_request(body);
}

namespace {

// True when one of the eight bytes of `w` is below 0x20, '"' or '\\' (the
// bytes a JSON string escapes). Each test is exact for "any byte".
bool word_needs_escape(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighs;
  return (below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'))) != 0;
}

}  // namespace

bool is_plain_json_text(std::string_view s) {
  const char* const p = s.data();
  const std::size_t n = s.size();
  if (n >= 8) {
    // Eight bytes a step, the last step the last eight bytes.
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 < n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, sizeof w);
      if (word_needs_escape(w)) return false;
    }
    std::memcpy(&any, p + n - 8, sizeof any);
    return !word_needs_escape(any);
  }
  if (n >= 4) {
    // The first and last four bytes in one word, some bytes seen twice.
    std::uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    return !word_needs_escape(std::uint64_t{head} | (std::uint64_t{tail} << 32));
  }
  bool clean = true;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    clean = clean && c >= 0x20 && c != '"' && c != '\\';
  }
  return clean;
}

void put_json_string(TextSink& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The order fields (a symbol, a price, "Limit") are short and need no
  // escape: checked in one go and written in one piece.
  const bool clean = is_plain_json_text(s);
  if (clean) {
    char* at = out.room(s.size() + 2);
    at[0] = '"';
    copy_piece(at + 1, s);
    at[s.size() + 1] = '"';
    out.written(s.size() + 2);
    return;
  }
  out.put('"');
  std::size_t run = 0;  // the first byte not yet written
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Eight bytes at a time while none of them needs an escape.
    while (i + 8 <= s.size()) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, sizeof w);
      if (word_needs_escape(w)) break;
      i += 8;
    }
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.put(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out.put("\\\""); break;
      case '\\': out.put("\\\\"); break;
      case '\n': out.put("\\n"); break;
      case '\r': out.put("\\r"); break;
      case '\t': out.put("\\t"); break;
      case '\b': out.put("\\b"); break;
      case '\f': out.put("\\f"); break;
      default: {
        const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.put(std::string_view(u, sizeof u));
      }
    }
  }
  out.put(s.substr(run));
  out.put('"');
}

void append_json_string(std::string& out, std::string_view s) {
  TextSink sink(out);
  put_json_string(sink, s);
}

void write_sorted_json(TextSink& out, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null: out.put("null"); break;
    case json::kind::bool_: out.put(v.get_bool() ? "true" : "false"); break;
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_: put_number(out, v); break;
    case json::kind::string: put_json_string(out, v.get_string()); break;
    case json::kind::array: {
      out.put('[');
      bool first = true;
      for (const json::value& item : v.get_array()) {
        if (!first) out.put(',');
        first = false;
        write_sorted_json(out, item);
      }
      out.put(']');
      break;
    }
    case json::kind::object: {
      out.put('{');
      bool first = true;
      for_each_sorted(v.get_object(), [&](const json::key_value_pair& kv) {
        if (!first) out.put(',');
        first = false;
        put_json_string(out, kv.key());
        out.put(':');
        write_sorted_json(out, kv.value());
      });
      out.put('}');
      break;
    }
  }
}

void write_sorted_json_to(std::string& out, const json::value& v) {
  TextSink sink(out);
  write_sorted_json(sink, v);
}

std::string error_text(std::string_view text) {
  Result<json::value> v = parse_json_text(text);
  return v.ok() ? std::string() : v.error();
}

void upper_hex_to(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buf[128];  // a digest at a time through the stack: one append each
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), sizeof buf / 2);
    for (std::size_t i = 0; i < take; ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      buf[2 * i] = kDigits[b >> 4];
      buf[2 * i + 1] = kDigits[b & 0x0f];
    }
    out.append(buf, 2 * take);
    bytes.remove_prefix(take);
  }
}

std::string upper_hex(std::string_view bytes) {
  std::string out;
  upper_hex_to(out, bytes);
  return out;
}

namespace {

bool member_less(const FlatMember& a, const FlatMember& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  return bytes_less(a.key(), b.key());
}

}  // namespace

bool FlatObject::add(std::string_view key, std::string_view value, FlatMember::Kind kind) {
  if (size == kMax || key.size() > UINT32_MAX || value.size() > UINT32_MAX) return false;
  members[size++] = FlatMember{key.data(), value.data(), static_cast<std::uint32_t>(key.size()),
                               static_cast<std::uint32_t>(value.size()), order_prefix(key), kind};
  return true;
}

void FlatObject::drop(std::string_view key) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (members[i].key() != key) members[kept++] = members[i];
  }
  size = kept;
}

bool FlatObject::sort() {
  // An order's dozen members: insertion in place, most keys told apart by
  // their first bytes.
  for (std::size_t i = 1; i < size; ++i) {
    const FlatMember cur = members[i];
    std::size_t j = i;
    for (; j > 0 && member_less(cur, members[j - 1]); --j) members[j] = members[j - 1];
    members[j] = cur;
  }
  for (std::size_t i = 1; i < size; ++i) {
    if (members[i].prefix == members[i - 1].prefix && members[i].key() == members[i - 1].key()) return false;
  }
  return true;
}

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes a plain string may hold: none that JSON escapes, none of UTF-8
// (the parser checks those; the rule leaves them to it).
constexpr auto kPlainByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

}  // namespace

bool read_flat_object(std::string_view s, FlatObject& out) {
  out.size = 0;
  if (s.size() > UINT32_MAX) return false;
  const std::size_t n = s.size();
  std::size_t i = 0;
  const auto space = [&] {
    while (i < n && is_json_space(s[i])) ++i;
  };
  const auto plain_string = [&](std::string_view& v) {
    if (i >= n || s[i] != '"') return false;
    const std::size_t from = ++i;
    while (i < n && kPlainByte[static_cast<unsigned char>(s[i])]) ++i;
    if (i >= n || s[i] != '"') return false;
    v = s.substr(from, i - from);
    ++i;
    return true;
  };
  const auto literal = [&](std::string_view& v) {
    const std::size_t from = i;
    for (std::string_view word : {"true", "false", "null"}) {
      if (s.substr(i, word.size()) == word) {
        i += word.size();
        v = word;
        return true;
      }
    }
    // An integer: no fraction or exponent (the parser's double would be
    // written otherwise), no "-0" (written "0"), at most 18 digits.
    if (i < n && s[i] == '-') ++i;
    const std::size_t digits_from = i;
    if (i < n && s[i] == '0') {
      ++i;
      if (digits_from != from) return false;
    } else {
      while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    }
    const std::size_t digits = i - digits_from;
    if (digits == 0 || digits > 18) return false;
    v = s.substr(from, i - from);
    return true;
  };
  space();
  if (i >= n || s[i] != '{') return false;
  ++i;
  space();
  if (i < n && s[i] == '}') {
    ++i;
  } else {
    for (;;) {
      if (out.size == FlatObject::kMax) return false;
      std::string_view key, value;
      if (!plain_string(key)) return false;
      space();
      if (i >= n || s[i] != ':') return false;
      ++i;
      space();
      FlatMember::Kind kind = FlatMember::plain;
      if (i < n && s[i] == '"') {
        if (!plain_string(value)) return false;
      } else {
        if (!literal(value)) return false;
        kind = FlatMember::literal;
      }
      if (!out.add(key, value, kind)) return false;
      space();
      if (i >= n) return false;
      if (s[i] == '}') {
        ++i;
        break;
      }
      if (s[i] != ',') return false;
      ++i;
      space();
    }
  }
  space();
  return i == n && out.sort();
}

void write_flat_json(TextSink& out, const FlatObject& o) {
  constexpr std::string_view kFirst = "\"", kNext = ",\"", kColon = "\":", kQuote = "\"";
  out.put('{');
  for (std::size_t i = 0; i < o.size; ++i) {
    const FlatMember& m = o.members[i];
    // A member at once: the plain texts are copied as they are.
    char* const start = out.room(m.key_size + m.value_size + 6);
    char* at = write_pieces(start, {i ? kNext : kFirst, m.key(), kColon});
    if (m.kind == FlatMember::plain) {
      at = write_pieces(at, {kQuote, m.value(), kQuote});
    } else if (m.kind == FlatMember::literal) {
      at = copy_piece(at, m.value());
    }
    out.written(static_cast<std::size_t>(at - start));
    if (m.kind == FlatMember::string) put_json_string(out, m.value());
  }
  out.put('}');
}
