#include "venues/streams/upbit_bithumb.h"

#include "book/stream_fields.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/text.h"
#include "shell/time.h"
#include "venues/streams/stream_apply.h"

#include <limits>
#include <span>
#include <vector>

namespace {

constexpr std::string_view kUpbitUrl = "wss://api.upbit.com/websocket/v1";
constexpr std::string_view kUpbitPing = "PING";
constexpr std::uint32_t kUpbitPingSecs = 60;

constexpr std::string_view kBithumbUrl = "wss://pubwss.bithumb.com/pub/ws";
constexpr std::string_view kBithumbRest = "https://api.bithumb.com";

// Bithumb writes trade times as Korean local time (UTC+9) without a zone.
constexpr std::int64_t kKstOffsetMs = 9 * 3600 * 1000;


const json::array* array_at(const json::value* v, std::string_view key) {
  const json::value* member = v ? json_member(*v, key) : nullptr;
  return member ? member->if_array() : nullptr;
}

// Scratch of the hot path, one pair per feed thread, kept warm.
std::vector<BookLevel>& scratch(bool bids) {
  thread_local std::vector<BookLevel> levels[2];
  return levels[bids ? 0 : 1];
}

void push_level(std::vector<BookLevel>& out, const json::value& unit, std::string_view price_key_name,
                std::string_view size_key_name) {
  const double price = json_f64(json_member(unit, price_key_name));
  const double size = json_f64(json_member(unit, size_key_name));
  // A unit with an empty half (no price, or nothing left at it) is no level.
  if (price > 0 && size != 0) out.push_back({price_key(price), size});
}

// Upbit: every "orderbook" push carries the whole set of units, one bid and
// one ask level each, so it replaces both sides. Trades say "BID" when the
// taker bought.
void apply_upbit(const json::value& message, OrderBook& book, std::int64_t now) {
  const std::string_view type = json_text_at(message, "type");
  const json::value* sent = json_member(message, "timestamp");
  if (type == "orderbook") {
    const json::array* units = array_at(&message, "orderbook_units");
    if (!units) return;
    std::vector<BookLevel>& bids = scratch(true);
    std::vector<BookLevel>& asks = scratch(false);
    bids.clear();
    asks.clear();
    for (const json::value& unit : *units) {
      push_level(bids, unit, "bid_price", "bid_size");
      push_level(asks, unit, "ask_price", "ask_size");
    }
    apply_snapshot(book.bids, bids);
    apply_snapshot(book.asks, asks);
    if (sent) set_feed_lag(book, now, venue_time_ms(sent));
  } else if (type == "trade") {
    const json::value* traded = json_member(message, "trade_timestamp");
    std::int64_t at = venue_time_ms(traded ? traded : sent);
    if (at <= 0) at = now;
    if (sent || traded) set_feed_lag(book, now, sent ? venue_time_ms(sent) : at);
    (void)push_venue_trade(book, at, json_f64(json_member(message, "trade_price")),
                           json_f64(json_member(message, "trade_volume")), json_text_at(message, "ask_bid") == "BID");
  }
  // Anything else: the {"status":"UP"} answer to a ping, errors.
}

// A trade's "contDtm" ("2023-11-15 07:13:19.250000") as Unix ms; 0 when it
// is no date.
std::int64_t bithumb_trade_ms(std::string_view text) {
  double number = 0;
  if (parse_decimal(text, number)) return 0;
  const std::int64_t local = parse_time_ms(text);
  if (local == 0) return 0;
  return local < std::numeric_limits<std::int64_t>::min() + kKstOffsetMs ? std::numeric_limits<std::int64_t>::min()
                                                                           : local - kKstOffsetMs;
}

// Bithumb: the REST snapshot, then "orderbookdepth" pushes of changed levels
// (a quantity of 0 removes the level) and "transaction" pushes of trades.
void apply_bithumb(const json::value& message, OrderBook& book, std::int64_t now) {
  if (const json::value* body = json_member(message, kSnapshotKey)) {
    const json::value* data = json_member(*body, "data");
    // An error answer ({"status":"5500","message":...}) has no book to apply.
    if (!data || !data->is_object()) return;
    apply_book_sides(book, json_member(*data, "bids"), json_member(*data, "asks"), true);
    if (const json::value* sent = json_member(*data, "timestamp")) set_feed_lag(book, now, parse_time_ms(*sent));
    return;
  }
  const std::string_view type = json_text_at(message, "type");
  const json::value* content = json_member(message, "content");
  const json::array* list = array_at(content, "list");
  if (type == "orderbookdepth") {
    if (list) {
      for (const json::value& entry : *list) {
        const std::string_view side = json_text_at(entry, "orderType");
        PriceLevels* levels = side == "bid" ? &book.bids : side == "ask" ? &book.asks : nullptr;
        const double price = json_f64(json_member(entry, "price"));
        if (!levels || !(price > 0)) continue;
        const BookLevel level{price_key(price), json_f64(json_member(entry, "quantity"))};
        apply_delta(*levels, std::span(&level, 1));
      }
    }
    // "datetime" is in microseconds.
    if (const json::value* sent = content ? json_member(*content, "datetime") : nullptr)
      set_feed_lag(book, now, parse_time_ms(*sent));
  } else if (type == "transaction") {
    if (!list) return;
    for (const json::value& entry : *list) {
      std::int64_t at = bithumb_trade_ms(json_text_at(entry, "contDtm"));
      if (at != 0) {
        set_feed_lag(book, now, at);
      } else {
        at = now;
      }
      // "buySellGb": "1" a taker sell, "2" a taker buy.
      (void)push_venue_trade(book, at, json_f64(json_member(entry, "contPrice")),
                             json_f64(json_member(entry, "contQty")), json_f64(json_member(entry, "buySellGb")) == 2);
    }
  }
  // Anything else: the "Connected Successfully" and filter answers.
}

}  // namespace

std::string upbit_subscribe_text(std::string_view symbol, std::int64_t now) {
  const std::string codes = "[" + json_quoted(symbol) + "]";
  return R"([{"ticket":"t)" + std::to_string(now) + R"("},{"codes":)" + codes + R"(,"type":"orderbook"},{"codes":)" +
         codes + R"(,"type":"trade"}])";
}

net::awaitable<Result<StreamPlan>> prepare_upbit_bithumb_stream(std::string venue, std::string symbol) {
  StreamPlan plan;
  if (venue == "upbit_krw") {
    plan.url = std::string(kUpbitUrl);
    plan.messages.push_back(upbit_subscribe_text(symbol, now_ms()));
    plan.ping_text = std::string(kUpbitPing);
    plan.ping_secs = kUpbitPingSecs;
    co_return plan;
  }
  if (venue == "bithumb_krw") {
    const std::string symbols = "[" + json_quoted(symbol) + "]";
    plan.url = std::string(kBithumbUrl);
    plan.messages.push_back(R"({"symbols":)" + symbols + R"(,"type":"orderbookdepth"})");
    plan.messages.push_back(R"({"symbols":)" + symbols + R"(,"type":"transaction"})");
    // The symbol is a path segment: encoded, so "/", "?" or "#" in it cannot
    // change the request.
    plan.messages.push_back(
        snapshot_item(std::string(kBithumbRest) + "/public/orderbook/" + percent_encode(symbol) + "?count=30"));
    co_return plan;
  }
  co_return Error{venue + ": no market-data connector"};
}

std::optional<std::string> apply_upbit_bithumb_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now) {
  if (venue == "upbit_krw") {
    apply_upbit(message, book, now);
  } else if (venue == "bithumb_krw") {
    apply_bithumb(message, book, now);
  }
  return std::nullopt;
}
