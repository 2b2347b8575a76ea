#include "venues/streams/bitunix.h"

#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/time.h"
#include "venues/instrument.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace {

// The futures API's public stream, and the batch stream the venue's own spot
// web page reads (the spot API has no public push of its own).
constexpr std::string_view kFuturesUrl = "wss://fapi.bitunix.com/public/";
constexpr std::string_view kSpotUrl = "wss://api.bitunix.com/ws-tide-batch/?from=trad";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string futures_subscription(std::string_view symbol) {
  return fmt::format(
      R"({{"args":[{{"ch":"depth_book15","symbol":{0}}},{{"ch":"trade","symbol":{0}}}],"op":"subscribe"}})",
      json_quoted(symbol));
}

std::string spot_subscription(std::string_view lower, std::string_view tick) {
  const std::string channel = fmt::format("spot_{0}_depth_{1},spot_deals_{0}", lower, tick);
  return fmt::format(R"({{"channel":{},"event":"sub"}})", json_quoted(channel));
}

// Futures: each depth push is the whole top of the book; trades are stamped
// with the arrival time and leave the feed lag alone.
void apply_futures(const json::value& message, OrderBook& book, std::int64_t now) {
  std::string_view channel = json_text_at(message, "ch");
  const json::value* data = json_member(message, "data");
  if (channel == "depth_book15") {
    const json::value* bids = data ? json_member(*data, "b") : nullptr;
    const json::value* asks = data ? json_member(*data, "a") : nullptr;
    apply_book_sides(book, bids, asks, true);
  } else if (channel == "trade") {
    const json::array* rows = data ? data->if_array() : nullptr;
    if (!rows) return;
    for (const json::value& row : *rows) {
      push_venue_trade(book, now, json_f64(json_member(row, "p")), json_f64(json_member(row, "v")),
                       json_text_at(row, "s") == "buy");
    }
  }
}

// Spot: every item of "market_items" may carry a whole book and a batch of
// deals, the newest first.
void apply_spot(const json::value& message, OrderBook& book, std::int64_t now) {
  const json::value* items_value = json_member(message, "market_items");
  const json::array* items = items_value ? items_value->if_array() : nullptr;
  if (!items) return;
  for (const json::value& item : *items) {
    if (const json::value* depth = json_member(item, "depth"); depth && depth->is_object()) {
      apply_book_sides(book, json_member(*depth, "bids"), json_member(*depth, "asks"), true);
    }
    const json::value* deals = json_member(item, "deals");
    const json::value* data = deals ? json_member(*deals, "data") : nullptr;
    const json::array* rows = data ? data->if_array() : nullptr;
    if (!rows) continue;
    for (auto it = rows->rbegin(); it != rows->rend(); ++it) {
      const json::value* ts = json_member(*it, "ts");
      const std::int64_t at = ts ? parse_time_ms(*ts) : 0;
      set_feed_lag(book, now, at);
      push_venue_trade(book, at, json_f64(json_member(*it, "price")), json_f64(json_member(*it, "vol")),
                       json_text_at(*it, "side") == "buy");
    }
  }
}

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_bitunix_stream(std::string venue, std::string symbol) {
  // The ping carries the time of the preparation, the same in every ping of
  // the connection.
  const std::int64_t seconds = now_ms() / 1000;
  StreamPlan plan;
  if (venue == "bitunix_usdt") {
    plan.url = std::string(kFuturesUrl);
    plan.messages.push_back(futures_subscription(symbol));
    plan.ping_text = fmt::format(R"({{"op":"ping","ping":{}}})", seconds);
    plan.ping_secs = 20;
    co_return plan;
  }
  if (venue != "bitunix_spot") co_return Error{venue + ": no market-data connector"};

  // The spot channel names the pair's price step.
  std::string_view id = venue;
  Result<std::vector<Instrument>> list = co_await fetch_instruments(id);
  if (!list.ok()) co_return Error{list.error()};
  const Instrument* pair = nullptr;
  for (const Instrument& i : list.value()) {
    if (i.symbol == symbol) {
      pair = &i;
      break;
    }
  }
  if (!pair) co_return Error{"unknown pair"};
  plan.url = std::string(kSpotUrl);
  plan.messages.push_back(spot_subscription(ascii_lower(symbol), pair->tick));
  plan.ping_text = fmt::format(R"({{"event":"ping","ping":{}}})", seconds);
  plan.ping_secs = 10;
  co_return plan;
}

std::optional<std::string> apply_bitunix_message(std::string_view venue, const json::value& message, OrderBook& book,
                                                 std::int64_t now) {
  if (venue == "bitunix_usdt") {
    apply_futures(message, book, now);
  } else if (venue == "bitunix_spot") {
    apply_spot(message, book, now);
  }
  return std::nullopt;
}
