// Lighter's create-order transaction: the market's integers, the nonce, the
// digest in hash order, the Schnorr signature and the submission.
#include "shell/codec.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/orders/lighter_tx.h"
#include "trade/sign/lighter/poseidon2.h"
#include "trade/sign/lighter/schnorr.h"
#include "trade/session/loaders.h"
#include "trade/orders/placement/placement.h"
#include "trade/orders/placement/order_build.h"
#include "trade/session/requests.h"
#include "trade/sign/hosts.h"
#include "trade/session/request.h"
#include "trade/session/session_keys.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr std::int64_t kClientIndexMask = (std::int64_t{1} << 47) - 1;
constexpr std::int64_t kOrderLifeMs = 2'419'200'000;  // 28 days
constexpr double kMarketSlack = 0.05;

std::int64_t scaled(double value, std::uint32_t decimals) {
  return round_half_away(value * std::pow(10.0, static_cast<double>(decimals)));
}

}  // namespace

std::optional<double> lighter_last_trade_price(const json::value& reply) {
  const json::value* rows = json_member(reply, "order_book_details");
  const json::array* list = rows ? rows->if_array() : nullptr;
  if (!list || list->empty()) return std::nullopt;
  return positive_number(json_member(list->front(), "last_trade_price"));
}

std::array<std::uint64_t, 12> lighter_hash_fields(const LighterOrderTx& tx) {
  auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };  // two's complement, as the venue hashes
  return {u(tx.account_index), tx.api_key_index,       u(tx.market_index),        u(tx.client_order_index),
          u(tx.base_amount),   u(tx.price),            std::uint64_t{tx.is_ask},  std::uint64_t{tx.is_market},
          std::uint64_t{!tx.is_market}, std::uint64_t{tx.reduce_only}, u(tx.trigger_price), u(tx.order_expiry)};
}

Quintic lighter_order_digest(const LighterOrderTx& tx) {
  const std::array<std::uint64_t, 12> fields = lighter_hash_fields(tx);
  return lighter_tx_digest(kLighterCreateOrder, static_cast<std::uint64_t>(tx.nonce),
                           static_cast<std::uint64_t>(tx.expired_at), fields);
}

std::string lighter_tx_info(const LighterOrderTx& tx, const LighterSignature& sig) {
  json::object o;
  o.reserve(15);
  o["AccountIndex"] = tx.account_index;
  o["ApiKeyIndex"] = tx.api_key_index;
  o["BaseAmount"] = tx.base_amount;
  o["ClientOrderIndex"] = tx.client_order_index;
  o["ExpiredAt"] = tx.expired_at;
  o["IsAsk"] = tx.is_ask ? 1 : 0;
  o["MarketIndex"] = tx.market_index;
  o["Nonce"] = tx.nonce;
  o["OrderExpiry"] = tx.order_expiry;
  o["Price"] = tx.price;
  o["ReduceOnly"] = tx.reduce_only ? 1 : 0;
  o["Sig"] = base64_encode(digest_bytes(sig));
  o["TimeInForce"] = tx.is_market ? 0 : 1;
  o["TriggerPrice"] = tx.trigger_price;
  o["Type"] = tx.is_market ? 1 : 0;
  return write_json(json::value(std::move(o)));
}

std::string lighter_tx_body(std::string_view tx_info) {
  std::string body = "tx_type=14&tx_info=";
  body += percent_encode(tx_info);
  return body;
}

std::string lighter_signed_body(const FuturesSession& session, LighterOrderTx& tx, const Scalar40& private_key) {
  // The third clock read, once the nonce is in.
  tx.expired_at = session.local_ms() + kLighterTxLife;
  const LighterSignature sig = lighter_schnorr_sign(private_key, lighter_order_digest(tx));
  return lighter_tx_body(lighter_tx_info(tx, sig));
}

net::awaitable<Result<json::value>> place_lighter_order(SessionPtr session, std::string symbol, std::string price,
                                                        double quantity, bool is_buy, bool reduce_only,
                                                        bool is_market) {
  if (!session) co_return Error{"no session"};
  // 1. The market and its decimals.
  net::awaitable<Result<LighterMarket>> finding = fetch_lighter_markets(session, symbol);
  Result<LighterMarket> market = co_await std::move(finding);
  if (!market) co_return Error{market.error()};

  // 2. The working price: the last trade moved 5 % toward the taker for a
  // market order, the caller's price for a limit order.
  double working = 0;
  if (is_market) {
    std::string url = fmt::format("{}/api/v1/orderBookDetails?market_id={}", private_rest_base(Venue::lighter_perp),
                                  market->market_id);
    net::awaitable<Result<json::value>> reading = send_prepared_request(session, std::move(url));
    Result<json::value> book = co_await std::move(reading);
    if (!book) co_return Error{book.error()};
    const std::optional<double> last = lighter_last_trade_price(*book);
    if (!last) {
      co_return Error{is_english() ? fmt::format("Lighter: no price for {}", symbol)
                                   : fmt::format("Lighter: нет цены {}", symbol)};
    }
    working = *last * (is_buy ? 1 + kMarketSlack : 1 - kMarketSlack);
  } else if (!parse_decimal(price, working)) {
    working = 0;
  }

  // 3, 4. The integers; a size below one step is refused before the keys
  // are read or a nonce is asked for.
  LighterOrderTx tx;
  tx.market_index = static_cast<std::int64_t>(market->market_id);
  tx.price = scaled(working, market->price_decimals);
  tx.base_amount = scaled(quantity, market->size_decimals);
  if (tx.base_amount <= 0) co_return Error{std::string(tr("Lighter: размер меньше шага"))};

  // 5. The order's own fields, each clock read where its field needs it.
  tx.client_order_index = session->local_ms() & kClientIndexMask;
  tx.order_expiry = is_market ? 0 : session->local_ms() + kOrderLifeMs;
  tx.is_ask = !is_buy;
  tx.is_market = is_market;
  tx.reduce_only = reduce_only;

  // 6. The keys.
  Result<LighterKeys> keys = lighter_keys(*session);
  if (!keys) co_return Error{keys.error()};
  tx.account_index = keys->account_index;
  tx.api_key_index = keys->api_key_index;

  // 7-13. The nonce, held until the venue has answered the transaction
  // that spends it; the expiry, the digest, the signature, the form and the
  // submission.
  LighterTxSigner sign = [&](std::int64_t nonce) {
    tx.nonce = nonce;
    return lighter_signed_body(*session, tx, keys->private_key);
  };
  net::awaitable<Result<json::value>> submitting =
      submit_lighter_tx(session, tx.account_index, tx.api_key_index, std::move(sign));
  co_return co_await std::move(submitting);
}
