#include "venues/streams/bitfinex.h"

#include "book/stream_fields.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

#include <cmath>

namespace {

// The host is a setting; the path is Bitfinex's own.
constexpr std::string_view kBitfinexPublicWs = "wss://api-pub.bitfinex.com/ws/2";

// Element i of an array as a number; a missing element reads as 0.
double element(const json::array& a, std::size_t i) { return i < a.size() ? json_f64(a[i]) : 0.0; }

// One [price, count, amount] level. A level at a count of 0 is gone: it is
// taken from the bids, or from the asks when the bids do not hold it. Any
// other count sets the level on the side the amount's sign names. A price
// that is not above 0 is no level (the shared level reader drops those too).
void apply_level(OrderBook& book, const json::array& level) {
  const double price = element(level, 0);
  const double count = element(level, 1);
  const double amount = element(level, 2);
  if (!(price > 0)) return;
  const std::int64_t key = price_key(price);
  if (count == 0) {
    if (book.bids.erase(key) == 0) book.asks.erase(key);
    return;
  }
  PriceLevels& side = amount > 0 ? book.bids : book.asks;
  side.set(key, std::fabs(amount));
}

// [channel, "te", [id, time, amount, price]]: the taker bought when the
// amount is positive.
void apply_trade(OrderBook& book, const json::value& trade, std::int64_t now) {
  const json::array* t = trade.if_array();
  if (!t) return;
  const std::int64_t at = t->size() > 1 ? venue_time_ms(&(*t)[1]) : 0;
  const double amount = element(*t, 2);
  set_feed_lag(book, now, at);
  (void)push_venue_trade(book, at, element(*t, 3), std::fabs(amount), amount > 0);
}

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_bitfinex_stream(std::string venue, std::string symbol) {
  (void)venue;  // spot and perpetual pairs stream alike
  StreamPlan plan;
  plan.url = std::string(kBitfinexPublicWs);
  plan.messages.push_back(write_json(json::object{
      {"channel", "book"}, {"event", "subscribe"}, {"len", "100"}, {"prec", "P0"}, {"symbol", symbol}}));
  plan.messages.push_back(write_json(json::object{{"channel", "trades"}, {"event", "subscribe"}, {"symbol", symbol}}));
  plan.ping_text = R"({"event":"ping"})";
  plan.ping_secs = 30;
  co_return plan;
}

// Channel ids are not tracked: the book and the trades are told apart by
// the shape of what arrives. Event objects (subscription answers, pongs),
// heartbeats and checksums fall through.
std::optional<std::string> apply_bitfinex_message(std::string_view venue, const json::value& message, OrderBook& book,
                                                  std::int64_t now) {
  (void)venue;
  const json::array* m = message.if_array();
  if (!m || m->size() < 2) return std::nullopt;
  const json::value& body = (*m)[1];
  if (const json::array* rows = body.if_array()) {
    if (rows->empty()) return std::nullopt;
    if (const json::array* first = rows->front().if_array()) {
      // A snapshot of levels; a trades snapshot has four fields per entry
      // and is not read.
      if (first->size() != 3) return std::nullopt;
      book.bids.clear();
      book.asks.clear();
      for (const json::value& row : *rows) {
        if (const json::array* level = row.if_array()) apply_level(book, *level);
      }
    } else if (rows->size() == 3) {
      apply_level(book, *rows);
    }
    return std::nullopt;
  }
  if (json_text_view(&body) == "te" && m->size() >= 3) apply_trade(book, (*m)[2], now);
  return std::nullopt;
}
