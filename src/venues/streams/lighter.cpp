#include "venues/streams/lighter.h"

#include "book/stream_fields.h"
#include "net/http_client.h"
#include "shell/json.h"
#include "venues/public_request.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

#include <fmt/format.h>

#include <utility>

namespace {

constexpr std::string_view kMarketsUrl = "https://mainnet.zklighter.elliot.ai/api/v1/orderBooks";
constexpr std::string_view kStreamUrl = "wss://mainnet.zklighter.elliot.ai/stream";

// Trade times come in ms or µs; 10000000000001 and above (the year 2286 in
// ms) can only be µs.
constexpr std::int64_t kMicrosFrom = 10'000'000'000'001;

// The market id of the first market named `symbol`; none when there is no
// such market or its id is not a non-negative integer.
std::optional<std::uint64_t> market_id_of(const json::value& reply, std::string_view symbol) {
  const json::value* books = json_member(reply, "order_books");
  const json::array* list = books ? books->if_array() : nullptr;
  if (!list) return std::nullopt;
  for (const json::value& market : *list) {
    const json::value* name = json_member(market, "symbol");
    if (!name || !name->is_string() || name->get_string() != symbol) continue;
    return json_unsigned(json_member(market, "market_id"));
  }
  return std::nullopt;
}

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_lighter_stream(std::string venue, std::string symbol) {
  if (venue != "lighter_perp") co_return Error{venue + ": no market-data connector"};
  // The channels name the market by its index in the venue's market list.
  PreparedRequest request = fetch_public_json(venue, std::string(kMarketsUrl));
  Result<json::value> reply = co_await get_json(std::move(request));
  if (!reply.ok()) co_return Error{reply.error()};
  std::optional<std::uint64_t> id = market_id_of(reply.value(), symbol);
  if (!id) co_return Error{"unknown market"};
  StreamPlan plan;
  plan.url = std::string(kStreamUrl);
  plan.messages.push_back(fmt::format(R"({{"channel":"order_book/{}","type":"subscribe"}})", *id));
  plan.messages.push_back(fmt::format(R"({{"channel":"trade/{}","type":"subscribe"}})", *id));
  co_return plan;
}

std::optional<std::string> apply_lighter_message(std::string_view venue, const json::value& message, OrderBook& book,
                                                 std::int64_t now) {
  (void)venue;
  const json::value* type_value = json_member(message, "type");
  if (!type_value || !type_value->is_string()) return std::nullopt;
  const std::string_view type = json_text_view(type_value);
  if (type.size() >= 10 && type.ends_with("order_book")) {
    // "subscribed/order_book" is the whole book, "update/order_book" a delta.
    const json::value* side_book = json_member(message, "order_book");
    const json::value* bids = side_book ? json_member(*side_book, "bids") : nullptr;
    const json::value* asks = side_book ? json_member(*side_book, "asks") : nullptr;
    apply_book_sides(book, bids, asks, type.starts_with("subscribed"));
  } else if (type.size() >= 5 && type.ends_with("trade")) {
    // The batch that answers the subscription is read like every later one.
    const json::value* trades = json_member(message, "trades");
    const json::array* rows = trades ? trades->if_array() : nullptr;
    if (!rows) return std::nullopt;
    for (const json::value& row : *rows) {
      std::int64_t at = venue_time_ms(json_member(row, "timestamp"));
      if (at >= kMicrosFrom) at /= 1000;
      set_feed_lag(book, now, at);
      // The resting order was the ask: the taker bought.
      const json::value* maker_ask = json_member(row, "is_maker_ask");
      const bool is_buy = maker_ask && maker_ask->is_bool() && maker_ask->get_bool();
      push_venue_trade(book, at, json_f64(json_member(row, "price")), json_f64(json_member(row, "size")), is_buy);
    }
  }
  return std::nullopt;
}
