#include "venues/streams/htx.h"

#include "book/stream_fields.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

namespace {

constexpr std::string_view kSpotWs = "wss://api.huobi.pro/ws";
constexpr std::string_view kLinearWs = "wss://api.hbdm.com/linear-swap-ws";

std::string subscription(std::string_view id, std::string_view symbol, std::string_view channel) {
  std::string topic = "market.";
  topic += symbol;
  topic += channel;
  std::string out = R"({"id":)";
  write_json_string(out, id);
  out += R"(,"sub":)";
  write_json_string(out, topic);
  out += "}";
  return out;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

}  // namespace

// Both ids: no client ping (HTX pings us), no REST step; every depth push is
// the whole book.
net::awaitable<Result<StreamPlan>> prepare_htx_stream(std::string venue, std::string symbol) {
  StreamPlan plan;
  if (venue == "htx_spot") {
    plan.url = std::string(kSpotWs);
  } else if (venue == "htx_linear") {
    plan.url = std::string(kLinearWs);
  } else {
    co_return Error{venue + ": no market-data connector"};
  }
  plan.messages = {subscription("d", symbol, ".depth.step0"), subscription("t", symbol, ".trade.detail")};
  co_return plan;
}

std::optional<std::string> apply_htx_message(std::string_view venue, const json::value& message, OrderBook& book,
                                             std::int64_t now) {
  (void)venue;  // both ids read alike
  // The server's heartbeat: its value goes back as it came, a number as a number.
  if (const json::value* ping = json_member(message, "ping")) {
    json::object pong;
    pong["pong"] = *ping;
    return write_json(pong);
  }
  const std::string_view channel = json_text_view(json_member(message, "ch"));
  const json::value* tick = json_member(message, "tick");
  if (contains(channel, ".depth.")) {
    apply_book_sides(book, tick ? json_member(*tick, "bids") : nullptr, tick ? json_member(*tick, "asks") : nullptr,
                     true);
  } else if (contains(channel, ".trade.detail")) {
    const json::value* data = tick ? json_member(*tick, "data") : nullptr;
    if (!data || !data->is_array()) return std::nullopt;
    for (const json::value& trade : data->as_array()) {
      if (!trade.is_object()) continue;
      const std::int64_t at = venue_time_ms(json_member(trade, "ts"));
      set_feed_lag(book, now, at);
      push_venue_trade(book, at, json_f64(json_member(trade, "price")), json_f64(json_member(trade, "amount")),
                       json_text_view(json_member(trade, "direction")) == "buy");
    }
  }
  return std::nullopt;
}
