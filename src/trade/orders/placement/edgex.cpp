// edgeX's order: the working price (the limit, or a market order's bound),
// the L2 amounts and their signature, and the order body of texts.
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "trade/sign/edgex/edgex_sign.h"
#include "trade/session/loaders.h"
#include "trade/orders/placement/placement.h"
#include "trade/orders/placement/order_build.h"
#include "trade/session/requests.h"
#include "trade/sign/hosts.h"
#include "trade/session/request.h"
#include "trade/sign/sign.h"
#include "trade/session/session_keys.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <cmath>
#include <string>

namespace {

// The signed life is 30 days. With the 8-day lead below taken off, the order's own expiry falls 22
// days after the local time: 2592000000 - 691200000 = 1900800000 ms.
constexpr std::int64_t kL2LifeMs = 2'592'000'000;  // 30 days
// The order's own expiry stands 8 days before the signed one.
constexpr std::int64_t kExpireTimeLeadMs = 691'200'000;
// Stands in when the contract's tick size does not parse, is not above 0 or is not finite, so the
// rounding below never divides by zero.
constexpr double kDefaultTick = 0.1;
// A market buy may pay up to ten times the oracle price.
constexpr double kMarketBuyBound = 10.0;

}  // namespace

// Only the first row of "data" is read, which fits a request that names one contract. A missing or
// empty array, or a price that positive_number turns down, gives none.
std::optional<double> edgex_oracle_price(const json::value& reply) {
  const json::value* data = json_member(reply, "data");
  const json::array* rows = data ? data->if_array() : nullptr;
  if (!rows || rows->empty()) return std::nullopt;
  return positive_number(json_member(rows->front(), "oraclePrice"));
}

// The bound is rounded up to a whole tick, so it never falls below ten times the oracle price by
// more than floating-point error. Oracle 1.2345 with tick "0.1": 12.345 / 0.1 = 123.45, up to 124
// ticks, which is "12.4".
std::string edgex_market_buy_price(double oracle, std::string_view tick_size) {
  double t = 0;
  if (!parse_decimal(tick_size, t) || !(t > 0) || !std::isfinite(t)) t = kDefaultTick;
  // The decimals are counted from the tick's text, trailing zeros included: "0.01" and "0.10" both
  // give 2, "1" gives 0. Writing the product with that many digits drops the binary remainder the
  // multiplication may leave.
  const std::size_t dot = tick_size.find('.');
  const std::size_t decimals = dot == std::string_view::npos ? 0 : tick_size.size() - dot - 1;
  return fixed_decimal_text(std::ceil(oracle * kMarketBuyBound / t) * t, static_cast<std::int64_t>(decimals));
}

Result<std::string> edgex_order_body(const WalletKey& key, const EdgexOrderParts& p) {
  // The amounts are worked out once, from the working price and the signed expiry, and then used
  // for both the signature and the body. Computing them again for the body, or from the sent
  // price, could make the two disagree.
  const EdgexOrderAmounts amounts =
      multiply_decimal_text(p.working_price, p.size, p.meta->contract.fee_rate, p.client_order_id, p.l2_expiry_ms);
  EdgexMetadata metadata;
  metadata.chain_id = p.meta->chain_id;
  metadata.contract_address = p.meta->contract_address;
  metadata.collateral_coin_id = p.meta->collateral_coin_id;
  metadata.collateral_resolution = p.meta->collateral_resolution;
  Result<std::string> signature =
      edgex_sign_order(key, metadata, p.meta->contract, p.account_id, p.is_buy, amounts);
  if (!signature) return Error{signature.error()};

  json::object o;
  o["accountId"] = std::to_string(p.account_id);
  o["clientOrderId"] = p.client_order_id;
  o["contractId"] = p.meta->contract.contract_id;
  // Both expiries come from the one signed value, so moving l2_expiry_ms moves them together and
  // keeps their distance.
  o["expireTime"] = std::to_string(p.l2_expiry_ms - kExpireTimeLeadMs);
  o["l2ExpireTime"] = std::to_string(p.l2_expiry_ms);
  o["l2LimitFee"] = amounts.fee;
  o["l2Nonce"] = std::to_string(amounts.nonce);
  o["l2Signature"] = std::move(signature).value();
  o["l2Size"] = amounts.size;
  o["l2Value"] = amounts.value;
  // For a market order this is not the price behind l2Value: that amount comes from the working
  // price, while this member says "0".
  o["price"] = p.sent_price;
  o["reduceOnly"] = p.reduce_only;
  o["side"] = p.is_buy ? "BUY" : "SELL";
  o["size"] = p.size;
  o["timeInForce"] = p.is_market ? "IMMEDIATE_OR_CANCEL" : "GOOD_TIL_CANCEL";
  o["type"] = p.is_market ? "MARKET" : "LIMIT";
  return write_json(json::value(std::move(o)));
}

Result<std::string> edgex_order_request(FuturesSession& session, const EdgexOrderMeta& meta, std::uint64_t account_id,
                                        std::string_view size, std::string_view working_price,
                                        std::string_view price, bool is_buy, bool reduce_only, bool is_market) {
  // place_edgex_order has made the same check before its own steps; this one protects the
  // dereference at the end for any other caller.
  if (!session.wallet_key) return Error{std::string(tr("приватный ключ торговли должен быть 64 hex-символа (0x…)"))};
  // The client order id, and the L2 expiry of the local time, no offset.
  const std::string client_order_id = std::to_string(next_request_ms(session));
  EdgexOrderParts parts;
  parts.account_id = account_id;
  // Held by address, not copied: `meta` must live until edgex_order_body has returned.
  parts.meta = &meta;
  parts.size = size;
  parts.working_price = working_price;
  // A market order sends "0" here while its bound stays in working_price, where the signed amounts
  // take it from. A limit order has the same text in both.
  parts.sent_price = is_market ? std::string_view("0") : price;
  parts.client_order_id = client_order_id;
  parts.l2_expiry_ms = session.local_ms() + kL2LifeMs;
  parts.is_buy = is_buy;
  parts.reduce_only = reduce_only;
  parts.is_market = is_market;
  return edgex_order_body(*session.wallet_key, parts);
}

net::awaitable<Result<json::value>> place_edgex_order(SessionPtr session, std::string symbol, std::string price,
                                                      double quantity, bool is_buy, bool reduce_only, bool is_market) {
  if (!session) co_return Error{"no session"};
  // 1-3. The key, the account and the contract.
  if (!session->wallet_key) co_return Error{std::string(tr("приватный ключ торговли должен быть 64 hex-символа (0x…)"))};
  // The account and the contract's data are looked up without waiting on the venue, so a session
  // that lacks either fails before the ticker request.
  Result<std::uint64_t> account = edgex_account_id(*session);
  if (!account) co_return Error{account.error()};
  Result<EdgexOrderMeta> meta = require_edgex_metadata(*session, symbol);
  if (!meta) co_return Error{meta.error()};

  // 4. The size in contracts.
  if (!find_contract(*session, symbol)) co_return no_contract_data(*session, symbol);
  const std::string size = format_contract_qty(*session, symbol, quantity);
  // The check is on the formatted text and not on `quantity`: a quantity above 0 can still come
  // out as zero once it is written in contract steps.
  if (!is_positive_size(size)) co_return size_below_step(*session, fmt::format("{}", quantity));

  // 5. The working price.
  std::string working;
  if (!is_market) {
    // A limit order needs no bound of its own: the caller's price is both signed and sent, and no
    // ticker is asked for.
    working = price;
  } else if (!is_buy) {
    working = meta->contract.tick_size;  // a sell may go down to one tick
  } else {
    const std::string& contract_id = meta->contract.contract_id;
    // The id goes into the address unencoded, so it has to pass the check before the address is
    // built.
    if (!is_safe_request_value(contract_id)) co_return invalid_order_value(contract_id);
    std::string url = fmt::format("{}/api/v2/public/quote/getTicker?contractId={}", private_rest_base(Venue::edgex_perp),
                                  contract_id);
    net::awaitable<Result<json::value>> reading = send_prepared_request(session, std::move(url));
    Result<json::value> ticker = co_await std::move(reading);
    if (!ticker) co_return Error{ticker.error()};
    const std::optional<double> oracle = edgex_oracle_price(*ticker);
    // Without an oracle price there is no bound to sign for a market buy, so the order ends here
    // and nothing is submitted.
    if (!oracle) {
      co_return Error{is_english() ? fmt::format("EdgeX: no price for {}", symbol)
                                   : fmt::format("EdgeX: нет цены {}", symbol)};
    }
    working = edgex_market_buy_price(*oracle, meta->contract.tick_size);
  }

  // 6-10. The client order id, the L2 fields, the signature and the body.
  Result<std::string> body =
      edgex_order_request(*session, *meta, *account, size, working, price, is_buy, reduce_only, is_market);
  if (!body) co_return Error{body.error()};
  // 11. The request.
  net::awaitable<Result<json::value>> sending =
      send_venue_request(session, "POST", "/api/v2/private/order/createOrder", {}, std::move(body).value());
  co_return co_await std::move(sending);
}
