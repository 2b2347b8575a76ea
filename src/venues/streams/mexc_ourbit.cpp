#include "venues/streams/mexc_ourbit.h"

#include "book/stream_fields.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/text.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

namespace {

// MEXC and Ourbit run the same engine: the futures ids speak the contract
// JSON protocol at "/edge"; the spot ids subscribe by channel name, MEXC's in
// protobuf frames, Ourbit's in JSON, each with a REST book to start from.
constexpr std::string_view kMexcFuturesWs = "wss://contract.mexc.com/edge";
constexpr std::string_view kMexcSpotWs = "wss://wbs-api.mexc.com/ws";
constexpr std::string_view kMexcSpotRest = "https://api.mexc.com";
constexpr std::string_view kOurbitFuturesWs = "wss://futures.ourbit.com/edge";
constexpr std::string_view kOurbitSpotWs = "wss://wbs.ourbit.com/ws";
constexpr std::string_view kOurbitSpotRest = "https://api.ourbit.com";

// The contract socket closes after a minute without a ping; the spot socket
// after a minute without traffic, and a quiet pair can be silent that long.
constexpr std::uint32_t kFuturesPingSecs = 15;
constexpr std::uint32_t kSpotPingSecs = 20;

// The aggregated 100 ms pushes, whose protobuf bodies are fields 313 and 314.
constexpr std::string_view kMexcDepthChannel = "spot@public.aggre.depth.v3.api.pb@100ms@";
constexpr std::string_view kMexcDealsChannel = "spot@public.aggre.deals.v3.api.pb@100ms@";
// Ourbit still serves the JSON channels: "c" names the channel, "d" the body.
constexpr std::string_view kOurbitDepthChannel = "spot@public.increase.depth.v3.api@";
constexpr std::string_view kOurbitDealsChannel = "spot@public.deals.v3.api@";

StreamPlan futures_plan(std::string_view url, const std::string& symbol) {
  const std::string sym = json_quoted(symbol);
  StreamPlan plan;
  plan.url = std::string(url);
  plan.messages = {R"({"method":"sub.depth.full","param":{"limit":20,"symbol":)" + sym + "}}",
                   R"({"method":"sub.deal","param":{"symbol":)" + sym + "}}"};
  plan.ping_text = R"({"method":"ping"})";
  plan.ping_secs = kFuturesPingSecs;
  return plan;
}

StreamPlan spot_plan(std::string_view url, std::string_view rest, std::string_view depth_channel,
                     std::string_view deals_channel, const std::string& symbol) {
  StreamPlan plan;
  plan.url = std::string(url);
  plan.messages = {
      R"({"method":"SUBSCRIPTION","params":[)" + json_quoted(std::string(depth_channel) + symbol) + "," +
          json_quoted(std::string(deals_channel) + symbol) + "]}",
      snapshot_item(std::string(rest) + "/api/v3/depth?symbol=" + percent_encode(symbol) + "&limit=1000"),
  };
  plan.ping_text = R"({"method":"PING"})";
  plan.ping_secs = kSpotPingSecs;
  return plan;
}

std::string_view text_of(const json::value& v, std::string_view key) { return json_text_view(json_member(v, key)); }

// One trade of any of the four ids: time "t" in ms, price "p", quantity "v";
// `buy` says which side the taker took.
void push_deal(OrderBook& book, const json::value& deal, bool buy, std::int64_t now) {
  if (!deal.is_object()) return;
  const std::int64_t at = venue_time_ms(json_member(deal, "t"));
  set_feed_lag(book, now, at);
  push_venue_trade(book, at, json_f64(json_member(deal, "p")), json_f64(json_member(deal, "v")), buy);
}

// The spot deals: "S" 1 is a taker buy, 2 a taker sell.
void push_spot_deals(OrderBook& book, const json::value* deals, std::int64_t now) {
  const json::array* rows = deals ? deals->if_array() : nullptr;
  if (!rows) return;
  for (const json::value& deal : *rows) push_deal(book, deal, json_f64(json_member(deal, "S")) == 1, now);
}

// The REST book both spot ids start from, {"__snapshot": {"bids":..,"asks":..}}.
bool apply_spot_snapshot(const json::value& message, OrderBook& book) {
  const json::value* body = json_member(message, kSnapshotKey);
  if (!body) return false;
  apply_book_sides(book, json_member(*body, "bids"), json_member(*body, "asks"), true);
  return true;
}

// mexc_usdt and ourbit_usdt: a full book of 20 levels a side per push, and
// deals as a list or, from older gateways, one object.
void apply_futures(const json::value& message, OrderBook& book, std::int64_t now) {
  const std::string_view channel = text_of(message, "channel");
  const json::value* data = json_member(message, "data");
  if (!data) return;
  if (channel == "push.depth.full") {
    const json::value* asks = json_member(*data, "asks");
    if (!asks || !asks->is_array()) return;
    apply_book_sides(book, json_member(*data, "bids"), asks, true);
  } else if (channel == "push.deal") {
    for (const json::value& deal : one_or_many(data)) push_deal(book, deal, json_f64(json_member(deal, "T")) == 1, now);
  }
}

// mexc_spot: the runner decodes the protobuf pushes into {"depth": ...} and
// {"deals": [...]}; depth pushes are deltas on the REST book.
void apply_mexc_spot(const json::value& message, OrderBook& book, std::int64_t now) {
  if (apply_spot_snapshot(message, book)) return;
  if (const json::value* depth = json_member(message, "depth")) {
    apply_book_sides(book, json_member(*depth, "bids"), json_member(*depth, "asks"), false);
    return;
  }
  push_spot_deals(book, json_member(message, "deals"), now);
}

void apply_ourbit_spot(const json::value& message, OrderBook& book, std::int64_t now) {
  if (apply_spot_snapshot(message, book)) return;
  const std::string_view channel = text_of(message, "c");
  const json::value* body = json_member(message, "d");
  if (!body || !body->is_object()) return;
  if (channel.find("increase.depth") != std::string_view::npos) {
    apply_book_sides(book, json_member(*body, "bids"), json_member(*body, "asks"), false);
  } else if (channel.find("deals") != std::string_view::npos) {
    push_spot_deals(book, json_member(*body, "deals"), now);
  }
}

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_mexc_ourbit_stream(std::string venue, std::string symbol) {
  if (venue == "mexc_usdt") co_return futures_plan(kMexcFuturesWs, symbol);
  if (venue == "ourbit_usdt") co_return futures_plan(kOurbitFuturesWs, symbol);
  if (venue == "mexc_spot")
    co_return spot_plan(kMexcSpotWs, kMexcSpotRest, kMexcDepthChannel, kMexcDealsChannel, symbol);
  if (venue == "ourbit_spot")
    co_return spot_plan(kOurbitSpotWs, kOurbitSpotRest, kOurbitDepthChannel, kOurbitDealsChannel, symbol);
  co_return Error{venue + ": no market-data connector"};
}

std::optional<std::string> apply_mexc_ourbit_message(std::string_view venue, const json::value& message,
                                                     OrderBook& book, std::int64_t now) {
  if (venue == "mexc_usdt" || venue == "ourbit_usdt") {
    apply_futures(message, book, now);
  } else if (venue == "mexc_spot") {
    apply_mexc_spot(message, book, now);
  } else if (venue == "ourbit_spot") {
    apply_ourbit_spot(message, book, now);
  }
  return std::nullopt;
}
