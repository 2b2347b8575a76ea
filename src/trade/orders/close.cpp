// close_venue_position: one market close per venue id. Most venues take one
// request (a close endpoint, or a reduce-only market order on the other
// side); CoinW, Bitunix, Binance COIN-M and Hyperliquid look something up
// first; the wallet venues hand the order to their signed builders.
//
// Nothing is sent until every local check has passed: a size that would go
// out as 0, a position the positions reader has not seen, outside text that
// would land raw in a signed query or form. A failed close changes no state
// of the session, and nothing is retried.
#include "trade/orders/close.h"

#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/session/loaders.h"
#include "trade/orders/placement/placement.h"
#include "trade/orders/placement/order_build.h"
#include "trade/session/reply.h"
#include "trade/session/requests.h"
#include "trade/session/request.h"
#include "trade/sign/sign.h"
#include "trade/sign/venue_cases.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace {

using Closed = Result<>;

// What a successful reply still has to show before the close counts.
enum class ReplyRule { any, weex, bitget_unified, kraken, bitfinex, binance };

struct CloseCall {
  VenueCall call;
  ReplyRule rule = ReplyRule::any;
};

// The caller's texts and what is read off them once.
struct CloseInput {
  std::string_view symbol;
  std::string_view quantity;
  bool is_long = false;
};

std::string_view pick(bool sell, std::string_view sell_word, std::string_view buy_word) {
  return sell ? sell_word : buy_word;
}

std::string body_text(json::object o) { return write_json(json::value(std::move(o))); }

CloseCall post(std::string path, json::object body, ReplyRule rule = ReplyRule::any) {
  return CloseCall{VenueCall{"POST", std::move(path), {}, body_text(std::move(body))}, rule};
}

Error no_open_position(std::string_view symbol) {
  return Error{fmt::format(fmt::runtime(tr("{}: нет открытой позиции")), symbol)};
}

Error unsupported(const FuturesSession& session) {
  return Error{fmt::format(fmt::runtime(tr("{}: закрытие позиций на этой бирже не поддерживается")),
                           venue_short_name(session.venue))};
}

// The size in coins of a venue that uses the number: a text that does not
// read is refused as it stands, and a size of 0 (or below) closes nothing,
// so it is never sent.
Result<double> coins_to_close(const CloseInput& in) {
  double coins = 0;
  if (!parse_decimal(in.quantity, coins) || !std::isfinite(coins)) return invalid_order_value(in.quantity);
  if (!(coins > 0)) return no_open_position(in.symbol);
  return coins;
}

// Outside text that goes into a query, a form or a path as it is.
Result<> raw_text_ready(std::string_view text) {
  if (!is_safe_request_value(text)) return invalid_order_value(text);
  return {};
}

// The size in contracts of the venues that trade them, as
// format_contract_qty writes it; never 0.
Result<std::string> contracts_to_close(const FuturesSession& session, const CloseInput& in) {
  Result<double> coins = coins_to_close(in);
  if (!coins) return Error{coins.error()};
  std::string contracts = format_contract_qty(session, in.symbol, *coins);
  if (!is_positive_size(contracts)) return size_below_step(session, in.quantity);
  return contracts;
}

// ---- the venues of one request ---------------------------------------------

CloseCall okx_close(const CloseInput& in) {
  return post("/api/v5/trade/close-position", {{"instId", in.symbol}, {"mgnMode", "cross"}});
}

CloseCall cdc_close(const CloseInput& in) {
  return post("private/close-position", {{"instrument_name", in.symbol}, {"type", "MARKET"}});
}

CloseCall gate_close(const CloseInput& in) {
  return post("/futures/usdt/orders",
              {{"close", true}, {"contract", in.symbol}, {"price", "0"}, {"size", 0}, {"tif", "ioc"}});
}

CloseCall weex_close(const CloseInput& in) {
  return post("/capi/v3/closePositions", {{"symbol", in.symbol}}, ReplyRule::weex);
}

Result<CloseCall> bingx_close(const CloseInput& in) {
  if (Result<> ready = raw_text_ready(in.symbol); !ready) return Error{ready.error()};
  return CloseCall{VenueCall{"POST", "/openApi/swap/v2/trade/closeAllPositions", fmt::format("symbol={}", in.symbol), {}}};
}

Result<CloseCall> htx_close(const FuturesSession& s, const CloseInput& in) {
  Result<std::string> contracts = contracts_to_close(s, in);
  if (!contracts) return Error{contracts.error()};
  double back = 0;
  const std::int64_t volume = parse_decimal(*contracts, back) ? round_half_away(back) : 0;
  if (volume < 1) return size_below_step(s, in.quantity);
  return post("/linear-swap-api/v1/swap_cross_lightning_close_position",
              {{"contract_code", in.symbol}, {"direction", pick(in.is_long, "sell", "buy")}, {"volume", volume}});
}

Result<CloseCall> bitget_close(const FuturesSession& s, const CloseInput& in) {
  if (!uses_bitget_unified(s))
    return post("/api/v2/mix/order/close-positions", {{"productType", "USDT-FUTURES"}, {"symbol", in.symbol}});
  // The venue would read an empty symbol as every position of the account.
  if (trim_unicode_space(in.symbol).empty()) {
    return Error{is_english() ? std::string("Bitget: position symbol required")
                              : std::string("Bitget: нужен тикер позиции")};
  }
  return post("/api/v3/trade/close-positions",
              {{"category", "USDT-FUTURES"}, {"posSide", in.is_long ? "long" : "short"}, {"symbol", in.symbol}},
              ReplyRule::bitget_unified);
}

CloseCall blofin_close(const CloseInput& in) {
  return post("/api/v1/trade/close-position", {{"instId", in.symbol}, {"marginMode", "cross"}, {"positionSide", "net"}});
}

Result<CloseCall> phemex_close(FuturesSession& s, const CloseInput& in) {
  // The text goes out as given; it must still name a size above 0.
  if (Result<double> coins = coins_to_close(in); !coins) return Error{coins.error()};
  return post("/g-orders", {{"clOrdID", unique_hex_id(s)},
                            {"ordType", "Market"},
                            {"orderQtyRq", in.quantity},
                            {"posSide", "Merged"},
                            {"reduceOnly", true},
                            {"side", pick(in.is_long, "Sell", "Buy")},
                            {"symbol", in.symbol},
                            {"timeInForce", "ImmediateOrCancel"}});
}

Result<CloseCall> kraken_close(const FuturesSession& s, const CloseInput& in) {
  if (Result<> ready = raw_text_ready(in.symbol); !ready) return Error{ready.error()};
  Result<std::string> contracts = contracts_to_close(s, in);
  if (!contracts) return Error{contracts.error()};
  return CloseCall{VenueCall{"POST", "/api/v3/sendorder", {},
                             fmt::format("orderType=mkt&symbol={}&side={}&size={}&reduceOnly=true", in.symbol,
                                         pick(in.is_long, "sell", "buy"), *contracts)},
                   ReplyRule::kraken};
}

Result<CloseCall> mexc_close(const FuturesSession& s, const CloseInput& in) {
  Result<std::string> contracts = contracts_to_close(s, in);
  if (!contracts) return Error{contracts.error()};
  double vol = 0;
  if (!parse_decimal(*contracts, vol)) vol = 0;
  // "vol" is a JSON number: the writer's float form ("15.5", "3.0").
  return post("/api/v1/private/order/create", {{"openType", 2},
                                               {"positionType", "both"},
                                               {"price", 0},
                                               {"reduceOnly", true},
                                               {"side", in.is_long ? 4 : 2},
                                               {"sideType", pick(in.is_long, "sell", "buy")},
                                               {"symbol", in.symbol},
                                               {"type", 5},
                                               {"vol", vol}});
}

Result<CloseCall> orangex_close(const FuturesSession& s, const CloseInput& in) {
  Result<std::string> contracts = contracts_to_close(s, in);
  if (!contracts) return Error{contracts.error()};
  return post(in.is_long ? "/private/sell" : "/private/buy", {{"amount", *contracts},
                                                             {"instrument_name", in.symbol},
                                                             {"position_side", "BOTH"},
                                                             {"reduce_only", true},
                                                             {"type", "market"}});
}

// WhiteBIT's collateral market order documents no reduce-only member
// (market, side, amount, clientOrderId, stopLoss, takeProfit, positionSide);
// an unknown member would only get the order refused. So a size above the
// position can turn it: the size sent is the one the positions reader showed.
Result<CloseCall> whitebit_close(const CloseInput& in) {
  if (Result<double> coins = coins_to_close(in); !coins) return Error{coins.error()};
  return post("/api/v4/order/collateral/market",
              {{"amount", in.quantity}, {"market", in.symbol}, {"side", pick(in.is_long, "sell", "buy")}});
}

Result<CloseCall> bitfinex_close(const FuturesSession& s, const CloseInput& in) {
  Result<std::string> contracts = contracts_to_close(s, in);
  if (!contracts) return Error{contracts.error()};
  // Bitfinex signs the amount: a sale is negative.
  std::string amount = in.is_long ? "-" + *contracts : *contracts;
  return post("/v2/auth/w/order/submit",
              {{"amount", std::move(amount)}, {"flags", 1024}, {"symbol", in.symbol}, {"type", "MARKET"}},
              ReplyRule::bitfinex);
}

// XT closes by its own count of the side held, which the positions reader
// keeps in the venue's units.
Result<CloseCall> xt_close(const FuturesSession& s, const CloseInput& in) {
  if (Result<> ready = raw_text_ready(in.symbol); !ready) return Error{ready.error()};
  const std::int64_t held = s.side_holdings.read([&](const TextMap<SideHolding>& map) -> std::int64_t {
    auto it = map.find(in.symbol);
    if (it == map.end()) return 0;
    return round_half_away(in.is_long ? it->second.long_qty : it->second.short_qty);
  });
  if (held < 1) return no_open_position(in.symbol);
  return CloseCall{VenueCall{"POST", "/future/trade/v1/order/create", {},
                             fmt::format("orderSide={}&orderType=MARKET&origQty={}&positionSide={}&symbol={}",
                                         pick(in.is_long, "SELL", "BUY"), held, in.is_long ? "LONG" : "SHORT",
                                         in.symbol)}};
}

CloseCall kucoin_close(FuturesSession& s, const CloseInput& in) {
  // The millisecond alone repeats when two closes leave at once.
  return post("/api/v1/orders",
              {{"clientOid", unique_hex_id(s)}, {"closeOrder", true}, {"symbol", in.symbol}, {"type", "market"}});
}

// ---- the reply rules --------------------------------------------------------

Closed weex_reply(const json::value& reply) {
  const json::array* rows = reply.if_array();
  if (!rows) return {};
  for (const json::value& row : *rows) {
    const json::value* success = json_member(row, "success");
    if (success && success->is_bool() && !success->get_bool()) return Error{json_text(json_member(row, "errorMessage"))};
  }
  return {};
}

Closed bitget_unified_reply(const json::value& reply) {
  const json::value* list = json_member(reply, "list");
  const json::array* rows = list ? list->if_array() : nullptr;
  if (!rows || rows->empty()) {
    return Error{is_english() ? std::string("Bitget: position close unconfirmed")
                              : std::string("Bitget: закрытие позиции не подтверждено")};
  }
  for (const json::value& row : *rows) {
    const std::string code = json_text(json_member(row, "code"));
    if (code != "00000") return Error{fmt::format("Bitget: {} {}", code, json_text(json_member(row, "msg")))};
  }
  return {};
}

Closed read_close_reply(ReplyRule rule, json::value reply) {
  switch (rule) {
    case ReplyRule::any: return {};
    case ReplyRule::weex: return weex_reply(reply);
    case ReplyRule::bitget_unified: return bitget_unified_reply(reply);
    case ReplyRule::kraken: {
      Result<OrderId> status = read_kraken_send_status(reply);
      if (!status) return Error{status.error()};
      return {};
    }
    case ReplyRule::bitfinex: {
      Result<json::value> read = read_failure_reason(std::move(reply));
      if (!read) return Error{read.error()};
      return {};
    }
    case ReplyRule::binance: return check_binance_reply(reply, BinanceNeeds::order);
  }
  return {};
}

// Awaitables are named before they are awaited (g++ 12 and temporaries
// inside co_await).
net::awaitable<Result<json::value>> send_call(SessionPtr session, VenueCall call) {
  net::awaitable<Result<json::value>> sending = send_venue_request(
      std::move(session), std::move(call.method), std::move(call.path), std::move(call.query), std::move(call.body));
  co_return co_await std::move(sending);
}

net::awaitable<Closed> send_close(SessionPtr session, Result<CloseCall> built) {
  if (!built) co_return Error{built.error()};
  CloseCall close = std::move(built).value();
  net::awaitable<Result<json::value>> sending = send_call(std::move(session), std::move(close.call));
  Result<json::value> reply = co_await std::move(sending);
  if (!reply) co_return Error{reply.error()};
  co_return read_close_reply(close.rule, std::move(reply).value());
}

// ---- the venues that look something up first --------------------------------

std::string position_id(const FuturesSession& s, std::string_view key) {
  return s.coinw_position_ids.read([&](const TextMap<std::string>& ids) {
    auto it = ids.find(key);
    return it == ids.end() ? std::string() : it->second;
  });
}

net::awaitable<Closed> close_coinw(SessionPtr session, CloseInput in) {
  const std::string symbol(in.symbol);
  const std::string id = position_id(*session, fmt::format("cw:{}:{}", symbol, in.is_long ? "long" : "short"));
  if (id.empty()) co_return Error{std::string(tr("CoinW: позиция не найдена — обнови"))};
  if (Result<> ready = raw_text_ready(id); !ready) co_return Error{ready.error()};
  Result<double> coins = coins_to_close(in);
  if (!coins) co_return Error{coins.error()};

  net::awaitable<Result<double>> sizing = fetch_coinw_lot_sizes(session, symbol);
  Result<double> lot = co_await std::move(sizing);
  if (!lot) co_return Error{lot.error()};
  // A lot of 0 would make the count the largest integer the venue reads.
  if (!(*lot > 0) || !std::isfinite(*lot))
    co_return Error{fmt::format(fmt::runtime(tr("CoinW: {} не найден")), symbol)};
  const std::int64_t count = round_half_away(*coins / *lot);
  if (count < 1) co_return no_open_position(symbol);

  net::awaitable<Closed> closing = send_close(
      session, CloseCall{VenueCall{"DELETE", "/v1/perpum/positions",
                                   fmt::format("id={}&positionType=execute&closeNum={}", id, count), {}}});
  co_return co_await std::move(closing);
}

net::awaitable<Closed> close_bitunix(SessionPtr session, CloseInput in) {
  const std::string id = position_id(*session, in.symbol);
  if (id.empty()) co_return Error{std::string(tr("позиция ещё не загружена, повтори через секунду"))};
  net::awaitable<Closed> closing = send_close(session, post("/api/v1/futures/trade/flash_close_position", {{"positionId", id}}));
  co_return co_await std::move(closing);
}

// Binance COIN-M: the side and the count come from the venue's own signed
// amount of the one-way row, not from the caller.
net::awaitable<Closed> close_coinm(SessionPtr session, CloseInput in) {
  if (Result<> ready = raw_text_ready(in.symbol); !ready) co_return Error{ready.error()};
  net::awaitable<Result<json::value>> reading = send_call(session, VenueCall{"GET", "/dapi/v1/positionRisk", {}, {}});
  Result<json::value> risk = co_await std::move(reading);
  if (!risk) co_return Error{risk.error()};

  const json::value* one_way = nullptr;
  bool hedged = false;  // a LONG or SHORT row holds something
  if (const json::array* rows = risk->if_array()) {
    for (const json::value& row : *rows) {
      if (json_text(json_member(row, "symbol")) != in.symbol) continue;
      const json::value* side = json_member(row, "positionSide");
      const json::string* side_text = side ? side->if_string() : nullptr;
      if (!side_text) continue;
      if (*side_text == "BOTH") {
        if (!one_way) one_way = &row;
      } else if ((*side_text == "LONG" || *side_text == "SHORT") && json_f64(json_member(row, "positionAmt")) != 0) {
        hedged = true;
      }
    }
  }
  const double amount = one_way ? json_f64(json_member(*one_way, "positionAmt")) : 0;
  if (amount == 0 || !std::isfinite(amount)) {
    // A hedge-mode account keeps its amounts on the side rows: reporting
    // success here would leave the position open.
    if (hedged) {
      co_return Error{
          fmt::format(fmt::runtime(tr("{}: хедж-режим — закрытие не отправлено")), venue_short_name(session->venue))};
    }
    co_return Closed{};
  }
  const std::int64_t count = round_half_away(std::fabs(amount));
  if (count < 1) co_return size_below_step(*session, in.quantity);
  net::awaitable<Closed> closing = send_close(
      session, CloseCall{VenueCall{"POST", "/dapi/v1/order",
                                   fmt::format("symbol={}&side={}&type=MARKET&quantity={}&reduceOnly=true", in.symbol,
                                               amount > 0 ? "SELL" : "BUY", count),
                                   {}},
                         ReplyRule::binance});
  co_return co_await std::move(closing);
}

// Hyperliquid has no market order: an immediate-or-cancel limit 5 % through
// the mid price fills like one.
net::awaitable<Closed> close_hyperliquid(SessionPtr session, CloseInput in) {
  Result<double> coins = coins_to_close(in);
  if (!coins) co_return Error{coins.error()};
  net::awaitable<Result<json::value>> asking = post_hl_info(session, json::value{{"type", "allMids"}});
  Result<json::value> mids = co_await std::move(asking);
  if (!mids) co_return Error{mids.error()};
  const double mid = json_f64(json_member(*mids, in.symbol));
  if (!(mid > 0) || !std::isfinite(mid)) {
    co_return Error{is_english() ? fmt::format("no price for {}", in.symbol) : fmt::format("нет цены {}", in.symbol)};
  }
  const double limit = mid * (in.is_long ? 0.95 : 1.05);
  Result<HlValue> action = build_hl_perp_order(*session, in.symbol, !in.is_long, limit, *coins, true, "Ioc");
  if (!action) co_return Error{action.error()};
  // orders[0].s: the size as the venue reads it.
  if (action->item(1).item(0).item(3).text() == "0") co_return size_below_step(*session, in.quantity);
  net::awaitable<Result<json::value>> posting = post_hl_exchange(std::move(action).value(), session);
  Result<json::value> data = co_await std::move(posting);
  if (!data) co_return Error{data.error()};
  co_return Closed{};
}

using WalletBuilder = net::awaitable<Result<json::value>> (*)(SessionPtr, std::string, std::string, double, bool, bool,
                                                              bool);

// The builders find the market price themselves from price "0".
net::awaitable<Closed> close_by_wallet(SessionPtr session, CloseInput in, WalletBuilder build) {
  Result<double> coins = coins_to_close(in);
  if (!coins) co_return Error{coins.error()};
  net::awaitable<Result<json::value>> placing =
      build(session, std::string(in.symbol), "0", *coins, !in.is_long, true, true);
  Result<json::value> reply = co_await std::move(placing);
  if (!reply) co_return Error{reply.error()};
  co_return Closed{};
}

net::awaitable<Closed> refused(SessionPtr session) { co_return unsupported(*session); }

// The close of the session's venue, not yet started; a one-request close has
// its request built already. `in` views texts the caller's frame keeps alive.
net::awaitable<Closed> start_close(SessionPtr session, const CloseInput& in) {
  FuturesSession& s = *session;
  switch (s.venue) {
    case Venue::okx_swap: return send_close(session, okx_close(in));
    case Venue::cdc_perp: return send_close(session, cdc_close(in));
    case Venue::gate_usdt: return send_close(session, gate_close(in));
    case Venue::weex_usdt: return send_close(session, weex_close(in));
    case Venue::bingx_swap: return send_close(session, bingx_close(in));
    case Venue::htx_linear: return send_close(session, htx_close(s, in));
    case Venue::bitget_usdt: return send_close(session, bitget_close(s, in));
    case Venue::blofin_usdt: return send_close(session, blofin_close(in));
    case Venue::phemex_usdt: return send_close(session, phemex_close(s, in));
    case Venue::kraken_perp: return send_close(session, kraken_close(s, in));
    case Venue::mexc_usdt: return send_close(session, mexc_close(s, in));
    case Venue::orangex_usdt: return send_close(session, orangex_close(s, in));
    case Venue::whitebit_usdt: return send_close(session, whitebit_close(in));
    case Venue::bitfinex_perp: return send_close(session, bitfinex_close(s, in));
    case Venue::xt_usdt: return send_close(session, xt_close(s, in));
    case Venue::kucoin_usdt: return send_close(session, kucoin_close(s, in));
    case Venue::coinw_usdt: return close_coinw(session, in);
    case Venue::bitunix_usdt: return close_bitunix(session, in);
    case Venue::binance_coinm: return close_coinm(session, in);
    case Venue::hyperliquid: return close_hyperliquid(session, in);
    case Venue::lighter_perp: return close_by_wallet(session, in, place_lighter_order);
    case Venue::grvt_perp: return close_by_wallet(session, in, place_grvt_order);
    case Venue::edgex_perp: return close_by_wallet(session, in, place_edgex_order);
    case Venue::apex_usdt: return close_by_wallet(session, in, place_apex_order);
    // Spot markets (closed by a sale through the spot layer), the direct
    // clients' venues and Borvex: a body made for another venue's server is
    // never sent to theirs.
    VT_CASE_VENUES_WITHOUT_FUTURES_FAMILY: break;
  }
  return refused(std::move(session));
}

}  // namespace

net::awaitable<Result<>> close_venue_position(SessionPtr session, std::string symbol, std::string quantity,
                                             bool is_long) {
  if (!session) co_return Error{"no session"};
  // Views of the caller's texts, which this frame keeps alive.
  const CloseInput in{symbol, quantity, is_long};
  net::awaitable<Closed> closing = start_close(session, in);
  co_return co_await std::move(closing);
}
