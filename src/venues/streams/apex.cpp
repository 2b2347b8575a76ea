#include "venues/streams/apex.h"

#include "book/stream_fields.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

#include <utility>

namespace {

// ApexOmni's public quote stream. The query carries the time of the plan.
constexpr std::string_view kApexPublicStream = "wss://quote.omni.apex.exchange/realtime_public";

// ApexOmni pings as often as the venue asks of its clients.
constexpr std::uint32_t kApexPingSecs = 15;

constexpr TradeRowFields kTradeFields{"T", "p", "v", "S", "Buy"};

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_apex_stream(std::string venue, std::string symbol) {
  (void)venue;
  // One time for the URL and every ping of the connection.
  const std::string ms = std::to_string(now_ms());
  StreamPlan plan;
  plan.url = std::string(kApexPublicStream) + "?v=2&timestamp=" + ms;
  json::value subscribe = {{"args", json::array{"orderBook200.H." + symbol, "recentlyTrade.H." + symbol}},
                           {"op", "subscribe"}};
  plan.messages.push_back(write_json(subscribe));
  json::value ping = {{"args", json::array{ms}}, {"op", "ping"}};
  plan.ping_text = write_json(ping);
  plan.ping_secs = kApexPingSecs;
  co_return plan;
}

std::optional<std::string> apply_apex_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now) {
  (void)venue;
  const std::string_view topic = json_text_view(json_member(message, "topic"));
  // The answers to the subscription and the pings carry no topic.
  if (topic.size() < 9) return std::nullopt;
  const json::value* data = json_member(message, "data");
  if (topic.starts_with("orderBook")) {
    const json::value* bids = data ? json_member(*data, "b") : nullptr;
    const json::value* asks = data ? json_member(*data, "a") : nullptr;
    // Only a message that says "snapshot" rebuilds; one without a type is a delta.
    apply_book_sides(book, bids, asks, !not_snapshot(message));
  } else if (topic.size() >= 13 && topic.starts_with("recentlyTrade")) {
    apply_trade_rows(book, data, kTradeFields, now);
  }
  return std::nullopt;
}
