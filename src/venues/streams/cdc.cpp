#include "venues/streams/cdc.h"

#include "book/stream_fields.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

#include <utility>

namespace {

// Crypto.com serves spot and perpetuals on one market stream.
constexpr std::string_view kMarketUrl = "wss://stream.crypto.com/exchange/v1/market";

// The first element of an array member; nullptr when there is none.
const json::value* first_of(const json::value* v) {
  const json::array* a = v ? v->if_array() : nullptr;
  return a && !a->empty() ? &a->front() : nullptr;
}

// The venue drops a connection whose heartbeats go unanswered; the answer
// carries the heartbeat's own id back, whatever its type.
std::string heartbeat_reply(const json::value& message) {
  const json::value* id = json_member(message, "id");
  std::string out = "{\"id\":";
  write_json_to(out, id ? *id : json::value(nullptr));
  out += ",\"method\":\"public/respond-heartbeat\"}";
  return out;
}

constexpr TradeRowFields kTradeFields{"t", "p", "q", "s", "BUY"};

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_cdc_stream(std::string venue, std::string symbol) {
  (void)venue;  // both ids speak the same protocol
  json::object params;
  params["channels"] = json::array{json::string("book." + symbol + ".50"), json::string("trade." + symbol)};
  json::object subscribe;
  subscribe["id"] = 1;
  subscribe["method"] = "subscribe";
  subscribe["nonce"] = now_ms();
  subscribe["params"] = std::move(params);
  StreamPlan plan;
  plan.url = std::string(kMarketUrl);
  plan.messages.push_back(write_json(subscribe));
  // No client ping: the venue sends heartbeats and the reader answers them.
  co_return plan;
}

std::optional<std::string> apply_cdc_message(std::string_view venue, const json::value& message, OrderBook& book,
                                             std::int64_t now) {
  (void)venue;
  if (json_text_view(json_member(message, "method")) == "public/heartbeat") return heartbeat_reply(message);

  const json::value* result = json_member(message, "result");
  if (!result) return std::nullopt;
  const json::value* channel_value = json_member(*result, "channel");
  if (!channel_value || !channel_value->is_string()) return std::nullopt;
  const std::string_view channel = json_text_view(channel_value);
  const json::value* data = json_member(*result, "data");

  if (channel == "book.update") {
    // Deltas sit one level deeper than the snapshot, under "update".
    const json::value* first = first_of(data);
    const json::value* update = first ? json_member(*first, "update") : nullptr;
    if (!update) return std::nullopt;
    apply_book_sides(book, json_member(*update, "bids"), json_member(*update, "asks"), false);
  } else if (channel == "book") {
    const json::value* first = first_of(data);
    if (!first || !first->is_object()) return std::nullopt;
    apply_book_sides(book, json_member(*first, "bids"), json_member(*first, "asks"), true);
  } else if (channel == "trade") {
    apply_trade_rows(book, data, kTradeFields, now);
  }
  return std::nullopt;
}
