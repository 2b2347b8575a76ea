// place_spot_market_sell: selling a holding at market, one branch per venue.
// The reply is not read for an order id; the venue's acceptance is the
// sender's success, except where a 2xx reply still carries a refusal
// (Binance family codes, Bitunix's placeCode, Bitfinex's "ERROR").
#include "spot/order_frame.h"
#include "spot/order_road.h"
#include "spot/spot_orders.h"

#include "shell/json.h"
#include "shell/lang.h"
#include "trade/orders/placement/placement.h"
#include "trade/session/requests.h"
#include "trade/session/request.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <cmath>
#include <string>
#include <utility>

namespace {

using Done = Result<>;

// One request of the venue road, as the sender takes it.
struct VenueCall {
  std::string path;
  std::string query;
  std::string body;
};

VenueCall json_call(std::string path, json::object body) { return {std::move(path), {}, ordered_json(std::move(body))}; }
VenueCall query_call(std::string path, std::string query) { return {std::move(path), std::move(query), {}}; }

// 0 for a text that is no number, and for "inf" or "nan", which must never
// reach a signed action.
double quantity_number(std::string_view text) {
  double v = 0;
  return parse_decimal(text, v) && std::isfinite(v) ? v : 0;
}

// Hyperliquid has no market order: an immediate-or-cancel sell 5 % under
// the mid price stands for one.
net::awaitable<Done> sell_hl_spot(SpotSessionPtr spot, SessionPtr session, std::string symbol, std::string quantity) {
  Result<HlSpotPair> pair = find_hl_spot_pair(*spot, symbol);
  if (!pair) co_return Error{pair.error()};

  json::object question;
  question["type"] = "allMids";
  net::awaitable<Result<json::value>> asking = post_hl_info(session, json::value(std::move(question)));
  Result<json::value> mids = co_await std::move(asking);
  if (!mids) co_return Error{mids.error()};
  const double mid = json_f64(json_member(*mids, pair->name));
  // "!(mid > 0)" also stops a NaN from becoming a price.
  if (!(mid > 0)) co_return Error{fmt::format(fmt::runtime(tr("нет цены {}")), symbol)};

  Result<HlValue> action = build_hl_spot_order(*spot, symbol, false, 0.95 * mid, quantity_number(quantity), "Ioc");
  if (!action) co_return Error{action.error()};
  net::awaitable<Result<json::value>> posting = post_hl_exchange(std::move(*action), session);
  Result<json::value> posted = co_await std::move(posting);
  if (!posted) co_return Error{posted.error()};
  co_return Done{};
}

net::awaitable<Done> sell_on_venue(SpotSessionPtr spot, SpotVenueBackend road, std::string symbol,
                                   std::string quantity) {
  SessionPtr session = road.session;
  if (!session) co_return Error{"spot: no session"};
  const Venue venue = spot_venue_road(road.venue_id);

  // Phemex and Hyperliquid take the quantity as a number; every other venue
  // sends the text as it is, into a signed query, form or body.
  if (venue != Venue::phemex_spot && venue != Venue::hl_spot) {
    if (Result<> safe = check_spot_quantity(quantity); !safe) co_return Error{safe.error()};
  }

  VenueCall call;
  switch (venue) {
    case Venue::okx_spot:
      call = json_call("/api/v5/trade/order", {{"instId", symbol},
                                               {"tdMode", "cash"},
                                               {"side", "sell"},
                                               {"ordType", "market"},
                                               {"sz", quantity},
                                               {"tgtCcy", "base_ccy"}});
      break;
    case Venue::cdc_spot:
      call = json_call("private/create-order",
                       {{"instrument_name", symbol}, {"side", "SELL"}, {"type", "MARKET"}, {"quantity", quantity}});
      break;
    case Venue::htx_spot: {
      net::awaitable<Result<std::string>> fetching = fetch_htx_spot_account_id(spot, session);
      Result<std::string> account = co_await std::move(fetching);
      if (!account) co_return Error{account.error()};
      call = json_call("/v1/order/orders/place",
                       {{"account-id", *account}, {"symbol", symbol}, {"type", "sell-market"}, {"amount", quantity}});
      break;
    }
    case Venue::gate_spot:
      call = json_call("/spot/orders", {{"currency_pair", symbol},
                                        {"type", "market"},
                                        {"side", "sell"},
                                        {"amount", quantity},
                                        {"time_in_force", "ioc"}});
      break;
    case Venue::upbit_krw:
    case Venue::bithumb_krw: {
      std::string market = venue == Venue::bithumb_krw ? split_symbol_underscore(symbol) : symbol;
      call = json_call("/v1/orders",
                       {{"market", std::move(market)}, {"side", "ask"}, {"volume", quantity}, {"ord_type", "market"}});
      break;
    }
    case Venue::weex_spot:
      call = json_call("/api/v3/order", {{"symbol", symbol}, {"side", "SELL"}, {"type", "MARKET"}, {"quantity", quantity}});
      break;
    case Venue::xt_spot:
      call = json_call("/v4/order", {{"symbol", symbol},
                                     {"side", "SELL"},
                                     {"type", "MARKET"},
                                     {"timeInForce", "IOC"},
                                     {"bizType", "SPOT"},
                                     {"quantity", quantity}});
      break;
    case Venue::kucoin_spot:
      call = json_call("/api/v1/orders", {{"clientOid", std::to_string(next_client_order_ms())},
                                          {"side", "sell"},
                                          {"symbol", symbol},
                                          {"type", "market"},
                                          {"size", quantity}});
      break;
    case Venue::phemex_spot:
      if (Result<> sized = check_spot_size_above_zero(double(phemex_scaled(quantity, symbol_table_value(symbol))));
          !sized)
        co_return Error{sized.error()};
      call = json_call("/spot/orders", {{"symbol", symbol},
                                        {"clOrdID", fmt::format("vtn{}", next_client_order_ms())},
                                        {"side", "Sell"},
                                        {"qtyType", "ByBase"},
                                        {"baseQtyEv", phemex_scaled(quantity, symbol_table_value(symbol))},
                                        {"ordType", "Market"}});
      break;
    case Venue::whitebit_spot:
      call = json_call("/api/v4/order/stock_market", {{"market", symbol}, {"side", "sell"}, {"amount", quantity}});
      break;
    case Venue::bitfinex_spot:
      call = json_call("/v2/auth/w/order/submit",
                       {{"type", "EXCHANGE MARKET"}, {"symbol", symbol}, {"amount", "-" + quantity}});
      break;
    case Venue::bitunix_spot:
      call = json_call("/api/spot/v1/order/place_order",
                       {{"symbol", symbol}, {"side", 1}, {"type", 2}, {"volume", quantity}, {"price", 0}});
      break;
    case Venue::lbank_spot:
      call = query_call("/v2/supplement/create_order.do",
                        fmt::format("symbol={}&type=sell_market&amount={}", symbol, quantity));
      break;
    case Venue::coinw_spot:
      call = query_call("/api/v1/private",
                        fmt::format("command=doTrade&symbol={}&type=1&isMarket=true&amount={}&out_trade_no=vtn{}",
                                    symbol, quantity, next_client_order_ms()));
      break;
    case Venue::kraken_spot: {
      Result<std::string> pair = find_kraken_pair(*spot, symbol);
      if (!pair) co_return Error{pair.error()};
      // The pair name comes from the venue's list, but goes into the signed
      // form as it is all the same.
      if (Result<> safe = check_spot_symbol(*pair); !safe) co_return Error{safe.error()};
      call = {"/0/private/AddOrder", {}, fmt::format("ordertype=market&type=sell&volume={}&pair={}", quantity, *pair)};
      break;
    }
    case Venue::bitget_spot: {
      net::awaitable<Result<json::value>> ordering =
          confirm_bitget_spot_market(spot, session, symbol, "sell", quantity, std::nullopt);
      Result<json::value> placed = co_await std::move(ordering);
      if (!placed) co_return Error{placed.error()};
      co_return Done{};
    }
    case Venue::hl_spot: {
      net::awaitable<Done> selling = sell_hl_spot(spot, session, symbol, quantity);
      co_return co_await std::move(selling);
    }
    case Venue::bingx_spot:
    VT_CASE_VENUES_WITHOUT_SPOT_VENUE_ROAD:
      call = query_call("/openApi/spot/v1/trade/order",
                        fmt::format("symbol={}&side=SELL&type=MARKET&quantity={}", symbol, quantity));
      break;
  }

  net::awaitable<Result<json::value>> sending =
      send_venue_request(session, "POST", std::move(call.path), std::move(call.query), std::move(call.body));
  Result<json::value> reply = co_await std::move(sending);
  if (!reply) co_return Error{reply.error()};
  if (venue == Venue::bitunix_spot) co_return bitunix_place_refusal(*reply);
  if (venue == Venue::bitfinex_spot) co_return bitfinex_refusal(*reply);
  co_return Done{};
}

net::awaitable<Done> sell_spot(SpotSessionPtr spot, std::string symbol, std::string quantity) {
  if (Result<> watched = watch_order_symbol(*spot, symbol, symbol_travels(spot->backend)); !watched)
    co_return Error{watched.error()};
  // A text that is no decimal is refused where it would travel, by its own
  // text; a decimal of 0 by this one.
  if (is_plain_decimal(quantity)) {
    if (Result<> sized = check_spot_size_above_zero(quantity); !sized) co_return Error{sized.error()};
  }

  if (const BinanceClientPtr* binance = std::get_if<BinanceClientPtr>(&spot->backend)) {
    if (Result<> safe = check_spot_quantity(quantity); !safe) co_return Error{safe.error()};
    net::awaitable<Result<json::value>> sending = send_binance_spot_request(
        *binance, "POST", "/api/v3/order", fmt::format("symbol={}&side=SELL&type=MARKET&quantity={}", symbol, quantity));
    Result<json::value> reply = co_await std::move(sending);
    if (!reply) co_return Error{reply.error()};
    co_return check_binance_spot_reply(*reply);
  }
  if (const BybitClientPtr* bybit = std::get_if<BybitClientPtr>(&spot->backend)) {
    if (Result<> safe = check_spot_quantity(quantity); !safe) co_return Error{safe.error()};
    std::string body = ordered_json({{"category", "spot"},
                                     {"symbol", symbol},
                                     {"side", "Sell"},
                                     {"orderType", "Market"},
                                     {"qty", quantity},
                                     {"marketUnit", "baseCoin"}});
    net::awaitable<Result<json::value>> sending = send_bybit_request(*bybit, "/v5/order/create", std::move(body), true);
    Result<json::value> reply = co_await std::move(sending);
    if (!reply) co_return Error{reply.error()};
    co_return Done{};
  }
  const SpotVenueBackend road = std::get<SpotVenueBackend>(spot->backend);
  net::awaitable<Done> selling = sell_on_venue(spot, road, std::move(symbol), std::move(quantity));
  co_return co_await std::move(selling);
}

}  // namespace

net::awaitable<Result<>> place_spot_market_sell(SpotSessionPtr spot, std::string symbol, std::string quantity) {
  if (!spot) co_return Error{"spot: no session"};
  net::awaitable<Done> selling = sell_spot(spot, std::move(symbol), std::move(quantity));
  Done done = co_await std::move(selling);
  co_return masked(*spot, std::move(done));
}
