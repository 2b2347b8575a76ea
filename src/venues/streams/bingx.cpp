#include "venues/streams/bingx.h"

#include "book/stream_fields.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

namespace {

constexpr std::string_view kSwapWs = "wss://open-api-swap.bingx.com/swap-market";
constexpr std::string_view kSpotWs = "wss://open-api-ws.bingx.com/market";

std::string subscription(std::string_view data_type, std::string_view id) {
  std::string out = R"({"dataType":)";
  write_json_string(out, data_type);
  out += R"(,"id":)";
  write_json_string(out, id);
  out += R"(,"reqType":"sub"})";
  return out;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

}  // namespace

// No REST step and no client ping: BingX's heartbeat is the text "Ping",
// which the runner answers. Each depth push is the whole book, 100 levels a side.
net::awaitable<Result<StreamPlan>> prepare_bingx_stream(std::string venue, std::string symbol) {
  StreamPlan plan;
  std::string depth = symbol;
  if (venue == "bingx_swap") {
    plan.url = std::string(kSwapWs);
    depth += "@depth100@500ms";
  } else if (venue == "bingx_spot") {
    plan.url = std::string(kSpotWs);
    depth += "@depth100";
  } else {
    co_return Error{venue + ": no market-data connector"};
  }
  plan.messages = {subscription(depth, "d"), subscription(symbol + "@trade", "t")};
  co_return plan;
}

std::optional<std::string> apply_bingx_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now) {
  (void)venue;  // both ids read alike
  const std::string_view data_type = json_text_view(json_member(message, "dataType"));
  const json::value* data = json_member(message, "data");
  if (contains(data_type, "@depth")) {
    apply_book_sides(book, data ? json_member(*data, "bids") : nullptr, data ? json_member(*data, "asks") : nullptr,
                     true);
  } else if (contains(data_type, "@trade")) {
    // The swap stream sends a list, the spot stream one trade per message.
    for (const json::value& trade : one_or_many(data)) {
      if (!trade.is_object()) continue;
      const std::int64_t at = venue_time_ms(json_member(trade, "T"));
      set_feed_lag(book, now, at);
      // "m": the buyer was the maker, so the taker sold; without it, a buy.
      const json::value* maker = json_member(trade, "m");
      const bool is_buy = !(maker && maker->is_bool() && maker->get_bool());
      push_venue_trade(book, at, json_f64(json_member(trade, "p")), json_f64(json_member(trade, "q")), is_buy);
    }
  }
  return std::nullopt;
}
