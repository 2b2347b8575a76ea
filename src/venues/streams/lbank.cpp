#include "venues/streams/lbank.h"

#include "book/stream_fields.h"
#include "net/http_client.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "venues/instrument.h"
#include "venues/public_request.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <limits>

namespace {

// Spot speaks LBank's public API stream; futures speak the compact keyed
// protocol of the venue's web front end, which needs the contract's tick.
constexpr std::string_view kSpotUrl = "wss://www.lbkex.net/ws/V2/";
constexpr std::string_view kFuturesUrl = "wss://lbkperpws.lbank.com/ws/v3";
constexpr std::string_view kFuturesInstrumentsUrl =
    "https://lbkperp.lbank.com/cfd/openApi/v1/pub/instrument?productGroup=SwapU";

// The futures front end keeps its socket with a bare "ping" every 6 s; the
// spot server pings us instead and waits for the pong.
constexpr std::string_view kFuturesPing = "ping";
constexpr std::uint32_t kFuturesPingSecs = 6;

// Keys of the futures protocol: "x" is the message kind.
constexpr std::int64_t kFuturesDepth = 3;
constexpr std::int64_t kFuturesTrades = 4;

std::string spot_subscribe(std::string_view symbol, bool depth) {
  json::object o;
  o["action"] = "subscribe";
  if (depth) o["depth"] = "100";
  o["pair"] = symbol;
  o["subscribe"] = depth ? "depth" : "trade";
  return write_json(o);
}

std::string futures_subscribe(std::string instrument, std::int64_t kind, std::string_view request_id) {
  json::object o;
  o["a"] = json::object{{"i", std::move(instrument)}};
  o["x"] = kind;
  o["y"] = request_id;
  o["z"] = 1;
  return write_json(o);
}

// A whole JSON number that fits an i64; "x":3.0 is no message kind.
std::optional<std::int64_t> whole_number(const json::value* v) {
  if (!v) return std::nullopt;
  if (const std::int64_t* i = v->if_int64()) return *i;
  if (const std::uint64_t* u = v->if_uint64();
      u && *u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(*u);
  return std::nullopt;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The contract's price tick as plain decimal text, or none when the list
// has no such contract.
std::optional<std::string> futures_tick(const json::value& reply, std::string_view symbol) {
  const json::value* data = json_member(reply, "data");
  if (!data || !data->is_array()) return std::nullopt;
  for (const json::value& contract : data->as_array()) {
    const json::value* s = json_member(contract, "symbol");
    if (s && s->is_string() && s->as_string() == symbol) return format_decimal(json_f64(json_member(contract, "priceTick")));
  }
  return std::nullopt;
}

std::optional<std::string> apply_spot(const json::value& message, OrderBook& book, std::int64_t now) {
  if (json_text_view(json_member(message, "action")) == "ping") {
    // The pong carries the ping's value as it came, whatever its type.
    json::object pong;
    pong["action"] = "pong";
    const json::value* value = json_member(message, "ping");
    pong["pong"] = value ? *value : json::value();
    return write_json(pong);
  }
  const std::string_view type = json_text_view(json_member(message, "type"));
  if (type == "depth") {
    const json::value* depth = json_member(message, "depth");
    if (depth && depth->is_object()) apply_book_sides(book, json_member(*depth, "bids"), json_member(*depth, "asks"), true);
  } else if (type == "trade") {
    const json::value* trade = json_member(message, "trade");
    if (!trade || !trade->is_object()) return std::nullopt;
    const double price = json_f64(json_member(*trade, "price"));
    const double qty = json_f64(json_member(*trade, "volume"));
    // "buy" and its longer forms ("buy_market") are taker buys.
    const bool is_buy = starts_with(json_text_view(json_member(*trade, "direction")), "buy");
    // The spot "TS" is a text without a zone, so trades take the arrival time.
    push_venue_trade(book, now, price, qty, is_buy);
  }
  return std::nullopt;
}

void apply_futures_trade(const json::value& trade, std::int64_t at, OrderBook& book) {
  const double price = json_f64(json_member(trade, "c"));
  const double qty = json_f64(json_member(trade, "b"));
  const bool is_buy = json_text(json_member(trade, "d")) == "0";
  push_venue_trade(book, at, price, qty, is_buy);
}

void apply_futures(const json::value& message, OrderBook& book, std::int64_t now) {
  if (!message.is_object()) return;  // the answer to "ping" and the like
  const std::optional<std::int64_t> kind = whole_number(json_member(message, "x"));
  if (kind == kFuturesDepth) {
    // Each depth push is the whole picture of both sides.
    apply_book_sides(book, json_member(message, "b"), json_member(message, "s"), true);
  } else if (kind == kFuturesTrades) {
    const std::int64_t at = whole_number(json_member(message, "w")).value_or(now);
    for (const json::value& trade : one_or_many(json_member(message, "d"))) apply_futures_trade(trade, at, book);
  }
}

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_lbank_stream(std::string venue, std::string symbol) {
  StreamPlan plan;
  if (venue == "lbank_spot") {
    plan.url = std::string(kSpotUrl);
    plan.messages.push_back(spot_subscribe(symbol, true));
    plan.messages.push_back(spot_subscribe(symbol, false));
    co_return plan;
  }

  PreparedRequest request = fetch_public_json(venue, std::string(kFuturesInstrumentsUrl));
  Result<json::value> reply = co_await get_json(std::move(request));
  if (!reply) co_return Error{reply.error()};
  std::optional<std::string> tick = futures_tick(reply.value(), symbol);
  if (!tick) {
    co_return Error{is_english() ? fmt::format("LBank: contract {} not found", symbol)
                                 : fmt::format("LBank: нет контракта {}", symbol)};
  }
  plan.url = std::string(kFuturesUrl);
  plan.messages.push_back(futures_subscribe(fmt::format("{}_{}_25", symbol, *tick), kFuturesDepth, "3000000001"));
  plan.messages.push_back(futures_subscribe(symbol, kFuturesTrades, "4000000001"));
  plan.ping_text = std::string(kFuturesPing);
  plan.ping_secs = kFuturesPingSecs;
  co_return plan;
}

std::optional<std::string> apply_lbank_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now) {
  if (venue == "lbank_spot") return apply_spot(message, book, now);
  apply_futures(message, book, now);
  return std::nullopt;
}
