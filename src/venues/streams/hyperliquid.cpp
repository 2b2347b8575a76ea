#include "venues/streams/hyperliquid.h"

#include "shell/json.h"
#include "shell/json_writer.h"
#include "venues/instruments/hyperliquid.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace {

// Perpetuals and spot share the endpoint and the protocol; only the coin
// differs.
constexpr std::string_view kStreamUrl = "wss://api.hyperliquid.xyz/ws";

std::string subscription(std::string_view quoted_coin, std::string_view type) {
  return fmt::format(R"({{"method":"subscribe","subscription":{{"coin":{},"type":"{}"}}}})", quoted_coin, type);
}

const json::value* element(const json::value* v, std::size_t i) {
  const json::array* a = v ? v->if_array() : nullptr;
  return a && i < a->size() ? &(*a)[i] : nullptr;
}

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_hyperliquid_stream(std::string venue, std::string symbol) {
  std::string coin;
  if (venue == "hl_spot") {
    // A spot pair streams under its id in the venue's spot universe ("@107"),
    // never under the name the terminal shows.
    Result<std::vector<HlSpotMarket>> markets = co_await fetch_hl_spot_markets();
    if (!markets.ok()) co_return Error{markets.error()};
    const HlSpotMarket* found = nullptr;
    for (const HlSpotMarket& m : markets.value()) {
      if (m.symbol == symbol) {
        found = &m;
        break;
      }
    }
    if (!found) co_return Error{"unknown pair"};
    coin = found->coin;
  } else if (venue == "hyperliquid") {
    coin = symbol;
  } else {
    co_return Error{venue + ": no market-data connector"};
  }
  const std::string quoted = json_quoted(coin);
  StreamPlan plan;
  plan.url = std::string(kStreamUrl);
  plan.messages.push_back(subscription(quoted, "l2Book"));
  plan.messages.push_back(subscription(quoted, "trades"));
  plan.ping_text = R"({"method":"ping"})";
  plan.ping_secs = 50;
  co_return plan;
}

std::optional<std::string> apply_hyperliquid_message(std::string_view venue, const json::value& message,
                                                     OrderBook& book, std::int64_t now) {
  (void)venue;  // hl_spot reads exactly as hyperliquid
  // Both data channels have six-letter names; the pong and the subscription
  // answers do not.
  std::string_view channel = json_text_at(message, "channel");
  if (channel.size() != 6) return std::nullopt;
  const json::value* data = json_member(message, "data");
  if (channel == "l2Book") {
    // Every book message is the whole book: [bids, asks], a missing side empty.
    const json::value* levels = data ? json_member(*data, "levels") : nullptr;
    apply_book_sides(book, element(levels, 0), element(levels, 1), true);
  } else if (channel == "trades") {
    const json::array* rows = data ? data->if_array() : nullptr;
    if (!rows) return std::nullopt;
    for (const json::value& row : *rows) {
      const std::int64_t at = venue_time_ms(json_member(row, "time"));
      set_feed_lag(book, now, at);
      push_venue_trade(book, at, json_f64(json_member(row, "px")), json_f64(json_member(row, "sz")),
                       json_text_at(row, "side") == "B");
    }
  }
  return std::nullopt;
}
