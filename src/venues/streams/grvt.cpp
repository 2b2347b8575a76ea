#include "venues/streams/grvt.h"

#include "book/stream_fields.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

#include <utility>

namespace {

// GRVT's public market-data stream, full (not lite) field names.
constexpr std::string_view kGrvtMarketData = "wss://market-data.grvt.io/ws/full";

std::string subscribe_text(int id, const std::string& selector, std::string_view stream) {
  json::value v = {{"id", id},
                   {"jsonrpc", "2.0"},
                   {"method", "subscribe"},
                   {"params", {{"selectors", json::array{json::string(selector)}}, {"stream", stream}}}};
  return write_json(v);
}

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_grvt_stream(std::string venue, std::string symbol) {
  (void)venue;
  StreamPlan plan;
  plan.url = std::string(kGrvtMarketData);
  plan.messages.push_back(subscribe_text(1, symbol + "@500-50", "v1.book.s"));
  plan.messages.push_back(subscribe_text(2, symbol + "@500", "v1.trade"));
  // No client ping: GRVT keeps the connection open on its own.
  co_return plan;
}

std::optional<std::string> apply_grvt_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now) {
  (void)venue;
  const json::value* stream = json_member(message, "stream");
  if (!stream || !stream->is_string()) return std::nullopt;
  const std::string_view name = json_text_view(stream);
  const json::value* feed = json_member(message, "feed");
  if (name == "v1.trade") {
    if (!feed) return std::nullopt;
    // GRVT sends times as texts of nanoseconds ("1697788800123000000").
    const std::int64_t at = ns_to_ms(json_member(*feed, "event_time"));
    // A print without a time would sit in a 1970 cluster behind a lag of
    // half a century.
    if (at <= 0) return std::nullopt;
    set_feed_lag(book, now, at);
    const json::value* taker_buyer = json_member(*feed, "is_taker_buyer");
    const bool is_buy = taker_buyer && taker_buyer->is_bool() && taker_buyer->get_bool();
    push_venue_trade(book, at, json_f64(json_member(*feed, "price")), json_f64(json_member(*feed, "size")), is_buy);
  } else if (name == "v1.book.s") {
    // Every book message is a whole snapshot of both sides.
    const json::value* bids = feed ? json_member(*feed, "bids") : nullptr;
    const json::value* asks = feed ? json_member(*feed, "asks") : nullptr;
    apply_book_sides(book, bids, asks, true);
  }
  return std::nullopt;
}
