// set_venue_leverage: each venue's leverage request, the ones that need a
// lookup first (ApexOmni's contract, edgeX's contract id, GRVT's account),
// XT's two sides, Hyperliquid's action and Lighter's transaction; and the
// risk-limit tier reader.
#include "trade/orders/leverage.h"

#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/sign/hl/hl_value.h"
#include "trade/orders/lighter_tx.h"
#include "trade/session/loaders.h"
#include "trade/orders/placement/placement.h"
#include "trade/orders/placement/order_build.h"
#include "trade/session/request.h"
#include "trade/sign/sign.h"
#include "trade/session/session_keys.h"
#include "trade/sign/venue_cases.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

std::string json_body(json::object members) { return write_json(json::value(std::move(members))); }

// Query and body are separate slots, and a call site passes {} for the one it does not use. Form
// text goes into the body for some venues and into the query for others, so the slot is part of
// each venue's request.
VenueCall post(std::string path, std::string query, std::string body) {
  return VenueCall{"POST", std::move(path), std::move(query), std::move(body)};
}

// Awaitables are named before they are awaited (g++ 12 and temporaries
// inside co_await).
net::awaitable<Result<>> send_call(SessionPtr session, VenueCall call) {
  net::awaitable<Result<json::value>> sending =
      send_venue_request(std::move(session), std::move(call.method), std::move(call.path), std::move(call.query),
                         std::move(call.body));
  // An awaitable is move-only and can be awaited once, hence the std::move on the named variable.
  Result<json::value> reply = co_await std::move(sending);
  // Only the error is carried over. The JSON of a successful reply is dropped, so success means
  // just that send_venue_request reported no error.
  if (!reply) co_return Error{reply.error()};
  co_return Result<>{};
}

// XT sets each side by its own request, one after the other. The first error ends the loop: if
// LONG fails, SHORT is not sent, and if SHORT fails, LONG already has the new leverage. Calling
// again with the same value sets both.
net::awaitable<Result<>> leverage_xt(SessionPtr session, std::string symbol, std::uint32_t leverage) {
  static constexpr std::string_view kSides[] = {"LONG", "SHORT"};
  for (std::string_view side : kSides) {
    // `session` is copied on each pass, not moved, because the next side needs it too.
    net::awaitable<Result<>> setting =
        send_call(session, post("/future/user/v1/position/adjust-leverage", {},
                                fmt::format("leverage={}&positionSide={}&symbol={}", leverage, side, symbol)));
    Result<> set = co_await std::move(setting);
    if (!set) co_return set;
  }
  co_return Result<>{};
}

// Finds the contract by its `cross_symbol`, then sends that entry's own `symbol`, which may be
// spelled differently. `it` points into `config`, so `config` must stay alive and unchanged until
// the form is built.
net::awaitable<Result<>> leverage_apex(SessionPtr session, std::string symbol, std::uint32_t leverage) {
  net::awaitable<Result<ApexConfig>> loading = fetch_apex_config(session);
  Result<ApexConfig> config = co_await std::move(loading);
  if (!config) co_return Error{config.error()};
  const auto it = std::find_if(config->symbols.begin(), config->symbols.end(),
                               [&](const ApexSymbol& s) { return s.cross_symbol == symbol; });
  if (it == config->symbols.end()) {
    co_return Error{fmt::format(fmt::runtime(tr("ApexOmni: {symbol} не найден")), fmt::arg("symbol", symbol))};
  }
  // The venue's own name goes into the signed form as it is.
  if (!is_safe_request_value(it->symbol)) co_return invalid_order_value(it->symbol);
  // The venue takes the initial margin rate, the leverage's inverse.
  const std::string rate = fmt_num(1.0 / std::max<std::uint32_t>(leverage, 1));
  // Leverage 20 gives a rate of 1/20 = 0.05. Leverage 0 is raised to 1 first, which avoids a
  // division by zero and gives a rate of 1.
  net::awaitable<Result<>> setting = send_call(
      session, post("/api/v3/set-initial-margin-rate", {}, fmt::format("symbol={}&initialMarginRate={}", it->symbol, rate)));
  co_return co_await std::move(setting);
}

// The venue addresses the contract by its numeric index, so the symbol is resolved first and an
// unknown one ends the call before anything is posted. The action asks for cross margin and
// carries the leverage as an integer.
net::awaitable<Result<>> leverage_hyperliquid(SessionPtr session, std::string symbol, std::uint32_t leverage) {
  Result<HlPerpAsset> asset = find_hl_perp_asset(*session, symbol);
  if (!asset) co_return Error{asset.error()};
  // The pairs' order is part of the signed MessagePack form.
  HlValue action = HlValue::map();
  action.add("type", HlValue::str("updateLeverage"));
  action.add("asset", HlValue::uint(asset->index));
  action.add("isCross", HlValue::boolean(true));
  action.add("leverage", HlValue::uint(leverage));
  net::awaitable<Result<json::value>> posting = post_hl_exchange(std::move(action), session);
  Result<json::value> posted = co_await std::move(posting);
  if (!posted) co_return Error{posted.error()};
  co_return Result<>{};
}

// Gathers the market id and the account keys, fills the parts of the transaction that do not
// change, and leaves the nonce, expiry and signature to a callback handed to submit_lighter_tx. An
// error in either lookup returns before anything is submitted.
net::awaitable<Result<>> leverage_lighter(SessionPtr session, std::string symbol, std::uint32_t leverage) {
  net::awaitable<Result<LighterMarket>> finding = fetch_lighter_markets(session, symbol);
  Result<LighterMarket> market = co_await std::move(finding);
  if (!market) co_return Error{market.error()};
  Result<LighterKeys> keys = lighter_keys(*session);
  if (!keys) co_return Error{keys.error()};

  LighterLeverageTx tx;
  tx.account_index = keys->account_index;
  tx.api_key_index = keys->api_key_index;
  tx.market_index = static_cast<std::int64_t>(market->market_id);
  // The transaction carries a margin fraction computed from the leverage, not the leverage itself.
  tx.initial_margin_fraction = lighter_margin_fraction(leverage);
  tx.margin_mode = 0;
  // Captures `tx`, `keys` and `session` by reference. That holds because this coroutine awaits the
  // submission below, so its frame outlives the callback's use. For the same reason `session` is
  // passed on below without being moved from.
  LighterTxSigner sign = [&](std::int64_t nonce) {
    // The nonce and expiry must be in `tx` before the digest is taken, since the signature is made
    // over that digest and the form is then written from the same `tx`. Each call of the signer
    // overwrites both, so a repeated call gets a new expiry and signature.
    tx.nonce = nonce;
    tx.expired_at = session->local_ms() + kLighterTxLife;
    const LighterSignature sig = lighter_schnorr_sign(keys->private_key, lighter_leverage_digest(tx));
    return lighter_tx_form(kLighterUpdateLeverage, lighter_leverage_tx_info(tx, sig));
  };
  net::awaitable<Result<json::value>> submitting =
      submit_lighter_tx(session, tx.account_index, tx.api_key_index, std::move(sign));
  Result<json::value> submitted = co_await std::move(submitting);
  if (!submitted) co_return Error{submitted.error()};
  co_return Result<>{};
}

}  // namespace

// Validates the input, then picks the venue's request. A case either fills `call` and breaks to
// the shared send at the end, or finishes by itself with co_return when it needs several steps,
// another signing scheme or no request at all. The arguments are taken by value so that they live
// in the coroutine frame across suspensions.
net::awaitable<Result<>> set_venue_leverage(SessionPtr session, std::string symbol, std::uint32_t leverage) {
  if (!session) co_return Error{"no session"};
  // The symbol goes into signed paths, queries and forms as it is.
  if (!is_safe_request_value(symbol)) co_return invalid_order_value(symbol);
  // Some venues take the leverage as a JSON string and others as a number: `lev` is for the first
  // kind, `leverage` for the second. The two are not interchangeable in the bodies below.
  const std::string lev = std::to_string(leverage);

  // Starts empty, so a case that breaks must have filled it, otherwise the shared send would go
  // out with no method or path.
  VenueCall call;
  switch (session->venue) {
    case Venue::okx_swap:
      call = post("/api/v5/account/set-leverage", {},
                  json_body({{"instId", symbol}, {"lever", lev}, {"mgnMode", "cross"}}));
      break;
    // The symbol is part of the path and the settings go into the query, with an empty body.
    // Leverage 10 gives "leverage=0&cross_leverage_limit=10".
    case Venue::gate_usdt:
      // leverage 0 with a cross limit is Gate's cross margin.
      call = post(fmt::format("/futures/usdt/positions/{}/leverage", symbol),
                  fmt::format("leverage=0&cross_leverage_limit={}", leverage), {});
      break;
    case Venue::apex_usdt: {
      net::awaitable<Result<>> setting = leverage_apex(session, symbol, leverage);
      co_return co_await std::move(setting);
    }
    case Venue::grvt_perp: {
      // The request names the account explicitly, so a session without a readable account id fails
      // here, before sending. The id is written as text.
      Result<std::uint64_t> account = grvt_account_id(*session);
      if (!account) co_return Error{account.error()};
      call = post("/full/v1/set_initial_leverage", {},
                  json_body({{"instrument", symbol}, {"leverage", lev}, {"sub_account_id", std::to_string(*account)}}));
      break;
    }
    case Venue::weex_usdt:
      call = post("/capi/v3/account/leverage", {},
                  json_body({{"crossLeverage", lev}, {"marginType", "CROSSED"}, {"symbol", symbol}}));
      break;
    case Venue::bingx_swap:
      // side=BOTH covers long and short in one request, unlike XT's pair.
      call = post("/openApi/swap/v2/trade/leverage", fmt::format("symbol={}&side=BOTH&leverage={}", symbol, leverage), {});
      break;
    case Venue::htx_linear:
      call = post("/linear-swap-api/v1/swap_cross_switch_lever_rate", {},
                  json_body({{"contract_code", symbol}, {"lever_rate", leverage}}));
      break;
    case Venue::edgex_perp: {
      // The body needs the venue's contract id in place of the symbol, and the account id as text.
      // If either is unavailable, the error returns before a request is built.
      Result<EdgexOrderMeta> meta = require_edgex_metadata(*session, symbol);
      if (!meta) co_return Error{meta.error()};
      Result<std::uint64_t> account = edgex_account_id(*session);
      if (!account) co_return Error{account.error()};
      call = post("/api/v2/private/account/updateLeverageSetting", {},
                  json_body({{"accountId", std::to_string(*account)},
                             {"contractId", meta->contract.contract_id},
                             {"leverage", lev}}));
      break;
    }
    case Venue::bitget_usdt:
      // The session's account kind decides the API generation. The unified form names a category
      // and the crossed margin mode; the other names a product type and margin coin and carries no
      // margin mode.
      if (uses_bitget_unified(*session)) {
        call = post("/api/v3/account/set-leverage", {},
                    json_body({{"category", "USDT-FUTURES"},
                               {"leverage", lev},
                               {"marginMode", "crossed"},
                               {"symbol", symbol}}));
      } else {
        call = post("/api/v2/mix/account/set-leverage", {},
                    json_body({{"leverage", lev},
                               {"marginCoin", "USDT"},
                               {"productType", "USDT-FUTURES"},
                               {"symbol", symbol}}));
      }
      break;
    case Venue::blofin_usdt:
      call = post("/api/v1/account/set-leverage", {},
                  json_body({{"instId", symbol}, {"leverage", lev}, {"marginMode", "cross"}}));
      break;
    case Venue::phemex_usdt:
      // A PUT, so the call is built directly and not through post(). Its fields travel in the
      // query and the body stays empty.
      call = VenueCall{"PUT", "/g-positions/leverage", fmt::format("leverageRr={}&symbol={}", leverage, symbol), {}};
      break;
    case Venue::hyperliquid: {
      net::awaitable<Result<>> setting = leverage_hyperliquid(session, symbol, leverage);
      co_return co_await std::move(setting);
    }
    case Venue::bitunix_usdt:
      call = post("/api/v1/futures/account/change_leverage", {},
                  json_body({{"leverage", leverage}, {"marginCoin", "USDT"}, {"symbol", symbol}}));
      break;
    case Venue::lighter_perp: {
      net::awaitable<Result<>> setting = leverage_lighter(session, symbol, leverage);
      co_return co_await std::move(setting);
    }
    case Venue::orangex_usdt:
      call = post("/private/adjust_perpetual_leverage", {},
                  json_body({{"instrument_name", symbol}, {"leverage", leverage}, {"posId", 0}}));
      break;
    case Venue::whitebit_usdt:
      // Account-wide: WhiteBIT has one leverage for the whole collateral account.
      call = post("/api/v4/collateral-account/leverage", {}, json_body({{"leverage", leverage}}));
      break;
    case Venue::binance_coinm:
      // Takes the same two fields as binance_leverage_query, but on the /dapi path of the
      // coin-margined API.
      call = post("/dapi/v1/leverage", fmt::format("symbol={}&leverage={}", symbol, leverage), {});
      break;
    case Venue::xt_usdt: {
      net::awaitable<Result<>> setting = leverage_xt(session, symbol, leverage);
      co_return co_await std::move(setting);
    }
    // No request carries the leverage here, and no order does either:
    // reporting success would leave the account at whatever it was.
    case Venue::cdc_perp:
    case Venue::kraken_perp:
      co_return Error{fmt::format(fmt::runtime(tr("{}: плечо задаётся на сайте биржи")), venue_short_name(session->venue))};
    // KuCoin, MEXC, CoinW and Bitfinex send the leverage with every order;
    // the rest have no leverage to set through a futures session.
    case Venue::kucoin_usdt:
    case Venue::mexc_usdt:
    case Venue::coinw_usdt:
    case Venue::bitfinex_perp:
    // The macro supplies the remaining case labels. Success from this group means that nothing was
    // sent and `leverage` was not used.
    VT_CASE_VENUES_WITHOUT_FUTURES_FAMILY: co_return Result<>{};
  }

  // Reached only by the cases that break.
  net::awaitable<Result<>> setting = send_call(session, std::move(call));
  co_return co_await std::move(setting);
}

// Reads one tier from a JSON element. Both fields must be present as JSON strings holding
// decimals; a missing field, a bare number or unreadable text gives nullopt, so a returned tier
// has a positive amount and a leverage of at least 1.
std::optional<RiskLimitTier> read_risk_limit_tier(const json::value& element) {
  const json::value* amount_text = json_member(element, "riskLimitAmount");
  const json::value* leverage_text = json_member(element, "maxLeverage");
  if (!amount_text || !amount_text->is_string() || !leverage_text || !leverage_text->is_string()) return std::nullopt;
  double amount = 0, leverage = 0;
  if (!parse_decimal(amount_text->get_string(), amount) || !parse_decimal(leverage_text->get_string(), leverage)) {
    return std::nullopt;
  }
  // NaN fails both comparisons and so gives 0.
  const double limited = leverage > 0 ? std::min(leverage, 4294967295.0) : 0.0;
  // The clamp comes before the cast because converting a double outside the uint32 range is
  // undefined. The cast drops the fraction: "12.5" gives 12, "5000000000" gives 4294967295, and
  // "0.5" gives 0, which the next check rejects.
  const auto max_leverage = static_cast<std::uint32_t>(limited);
  // Written as !(amount > 0) and not amount <= 0, so that a NaN amount is rejected as well.
  if (max_leverage == 0 || !(amount > 0)) return std::nullopt;
  return RiskLimitTier{amount, max_leverage};
}
