#include "venues/streams/kraken.h"

#include "book/stream_fields.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "venues/streams/stream_apply.h"

#include <iterator>
#include <span>

namespace {

// Spot: the WebSocket v2 endpoint; futures: the v1 feed endpoint.
constexpr std::string_view kKrakenSpotUrl = "wss://ws.kraken.com/v2";
constexpr std::string_view kKrakenFuturesUrl = "wss://futures.kraken.com/ws/v1";

constexpr std::string_view kKrakenSpotPing = R"({"method":"ping"})";
constexpr std::uint32_t kKrakenSpotPingSecs = 30;

// The symbol as a one-element JSON array, quoted, so a quote in a symbol
// cannot break the frame.
std::string symbol_list(std::string_view symbol) { return "[" + json_quoted(symbol) + "]"; }

StreamPlan spot_plan(std::string_view symbol) {
  const std::string symbols = symbol_list(symbol);
  StreamPlan plan;
  plan.url = std::string(kKrakenSpotUrl);
  plan.messages.push_back(R"({"method":"subscribe","params":{"channel":"book","depth":)" +
                          std::to_string(kKrakenSpotDepth) + R"(,"symbol":)" + symbols + "}}");
  plan.messages.push_back(R"({"method":"subscribe","params":{"channel":"trade","symbol":)" + symbols + "}}");
  plan.ping_text = std::string(kKrakenSpotPing);
  plan.ping_secs = kKrakenSpotPingSecs;
  return plan;
}

StreamPlan futures_plan(std::string_view symbol) {
  const std::string products = symbol_list(symbol);
  StreamPlan plan;
  plan.url = std::string(kKrakenFuturesUrl);
  plan.messages.push_back(R"({"event":"subscribe","feed":"book","product_ids":)" + products + "}");
  plan.messages.push_back(R"({"event":"subscribe","feed":"trade","product_ids":)" + products + "}");
  plan.messages.push_back(R"({"event":"subscribe","feed":"heartbeat"})");
  return plan;
}


// Levels beyond the subscribed depth are ones the venue has stopped telling
// us about: the farthest go.
void cut_to_depth(OrderBook& book, std::size_t depth) {
  book.bids.keep_nearest(depth);
  book.asks.keep_nearest(depth);
}

void apply_spot(const json::value& message, OrderBook& book, std::int64_t now) {
  std::string_view channel = json_text_at(message, "channel");
  const json::value* data = json_member(message, "data");
  const json::array* rows = data ? data->if_array() : nullptr;
  if (channel == "trade") {
    if (!rows) return;
    // Trades carry an RFC 3339 text time; the arrival time stands in for it.
    for (const json::value& row : *rows) {
      (void)push_venue_trade(book, now, json_f64(json_member(row, "price")), json_f64(json_member(row, "qty")),
                             json_text_at(row, "side") == "buy");
    }
  } else if (channel == "book") {
    const json::value* first = rows && !rows->empty() ? &(*rows)[0] : nullptr;
    const json::value* bids = first ? json_member(*first, "bids") : nullptr;
    const json::value* asks = first ? json_member(*first, "asks") : nullptr;
    apply_book_sides(book, bids, asks, json_text_at(message, "type") == "snapshot");
    cut_to_depth(book, kKrakenSpotDepth);
  }
}

void apply_futures(const json::value& message, OrderBook& book, std::int64_t now) {
  std::string_view feed = json_text_at(message, "feed");
  if (feed == "book") {
    const double price = json_f64(json_member(message, "price"));
    if (!(price > 0)) return;
    const BookLevel level{price_key(price), json_f64(json_member(message, "qty"))};
    apply_delta(json_text_at(message, "side") == "buy" ? book.bids : book.asks, std::span(&level, 1));
  } else if (feed == "trade") {
    const std::int64_t at = venue_time_ms(json_member(message, "time"));
    set_feed_lag(book, now, at);
    (void)push_venue_trade(book, at, json_f64(json_member(message, "price")), json_f64(json_member(message, "qty")),
                           json_text_at(message, "side") == "buy");
  } else if (feed == "book_snapshot") {
    apply_book_sides(book, json_member(message, "bids"), json_member(message, "asks"), true);
  }
  // Anything else: subscription answers, heartbeats, the trade snapshot.
}

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_kraken_stream(std::string venue, std::string symbol) {
  if (venue == "kraken_spot") co_return spot_plan(symbol);
  if (venue == "kraken_perp") co_return futures_plan(symbol);
  co_return Error{venue + ": no market-data connector"};
}

std::optional<std::string> apply_kraken_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now) {
  if (venue == "kraken_spot") {
    apply_spot(message, book, now);
  } else if (venue == "kraken_perp") {
    apply_futures(message, book, now);
  }
  return std::nullopt;
}
