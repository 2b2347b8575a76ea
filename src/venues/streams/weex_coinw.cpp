#include "venues/streams/weex_coinw.h"

#include "book/frame_parser.h"
#include "book/stream_fields.h"
#include "net/http_client.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/text.h"
#include "venues/public_request.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view kWeexSpotWs = "wss://ws-spot.weex.com/v3/ws/public";
constexpr std::string_view kWeexFuturesWs = "wss://ws-contract.weex.com/v3/ws/public";
constexpr std::string_view kWeexFuturesRest = "https://api-contract.weex.com";
// CoinW serves both markets from one host: spot at the root, futures at "/perpum".
constexpr std::string_view kCoinwSpotWs = "wss://ws.futurescw.com";
constexpr std::string_view kCoinwFuturesWs = "wss://ws.futurescw.com/perpum";
constexpr std::string_view kCoinwRest = "https://api.coinw.com";

// WEEX pings us ({"event":"ping"}) and wants this back; it never needs ours.
constexpr std::string_view kWeexPong = R"({"id":1,"method":"PONG"})";
// CoinW drops a socket that sends nothing for a few minutes, snapshots
// flowing or not.
constexpr std::string_view kCoinwPing = R"({"event":"ping"})";
constexpr std::uint32_t kCoinwPingSecs = 20;

std::string_view text_of(const json::value& v, std::string_view key) { return json_text_view(json_member(v, key)); }

// The 200-level book (a snapshot on subscribe, then deltas) and the trades.
StreamPlan weex_plan(std::string_view url, const std::string& symbol) {
  StreamPlan plan;
  plan.url = std::string(url);
  plan.messages = {R"({"id":1,"method":"SUBSCRIBE","params":[)" + json_quoted(symbol + "@depth200") + "," +
                   json_quoted(symbol + "@trade") + "]}"};
  return plan;
}

// {"event":"sub","params":{"biz":..,"pairCode":..,"type":..}}, keys in order.
std::string coinw_sub(std::string_view biz, std::string_view pair_code, std::string_view type) {
  return R"({"event":"sub","params":{"biz":)" + json_quoted(biz) + R"(,"pairCode":)" + json_quoted(pair_code) +
         R"(,"type":)" + json_quoted(type) + "}}";
}

// The spot socket names a pair by its numeric id: returnTicker's "id" of the
// symbol, {"data":{"BTC_USDT":{"id":78,...}}}.
net::awaitable<Result<StreamPlan>> coinw_spot_plan(std::string venue, std::string symbol) {
  PreparedRequest request = fetch_public_json(venue, std::string(kCoinwRest) + "/api/v1/public?command=returnTicker");
  Result<json::value> reply = co_await get_json(std::move(request));
  if (!reply) co_return Error{reply.error()};
  const json::value* data = json_member(*reply, "data");
  const json::value* pair = data ? json_member(*data, symbol) : nullptr;
  const json::value* id = pair ? json_member(*pair, "id") : nullptr;
  std::string code;
  if (std::optional<std::uint64_t> n = json_unsigned(id)) {
    code = std::to_string(*n);
  } else if (id && id->is_string() && !id->as_string().empty()) {
    code = std::string(json_text_view(id));
  } else {
    co_return Error{"unknown pair"};
  }
  StreamPlan plan;
  plan.url = std::string(kCoinwSpotWs);
  plan.messages = {
      coinw_sub("exchange", code, "depth"),
      coinw_sub("exchange", code, "fills"),
      snapshot_item(std::string(kCoinwRest) + "/api/v1/public?command=returnOrderBook&symbol=" +
                    percent_encode(symbol) + "&size=20"),
  };
  plan.ping_text = std::string(kCoinwPing);
  plan.ping_secs = kCoinwPingSecs;
  co_return plan;
}

StreamPlan coinw_futures_plan(const std::string& symbol) {
  StreamPlan plan;
  plan.url = std::string(kCoinwFuturesWs);
  plan.messages = {coinw_sub("futures", symbol, "depth"), coinw_sub("futures", symbol, "fills")};
  plan.ping_text = std::string(kCoinwPing);
  plan.ping_secs = kCoinwPingSecs;
  return plan;
}

// weex_spot and weex_usdt. The futures book starts from the REST snapshot and
// takes every "depth" push as a delta; the spot book is rebuilt by each push
// marked "SNAPSHOT".
std::optional<std::string> apply_weex(bool spot, const json::value& message, OrderBook& book, std::int64_t now) {
  if (!spot) {
    if (const json::value* body = json_member(message, kSnapshotKey)) {
      apply_book_sides(book, json_member(*body, "bids"), json_member(*body, "asks"), true);
      return std::nullopt;
    }
  }
  if (text_of(message, "event") == "ping") return std::string(kWeexPong);
  const std::string_view event = text_of(message, "e");
  if (event == "depth" || (spot && event == "depthSnapshot")) {
    const bool snapshot = spot && text_of(message, "d") == "SNAPSHOT";
    apply_book_sides(book, json_member(message, "b"), json_member(message, "a"), snapshot);
  } else if (event == "trade") {
    const json::value* rows = json_member(message, "d");
    if (!rows || !rows->is_array()) return std::nullopt;
    for (const json::value& row : rows->as_array()) {
      if (!row.is_object()) continue;
      const std::int64_t at = venue_time_ms(json_member(row, "T"));
      set_feed_lag(book, now, at);
      // "m": the buyer was the maker, so the taker sold.
      const json::value* maker = json_member(row, "m");
      const bool is_buy = !(maker && maker->is_bool() && maker->get_bool());
      push_venue_trade(book, at, json_f64(json_member(row, "p")), json_f64(json_member(row, "q")), is_buy);
    }
  }
  return std::nullopt;
}

// CoinW spot wraps each push's body in a JSON text. Parsed into a per-thread
// arena, valid until the next call on this thread; none for anything that is
// not a text holding JSON.
const json::value* coinw_inner(const json::value& message) {
  const json::value* data = json_member(message, "data");
  if (!data || !data->is_string()) return nullptr;
  thread_local FrameParser parser;
  Result<const json::value*> parsed = parser.parse(json_text_view(data));
  return parsed ? *parsed : nullptr;
}

// A level that this delta says is live takes with it every level of the
// other side that it crosses: the venue sends no removal for those.
void clear_crossed(PriceLevels& other, const json::value* rows) {
  const json::array* list = rows ? rows->if_array() : nullptr;
  if (!list) return;
  for (const json::value& row : *list) {
    std::optional<BookLevel> level = parse_trade_or_level(row);
    if (!level || !(level->qty > 0)) continue;
    // Bids at or above the ask, asks at or below the bid.
    other.erase_through(level->price_e8);
  }
}

bool coinw_fill_is_buy(const json::value& fill) {
  std::string side;
  for (std::string_view key : {"type", "side", "direction"}) side += text_of(fill, key);
  std::transform(side.begin(), side.end(), side.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return side.find("buy") != std::string::npos || side.find("long") != std::string::npos || side == "0";
}

void apply_coinw_spot(const json::value& message, OrderBook& book, std::int64_t now) {
  if (const json::value* body = json_member(message, kSnapshotKey)) {
    const json::value* data = json_member(*body, "data");
    apply_book_sides(book, data ? json_member(*data, "bids") : nullptr, data ? json_member(*data, "asks") : nullptr,
                     true);
    return;
  }
  const std::string_view type = text_of(message, "type");
  if (type != "depth" && type != "fills") return;
  const json::value* data = coinw_inner(message);
  if (!data) return;
  if (type == "depth") {
    const json::value* bids = json_member(*data, "bids");
    const json::value* asks = json_member(*data, "asks");
    apply_book_sides(book, bids, asks, false);
    clear_crossed(book.bids, asks);
    clear_crossed(book.asks, bids);
    return;
  }
  // Newest first on the wire: walked backwards so the tape ends on the newest.
  std::span<const json::value> fills = one_or_many(data);
  for (auto it = fills.rbegin(); it != fills.rend(); ++it) {
    const json::value& fill = *it;
    if (!fill.is_object()) continue;
    std::optional<double> price = first_positive_number({"price", "p"}, fill);
    if (!price) continue;
    std::int64_t at = now;
    if (std::optional<std::int64_t> t = first_positive_integer({"time", "createdDate", "t", "T"}, fill)) at = *t;
    set_feed_lag(book, now, at);
    const double qty = first_positive_number({"amount", "quantity", "size", "q", "v"}, fill).value_or(0);
    push_venue_trade(book, at, *price, qty, coinw_fill_is_buy(fill));
  }
}

void apply_coinw_futures(const json::value& message, OrderBook& book, std::int64_t now) {
  const std::string_view type = text_of(message, "type");
  const json::value* data = json_member(message, "data");
  if (!data) return;
  if (type == "depth") {
    const json::value* asks = json_member(*data, "asks");
    if (asks && asks->is_array()) apply_book_sides(book, json_member(*data, "bids"), asks, true);
  } else if (type == "fills") {
    const json::array* rows = data->if_array();
    if (!rows) return;
    for (const json::value& fill : *rows) {
      if (!fill.is_object()) continue;
      const std::int64_t at = venue_time_ms(json_member(fill, "createdDate"));
      set_feed_lag(book, now, at);
      push_venue_trade(book, at, json_f64(json_member(fill, "price")), json_f64(json_member(fill, "quantity")),
                       text_of(fill, "direction") == "long");
    }
  }
}

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_weex_coinw_stream(std::string venue, std::string symbol) {
  if (venue == "weex_spot") co_return weex_plan(kWeexSpotWs, symbol);
  if (venue == "weex_usdt") {
    StreamPlan plan = weex_plan(kWeexFuturesWs, symbol);
    plan.messages.push_back(snapshot_item(std::string(kWeexFuturesRest) + "/capi/v3/market/depth?symbol=" +
                                          percent_encode(symbol) + "&limit=200"));
    co_return plan;
  }
  if (venue == "coinw_spot") {
    Result<StreamPlan> plan = co_await coinw_spot_plan(std::move(venue), std::move(symbol));
    co_return plan;
  }
  if (venue == "coinw_usdt") co_return coinw_futures_plan(symbol);
  co_return Error{venue + ": no market-data connector"};
}

std::optional<std::string> apply_weex_coinw_message(std::string_view venue, const json::value& message, OrderBook& book,
                                                    std::int64_t now) {
  if (venue == "weex_spot") return apply_weex(true, message, book, now);
  if (venue == "weex_usdt") return apply_weex(false, message, book, now);
  if (venue == "coinw_spot") {
    apply_coinw_spot(message, book, now);
  } else if (venue == "coinw_usdt") {
    apply_coinw_futures(message, book, now);
  }
  return std::nullopt;
}
