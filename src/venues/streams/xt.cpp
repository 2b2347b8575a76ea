#include "venues/streams/xt.h"

#include "book/stream_fields.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

namespace {

constexpr std::string_view kSpotUrl = "wss://stream.xt.com/public";
constexpr std::string_view kFuturesUrl = "wss://fstream.xt.com/ws/market";

// XT drops a connection that stays silent; its keep-alive is a bare "ping"
// text, answered with a bare "pong" that is no JSON.
constexpr std::string_view kPing = "ping";
constexpr std::uint32_t kPingSecs = 20;

// Spot "b" says the buyer was the maker: the taker sold. Without the flag
// the trade counts as a buy.
bool spot_taker_bought(const json::value& data) {
  const json::value* b = json_member(data, "b");
  const bool* maker_bought = b ? b->if_bool() : nullptr;
  return !maker_bought || !*maker_bought;
}

void apply_trade(std::string_view venue, const json::value& data, OrderBook& book, std::int64_t now) {
  const std::int64_t at = venue_time_ms(json_member(data, "t"));
  set_feed_lag(book, now, at);
  const double price = json_f64(json_member(data, "p"));
  const bool spot = venue == "xt_spot";
  const double qty = json_f64(json_member(data, spot ? "q" : "a"));
  const bool is_buy = spot ? spot_taker_bought(data) : json_text_view(json_member(data, "m")) == "BID";
  push_venue_trade(book, at, price, qty, is_buy);
}

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_xt_stream(std::string venue, std::string symbol) {
  StreamPlan plan;
  plan.url = std::string(venue == "xt_spot" ? kSpotUrl : kFuturesUrl);
  json::object subscribe;
  subscribe["id"] = "1";
  subscribe["method"] = "subscribe";
  subscribe["params"] = json::array{json::string("depth@" + symbol + ",50"), json::string("trade@" + symbol)};
  plan.messages.push_back(write_json(subscribe));
  plan.ping_text = std::string(kPing);
  plan.ping_secs = kPingSecs;
  co_return plan;
}

std::optional<std::string> apply_xt_message(std::string_view venue, const json::value& message, OrderBook& book,
                                            std::int64_t now) {
  const json::value* data = json_member(message, "data");
  if (!data || !data->is_object()) return std::nullopt;
  const std::string_view topic = json_text_view(json_member(message, "topic"));
  if (topic == "depth") {
    // Every depth push is the whole top 50: it replaces the book.
    apply_book_sides(book, json_member(*data, "b"), json_member(*data, "a"), true);
  } else if (topic == "trade") {
    apply_trade(venue, *data, book, now);
  }
  return std::nullopt;
}
