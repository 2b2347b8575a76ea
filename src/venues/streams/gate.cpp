#include "venues/streams/gate.h"

#include "book/stream_fields.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "venues/streams/stream_apply.h"

#include <cmath>
#include <span>

namespace {

constexpr std::string_view kGateFuturesUrl = "wss://fx-ws.gateio.ws/v4/ws/usdt";
constexpr std::string_view kGateSpotUrl = "wss://api.gateio.ws/ws/v4/";
constexpr std::uint32_t kGatePingSecs = 20;

struct GateChannels {
  std::string_view url, book, book_interval, trades, ping;
};

constexpr GateChannels kFutures{kGateFuturesUrl, "futures.order_book", "0", "futures.trades", "futures.ping"};
constexpr GateChannels kSpot{kGateSpotUrl, "spot.order_book", "100ms", "spot.trades", "spot.ping"};


void drop_empty_levels(PriceLevels& side) {
  side.erase_if([](const PriceLevels::value_type& level) { return level.second == 0; });
}

// The legacy futures book also pushes "update" events whose result is a list
// of changed levels, {"p": price, "s": size}: the size is the level's new
// total, positive on the bid side, negative on the ask side, 0 when the level
// is gone. Read as a full view, such a push would empty the book.
void apply_level_changes(const json::array& changes, OrderBook& book) {
  for (const json::value& change : changes) {
    const double price = json_f64(json_member(change, "p"));
    const double size = json_f64(json_member(change, "s"));
    if (!(price > 0) || std::isnan(size)) continue;
    const std::int64_t key = price_key(price);
    // A price that moved to the other side leaves the side it was on.
    if (size > 0) {
      book.asks.erase(key);
      const BookLevel level{key, size};
      apply_delta(book.bids, std::span(&level, 1));
    } else if (size < 0) {
      book.bids.erase(key);
      const BookLevel level{key, -size};
      apply_delta(book.asks, std::span(&level, 1));
    } else {
      book.bids.erase(key);
      book.asks.erase(key);
    }
  }
}

// Every other book push of these channels is a full view of the top levels.
void apply_book(const json::value* result, OrderBook& book) {
  if (const json::array* changes = result ? result->if_array() : nullptr) {
    apply_level_changes(*changes, book);
    return;
  }
  const json::value* bids = result ? json_member(*result, "bids") : nullptr;
  const json::value* asks = result ? json_member(*result, "asks") : nullptr;
  apply_book_sides(book, bids, asks, true);
  drop_empty_levels(book.bids);
  drop_empty_levels(book.asks);
}

void apply_trade(std::string_view venue, const json::value& trade, OrderBook& book, std::int64_t now) {
  if (!trade.is_object()) return;
  const std::int64_t at = venue_time_ms(json_member(trade, "create_time_ms"));
  set_feed_lag(book, now, at);
  double qty = 0;
  bool is_buy = false;
  if (venue == "gate_usdt") {
    // Futures sizes are signed contracts: positive is a taker buy.
    const double size = json_f64(json_member(trade, "size"));
    qty = std::fabs(size);
    is_buy = size > 0;
  } else {
    qty = json_f64(json_member(trade, "amount"));
    is_buy = json_text_at(trade, "side") == "buy";
  }
  (void)push_venue_trade(book, at, json_f64(json_member(trade, "price")), qty, is_buy);
}

}  // namespace

StreamPlan gate_stream_plan(std::string_view venue, std::string_view symbol, std::int64_t time_s) {
  StreamPlan plan;
  const GateChannels* c = venue == "gate_usdt" ? &kFutures : venue == "gate_spot" ? &kSpot : nullptr;
  if (!c) return plan;
  const std::string quoted = json_quoted(symbol);
  const std::string time = std::to_string(time_s);
  plan.url = std::string(c->url);
  plan.messages.push_back(R"({"channel":")" + std::string(c->book) + R"(","event":"subscribe","payload":[)" + quoted +
                          R"(,"100",")" + std::string(c->book_interval) + R"("],"time":)" + time + "}");
  plan.messages.push_back(R"({"channel":")" + std::string(c->trades) + R"(","event":"subscribe","payload":[)" +
                          quoted + R"(],"time":)" + time + "}");
  plan.ping_text = R"({"channel":")" + std::string(c->ping) + R"(","time":)" + time + "}";
  plan.ping_secs = kGatePingSecs;
  return plan;
}

net::awaitable<Result<StreamPlan>> prepare_gate_stream(std::string venue, std::string symbol) {
  if (venue != "gate_usdt" && venue != "gate_spot") co_return Error{venue + ": no market-data connector"};
  // One time for the whole connection: the ping repeats the subscriptions' time.
  co_return gate_stream_plan(venue, symbol, now_ms() / 1000);
}

std::optional<std::string> apply_gate_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now) {
  const std::string_view channel = json_text_at(message, "channel");
  const std::string_view event = json_text_at(message, "event");
  const json::value* result = json_member(message, "result");
  if (channel.size() >= 11 && channel.ends_with(".order_book")) {
    if (event == "all" || event == "update") apply_book(result, book);
  } else if (channel.size() >= 7 && channel.ends_with(".trades") && event == "update") {
    if (const json::array* trades = result ? result->if_array() : nullptr) {
      for (const json::value& trade : *trades) apply_trade(venue, trade, book, now);
    } else if (result) {
      apply_trade(venue, *result, book, now);
    }
  }
  // Anything else: subscription answers, pongs, errors.
  return std::nullopt;
}
