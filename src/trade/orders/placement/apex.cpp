// ApexOmni's order: the market of the configuration, a market order's worst
// price, the zkLink signature, and the form in the venue's field order.
#include "shell/json.h"
#include "shell/lang.h"
#include "trade/session/loaders.h"
#include "trade/orders/placement/placement.h"
#include "trade/orders/placement/order_build.h"
#include "trade/session/request.h"
#include "trade/sign/sign.h"
#include "trade/session/session_keys.h"
#include "trade/sign/zklink/zklink_sign.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr std::int64_t kOrderLifeMs = 2'419'200'000;  // 28 days
constexpr double kFeeScale = 1'000'000;

}  // namespace

std::optional<std::string> apex_worst_price(const json::value& reply) {
  const json::value* v = json_member(reply, "worstPrice");
  if (!positive_number(v)) return std::nullopt;
  // The venue's own text goes into the form: sent as it wrote it.
  return json_text(*v);
}

std::string apex_limit_fee(std::string_view size, std::string_view price, double taker_fee_rate) {
  double s = 0, p = 0;
  if (!parse_decimal(size, s)) s = 0;
  if (!parse_decimal(price, p)) p = 0;
  return fixed_decimal_text(std::ceil(s * p * taker_fee_rate * kFeeScale) / kFeeScale, 6);
}

std::string apex_order_form(const ApexOrderParts& p) {
  return fmt::format(
      "symbol={}&side={}&type={}&timeInForce={}&size={}&price={}&limitFee={}&expiration={}&clientId={}"
      "&signature={}&reduceOnly={}",
      p.market_symbol, p.is_buy ? "BUY" : "SELL", p.is_market ? "MARKET" : "LIMIT",
      p.is_market ? "IMMEDIATE_OR_CANCEL" : "GOOD_TIL_CANCEL", p.size, p.price, p.limit_fee, p.expiration_ms,
      p.client_id, p.signature, p.reduce_only ? "True" : "False");
}

Result<std::string> apex_order_request(FuturesSession& session, const ZklinkKey& key, const ApexConfig& config,
                                       const ApexSymbol& market, std::string_view size, std::string_view price,
                                       bool is_buy, bool reduce_only, bool is_market) {
  const std::string client_id = std::to_string(next_request_ms(session));
  ZklinkOrder zk;
  zk.account_id = config.account_id;
  zk.client_id = client_id;
  zk.size = std::string(size);
  zk.price = std::string(price);
  zk.pair_id = static_cast<std::uint32_t>(market.l2_pair_id);
  zk.taker_fee_rate = config.taker_fee_rate;
  zk.maker_fee_rate = config.maker_fee_rate;
  zk.decimals = config.collateral_decimals;
  zk.buy = is_buy;
  Result<std::string> signature = zklink_sign_order(zk, key);
  if (!signature) return Error{signature.error()};

  // The fee ceiling and the expiration are not signed.
  const std::string limit_fee = apex_limit_fee(size, price, config.taker_fee_rate);
  const std::int64_t local = session.local_ms();
  ApexOrderParts parts;
  parts.market_symbol = market.symbol;
  parts.is_buy = is_buy;
  parts.is_market = is_market;
  parts.size = size;
  parts.price = price;
  parts.limit_fee = limit_fee;
  parts.expiration_ms = local - (local % 1000 + 1000) % 1000 + kOrderLifeMs;
  parts.client_id = client_id;
  parts.signature = *signature;
  parts.reduce_only = reduce_only;
  return apex_order_form(parts);
}

net::awaitable<Result<json::value>> place_apex_order(SessionPtr session, std::string symbol, std::string price,
                                                     double quantity, bool is_buy, bool reduce_only, bool is_market) {
  if (!session) co_return Error{"no session"};
  // 1. The L2 key of the Omni key seeds.
  const std::optional<std::array<unsigned char, 32>> seed_key =
      zklink_key_from_seeds(split_key_fields(session->api_pass, 2)[1]);
  std::optional<ZklinkKey> key = seed_key ? zklink_key(*seed_key) : std::nullopt;
  if (!key) {
    co_return Error{std::string(tr("Omni key seeds: нужна hex-строка из ApexOmni → API (не короче 64 символов)"))};
  }
  // 2. The configuration.
  net::awaitable<Result<ApexConfig>> loading = fetch_apex_config(session);
  Result<ApexConfig> config = co_await std::move(loading);
  if (!config) co_return Error{config.error()};
  // 3. The market, by the terminal's name.
  const ApexSymbol* market = nullptr;
  for (const ApexSymbol& s : config->symbols) {
    if (s.cross_symbol == symbol) {
      market = &s;
      break;
    }
  }
  if (!market) {
    co_return Error{is_english() ? fmt::format("ApexOmni: {} not found", symbol)
                                 : fmt::format("ApexOmni: {} не найден", symbol)};
  }
  // The venue's names reach a query and a signed form as they are.
  if (!is_safe_request_value(market->symbol)) co_return invalid_order_value(market->symbol);
  if (market->l2_pair_id > std::numeric_limits<std::uint32_t>::max()) {
    co_return Error{fmt::format(fmt::runtime(tr("ApexOmni: неверное число: {}")), market->l2_pair_id)};
  }

  // 4, 5. The size in contracts and the side.
  if (!find_contract(*session, symbol)) co_return no_contract_data(*session, symbol);
  const std::string size = format_contract_qty(*session, symbol, quantity);
  if (!is_positive_size(size)) co_return size_below_step(*session, fmt::format("{}", quantity));
  const std::string_view side = is_buy ? "BUY" : "SELL";

  // 6. The price: the caller's, or the venue's worst price for this size.
  std::string order_price = price;
  if (is_market) {
    net::awaitable<Result<json::value>> asking =
        send_venue_request(session, "GET", "/api/v3/get-worst-price",
                           fmt::format("symbol={}&size={}&side={}", market->symbol, size, side), {});
    Result<json::value> worst = co_await std::move(asking);
    if (!worst) co_return Error{worst.error()};
    std::optional<std::string> w = apex_worst_price(*worst);
    if (!w) {
      co_return Error{is_english() ? fmt::format("ApexOmni: no price for {}", symbol)
                                   : fmt::format("ApexOmni: нет цены {}", symbol)};
    }
    // The form carries it unencoded: it must be a plain decimal too.
    if (Result<> plain = check_order_values(market->symbol, *w, size); !plain) co_return Error{plain.error()};
    order_price = std::move(*w);
  }

  // 7-11. The client id, the signature, the fee ceiling, the expiration and
  // the form.
  Result<std::string> form =
      apex_order_request(*session, *key, *config, *market, size, order_price, is_buy, reduce_only, is_market);
  if (!form) co_return Error{form.error()};
  std::string body = std::move(form).value();
  // 12. The request.
  net::awaitable<Result<json::value>> sending = send_venue_request(session, "POST", "/api/v3/order", {}, std::move(body));
  co_return co_await std::move(sending);
}
