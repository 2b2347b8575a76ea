// Bybit position modes: a contract runs one-way or hedged, and an order must
// carry the index of that mode or Bybit refuses it with 10001. The client
// learns each symbol's mode from every position list it reads, asks for one
// contract's mode when an order needs it, and resends an order once when
// the fresh mode gives another index.
#include "trade/session/direct/bybit_client.h"

#include "trade/session/direct/direct_reply.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "trade/sign/primitives.h"
#include "trade/sign/request_text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>

#include <map>
#include <optional>
#include <utility>

namespace {

constexpr std::string_view kPositionList = "/v5/position/list";
constexpr std::string_view kOrderCreate = "/v5/order/create";
constexpr std::string_view kMismatchCode = "10001:";
constexpr std::string_view kNoModeRu = "Bybit {}: биржа не вернула режим позиции; ордер не отправлен";

const json::string* symbol_of(const json::value& row) {
  const json::object* o = row.if_object();
  const json::value* s = o ? o->if_contains("symbol") : nullptr;
  return s ? s->if_string() : nullptr;
}

bool is_plain_symbol(std::string_view symbol) {
  if (symbol.empty()) return false;
  for (char c : symbol) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

void forget_mode(BybitClient& client, std::string_view symbol) {
  client.position_modes.edit([&](TextMap<PositionMode>& modes) {
    if (auto it = modes.find(symbol); it != modes.end()) modes.erase(it);
  });
}

void store_mode(BybitClient& client, std::string_view symbol, PositionMode mode) {
  client.position_modes.edit([&](TextMap<PositionMode>& modes) { modes.insert_or_assign(std::string(symbol), mode); });
}

const json::value& list_member(const json::value& result) {
  static const json::value kNone;
  const json::object* o = result.if_object();
  const json::value* list = o ? o->if_contains("list") : nullptr;
  return list ? *list : kNone;
}

}  // namespace

PositionMode bybit_position_mode(const BybitClient& client, std::string_view symbol) {
  return client.position_modes.read([&](const TextMap<PositionMode>& modes) {
    auto it = modes.find(symbol);
    return it == modes.end() ? PositionMode::unknown : it->second;
  });
}

std::set<std::string, std::less<>> collect_row_symbols(const json::value& rows) {
  std::set<std::string, std::less<>> out;
  if (const json::array* list = rows.if_array())
    for (const json::value& row : *list)
      if (const json::string* s = symbol_of(row)) out.emplace(*s);
  return out;
}

Result<PositionMode> position_mode_from_rows(const json::value& rows, std::string_view symbol) {
  std::optional<PositionMode> held;
  if (const json::array* list = rows.if_array()) {
    for (const json::value& row : *list) {
      const json::string* s = symbol_of(row);
      if (!s || std::string_view(*s) != symbol) continue;
      const json::value* idx = row.get_object().if_contains("positionIdx");
      // Only the integers 0, 1 and 2: the text "1" or 1.0 is not Bybit's form.
      if (!idx || !idx->is_int64() || idx->get_int64() < 0 || idx->get_int64() > 2)
        return Error{fmt::format("Bybit {}: invalid/missing positionIdx", symbol)};
      const PositionMode mode = idx->get_int64() == 0 ? PositionMode::one_way : PositionMode::hedge;
      if (held && *held != mode) return Error{fmt::format("Bybit {}: conflicting position modes", symbol)};
      held = mode;
    }
  }
  if (!held) return Error{fmt::format(fmt::runtime(tr(kNoModeRu)), symbol)};
  return *held;
}

void update_bybit_position_modes(BybitClient& client, const json::value& rows) {
  // One pass over the rows, as position_mode_from_rows reads each symbol:
  // a row with an unusable index or a second mode makes the symbol's mode
  // unknown. A list of 30 000 rows must not cost 30 000 passes.
  std::map<std::string_view, std::optional<PositionMode>, std::less<>> seen;
  if (const json::array* list = rows.if_array()) {
    for (const json::value& row : *list) {
      const json::string* s = symbol_of(row);
      if (!s) continue;
      const json::value* idx = row.get_object().if_contains("positionIdx");
      std::optional<PositionMode> mode;
      if (idx && idx->is_int64() && idx->get_int64() >= 0 && idx->get_int64() <= 2)
        mode = idx->get_int64() == 0 ? PositionMode::one_way : PositionMode::hedge;
      auto [at, fresh] = seen.try_emplace(std::string_view(*s), mode);
      if (!fresh && at->second != mode) at->second.reset();
    }
  }
  // One lock for the whole list: a reader never sees half of it applied.
  client.position_modes.edit([&](TextMap<PositionMode>& modes) {
    for (const auto& [symbol, mode] : seen) {
      if (mode) modes.insert_or_assign(std::string(symbol), *mode);
      else if (auto it = modes.find(symbol); it != modes.end()) modes.erase(it);
    }
  });
}

net::awaitable<Result<PositionMode>> fetch_bybit_position(BybitClientPtr client, std::string symbol) {
  if (!is_plain_symbol(symbol)) co_return Error{"Bybit: invalid symbol"};
  std::string path(kPositionList);
  std::string query = "category=linear&symbol=" + symbol;
  Result<json::value> result = co_await send_bybit_request(client, std::move(path), std::move(query), false);
  if (!result) co_return Error{result.error()};
  Result<PositionMode> mode = position_mode_from_rows(list_member(result.value()), symbol);
  if (!mode) co_return mode;
  store_mode(*client, symbol, *mode);
  co_return mode;
}

void read_bybit_mode_ahead(const BybitClientPtr& client, std::string_view symbol, net::any_io_executor ex,
                           std::chrono::steady_clock::time_point now) {
  if (!client || client->venue_id != "bybit_linear" || !is_plain_symbol(symbol)) return;
  if (bybit_position_mode(*client, symbol) != PositionMode::unknown) return;
  const bool start = client->mode_reads.edit([&](TextMap<std::chrono::steady_clock::time_point>& reads) {
    auto it = reads.find(symbol);
    if (it != reads.end() && now - it->second < kModeReadGap) return false;
    if (it == reads.end()) reads.emplace(std::string(symbol), now);
    else it->second = now;
    return true;
  });
  if (!start) return;
  auto read = [](BybitClientPtr c, std::string s) -> net::awaitable<void> {
    net::awaitable<Result<PositionMode>> fetching = fetch_bybit_position(std::move(c), std::move(s));
    (void)co_await std::move(fetching);  // stored on success; the order reads it again otherwise
  };
  net::co_spawn(std::move(ex), read(client, std::string(symbol)), net::detached);
}

net::awaitable<Result<json::value>> fetch_bybit_linear_positions(BybitClientPtr client) {
  std::string path(kPositionList);
  std::string query = "category=linear&settleCoin=USDT&limit=200";
  Result<json::value> result = co_await send_bybit_request(client, std::move(path), std::move(query), false);
  if (!result) co_return result;
  update_bybit_position_modes(*client, list_member(result.value()));
  co_return result;
}

bool is_position_mode_mismatch(std::string_view error) {
  return error.size() >= kMismatchCode.size() && error.starts_with(kMismatchCode) &&
         contains_ascii_lowered(error, kBybitModeMismatch);
}

int position_index(PositionMode mode, bool is_buy, bool reduce_only) {
  if (mode != PositionMode::hedge) return 0;
  // A buy opens the long (1) and a reduce-only buy closes the short (2); a
  // sell the other way round.
  return is_buy != reduce_only ? 1 : 2;
}

namespace {

// The order with the positionIdx of the symbol's mode (fetched first when
// unknown), its body written by `write` for an index; or the reply of the
// order `started` already sent. When the venue refuses the index, the mode
// is fetched again and the order sent once more only if the fresh mode
// gives another index.
template <class WriteBody>
net::awaitable<Result<json::value>> place_with_mode(BybitClientPtr client, std::string symbol, bool is_buy,
                                                    bool reduce_only, WriteBody write, BybitOrderStart started = {}) {
  std::string path(kOrderCreate);
  int sent_index = started.position_idx;
  Result<json::value> first = Error{std::string()};
  if (started.sent) {
    first = co_await finish_bybit_request(client, std::move(started.sent));
  } else {
    PositionMode mode = bybit_position_mode(*client, symbol);
    if (mode == PositionMode::unknown) {
      Result<PositionMode> fetched = co_await fetch_bybit_position(client, symbol);
      if (!fetched) co_return Error{fetched.error()};
      mode = *fetched;
    }
    sent_index = position_index(mode, is_buy, reduce_only);
    std::string text = write(sent_index);
    first = co_await send_bybit_request(client, path, std::move(text), true);
  }
  if (first || !is_position_mode_mismatch(first.error())) co_return first;

  // Refused for its index: the stored mode was stale. Ask again, and resend
  // only when the fresh mode gives another index.
  forget_mode(*client, symbol);
  Result<PositionMode> fresh = co_await fetch_bybit_position(client, symbol);
  if (!fresh) co_return Error{fresh.error()};
  const int fresh_index = position_index(*fresh, is_buy, reduce_only);
  if (fresh_index == sent_index) co_return first;
  std::string again = write(fresh_index);
  Result<json::value> second = co_await send_bybit_request(client, path, std::move(again), true);
  if (!second && is_position_mode_mismatch(second.error())) forget_mode(*client, symbol);
  co_return second;
}

}  // namespace

net::awaitable<Result<json::value>> place_bybit_order(BybitClientPtr client, json::object body) {
  const json::value* symbol_value = body.if_contains("symbol");
  const json::string* symbol_text = symbol_value ? symbol_value->if_string() : nullptr;
  if (!symbol_text) co_return Error{"Bybit: missing symbol"};
  std::string symbol(*symbol_text);
  const json::value* side = body.if_contains("side");
  const bool is_buy = side && side->is_string() && side->get_string() == "Buy";
  const json::value* reduce = body.if_contains("reduceOnly");
  const bool reduce_only = reduce && reduce->is_bool() && reduce->get_bool();
  auto write = [&body](int index) {
    body.insert_or_assign("positionIdx", index);
    return write_json(body);
  };
  co_return co_await place_with_mode(std::move(client), std::move(symbol), is_buy, reduce_only, write);
}

namespace {

#if defined(__SSE2__)

// A text between two values of the body, padded to 32 bytes so it moves as
// two 16-byte words whatever its length.
struct BodyPiece {
  alignas(16) char bytes[32];
  std::size_t size;
};

template <std::size_t N>
constexpr BodyPiece body_piece(const char (&text)[N]) {
  static_assert(N - 1 <= 32);
  BodyPiece p{};
  for (std::size_t i = 0; i + 1 < N; ++i) p.bytes[i] = text[i];
  p.size = N - 1;
  return p;
}

constexpr BodyPiece kCategory = body_piece("{\"category\":\""), kOrderType = body_piece("\",\"orderType\":\""),
                    kIndex = body_piece("\",\"positionIdx\":"), kPrice = body_piece(",\"price\":\""),
                    kQty = body_piece("\",\"qty\":\""), kFirstQty = body_piece(",\"qty\":\""),
                    kReduce = body_piece("\",\"reduceOnly\":true"), kSideAfterReduce = body_piece(",\"side\":\""),
                    kSideAfterQty = body_piece("\",\"side\":\""), kSymbol = body_piece("\",\"symbol\":\""),
                    kTif = body_piece("\",\"timeInForce\":\"");

inline char* put_piece(char* at, const BodyPiece& p) {
  const auto* from = reinterpret_cast<const __m128i*>(p.bytes);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_load_si128(from));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm_load_si128(from + 1));
  return at + p.size;
}

// One field of the order read as a 16-byte word, with its length; false
// when it is longer or holds a byte JSON escapes (is_plain_json_text).
struct ShortField {
  __m128i word;
  std::size_t size;
};

// The n (1 to 16) bytes at p in the low bytes of a word, the others 0,
// reading those n bytes and no other: two overlapping loads from either end.
inline __m128i load_short(const char* p, std::size_t n) {
  const std::uint64_t low = load_low_bytes(p, n < 8 ? n : 8);
  // The bytes from the ninth on, from a load that ends at the last byte.
  std::uint64_t high = 0;
  if (n > 8) {
    std::memcpy(&high, p + n - 8, 8);
    high >>= 8 * (16 - n);
  }
  return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

inline bool read_short_field(std::string_view text, ShortField& out) {
  // An absent field (a price, a time in force) may view nothing at all.
  if (text.empty()) {
    out = {_mm_setzero_si128(), 0};
    return true;
  }
  if (text.size() > 16 || !is_plain_json_text(text)) return false;
  out = {load_short(text.data(), text.size()), text.size()};
  return true;
}

inline char* put_field(char* at, const ShortField& f) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), f.word);
  return at + f.size;
}

// The body of an order whose fields are short and need no escape and whose
// index is one digit, appended with one resize: every field is read once,
// as one word, checked and stored whole, and so is every text between
// them. False (nothing appended) for any other order.
bool write_plain_order_body(std::string& out, const BybitOrder& o, int position_idx) {
  if (position_idx < 0 || position_idx > 9) return false;
  ShortField category{}, order_type{}, price{}, qty{}, side{}, symbol{}, tif{};
  const bool plain = read_short_field(o.category, category) & read_short_field(o.order_type, order_type) &
                     read_short_field(o.price, price) & read_short_field(o.qty, qty) &
                     read_short_field(o.side, side) & read_short_field(o.symbol, symbol) &
                     read_short_field(o.time_in_force, tif);
  if (!plain) return false;
  const bool has_price = price.size != 0, has_tif = tif.size != 0;
  // The texts between the values, each holding the quote that closes the
  // value before it: with a price the quantity's key closes the price, with
  // reduce-only its member closes the quantity.
  const BodyPiece& qty_key = has_price ? kQty : kFirstQty;
  const BodyPiece& side_key = o.reduce_only ? kSideAfterReduce : kSideAfterQty;
  const std::size_t n = kCategory.size + category.size + kOrderType.size + order_type.size + kIndex.size + 1 +
                        (has_price ? kPrice.size + price.size : 0) + qty_key.size + qty.size +
                        (o.reduce_only ? kReduce.size : 0) + side_key.size + side.size + kSymbol.size +
                        symbol.size + (has_tif ? kTif.size + tif.size : 0) + 2;
  // Sized with 32 bytes of room past the end for the whole words; the room
  // is cut off at the end.
  const std::size_t from = out.size();
  out.resize(from + n + 32);
  char* at = out.data() + from;
  at = put_field(put_piece(at, kCategory), category);
  at = put_field(put_piece(at, kOrderType), order_type);
  at = put_piece(at, kIndex);
  *at++ = static_cast<char>('0' + position_idx);
  if (has_price) at = put_field(put_piece(at, kPrice), price);
  at = put_field(put_piece(at, qty_key), qty);
  if (o.reduce_only) at = put_piece(at, kReduce);
  at = put_field(put_piece(at, side_key), side);
  at = put_field(put_piece(at, kSymbol), symbol);
  if (has_tif) at = put_field(put_piece(at, kTif), tif);
  at[0] = '"';
  at[1] = '}';
  out.resize(from + n);
  return true;
}

#else

bool write_plain_order_body(std::string&, const BybitOrder&, int) { return false; }

#endif

}  // namespace

void write_bybit_order_body(std::string& out, const BybitOrder& order, int position_idx) {
  if (write_plain_order_body(out, order, position_idx)) return;
  // write_json's order: the keys in byte order. put_json_string writes
  // write_json_string's literal, eight bytes at a time where nothing needs
  // an escape.
  TextSink sink(out);
  const auto text = [&sink](std::string_view key, std::string_view value) {
    sink.put(key);
    put_json_string(sink, value);
  };
  text("{\"category\":", order.category);
  text(",\"orderType\":", order.order_type);
  sink.put(",\"positionIdx\":");
  put_decimal(sink, position_idx);
  if (!order.price.empty()) text(",\"price\":", order.price);
  text(",\"qty\":", order.qty);
  if (order.reduce_only) sink.put(",\"reduceOnly\":true");
  text(",\"side\":", order.side);
  text(",\"symbol\":", order.symbol);
  if (!order.time_in_force.empty()) text(",\"timeInForce\":", order.time_in_force);
  sink.put('}');
}

net::awaitable<Result<json::value>> place_bybit_order(BybitClientPtr client, BybitOrder order) {
  return place_bybit_order(std::move(client), order, BybitOrderStart{});
}

BybitOrderStart start_bybit_order(const BybitClientPtr& client, const BybitOrder& order, net::any_io_executor ex) {
  const PositionMode mode = bybit_position_mode(*client, order.symbol);
  if (mode == PositionMode::unknown) return {};
  BybitOrderStart started;
  started.position_idx = position_index(mode, order.side == "Buy", order.reduce_only);
  // The body is written once, into the thread's buffer the request is
  // signed over and copied from.
  thread_local std::string body;
  body.clear();
  write_bybit_order_body(body, order, started.position_idx);
  started.sent = start_bybit_request(client, kOrderCreate, body, true, std::move(ex));
  return started;
}

net::awaitable<Result<json::value>> place_bybit_order(BybitClientPtr client, BybitOrder order,
                                                      BybitOrderStart started) {
  auto write = [&order](int index) {
    std::string body;
    write_bybit_order_body(body, order, index);
    return body;
  };
  co_return co_await place_with_mode(std::move(client), std::string(order.symbol), order.side == "Buy",
                                     order.reduce_only, write, std::move(started));
}
