// GRVT's order: integer size and price signed with EIP-712, the signature
// object with its expiration and nonce, and the sorted order document.
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "trade/orders/placement/placement.h"
#include "trade/orders/placement/order_build.h"
#include "trade/sign/grvt_sign.h"
#include "trade/session/request.h"
#include "trade/session/session_keys.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string>

namespace {

// The remainder lies within 0..4294967294, so the cast to 32 bits loses nothing: 1700000000000
// gives 3487918475.
constexpr std::uint64_t kNonceModulus = 4'294'967'295;  // 0xFFFFFFFF, as the venue's clients take it
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kOrderLifeNs = 7LL * 24 * 3600 * 1'000'000'000;
// OR-ing this bit into a millisecond count leaves the lower digits as they are and lifts the id to
// 2^63 or above, so the id has to stay unsigned.
constexpr std::uint64_t kClientIdBit = std::uint64_t{1} << 63;
constexpr std::uint32_t kPriceDigits = 9;
// Time in force as the Order type signs it: good till time, immediate or cancel.
constexpr std::uint64_t kGoodTillTime = 1;
constexpr std::uint64_t kImmediateOrCancel = 3;

// Milliseconds times a million can leave 64 bits, so the sum is made in 128 bits and held to the
// int64 range, where a plain product would overflow. A local time of 1000 ms gives
// 604801000000000, seven days and one second.
std::int64_t expiration_ns(std::int64_t local_ms) {
  const __int128 ns = static_cast<__int128>(local_ms) * kNsPerMs + kOrderLifeNs;
  return static_cast<std::int64_t>(std::clamp<__int128>(ns, std::numeric_limits<std::int64_t>::min(),
                                                        std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

// Digits are dropped, never rounded, so the size cannot grow: "1.239" at 2 decimals gives "1.23".
// Text without a dot comes back whole, and shorter fractions are not padded.
std::string cut_decimal_text(std::string_view text, std::uint32_t decimals) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::string(text);
  const std::size_t keep = std::min<std::size_t>(text.size() - dot - 1, decimals);
  // With no decimals to keep, the dot goes too: "1.5" at 0 gives "1", not "1.".
  return std::string(text.substr(0, keep == 0 ? dot : dot + 1 + keep));
}

std::string grvt_order_body(const WalletKey& key, const GrvtOrderParts& p) {
  // The signed integers are made from the same texts the body carries. A size or price changed for
  // only one of the two would leave the signature standing for another order.
  const GrvtOrderLeg leg{p.asset_id, decimal_to_scaled_int_text(p.size, p.base_decimals),
                         decimal_to_scaled_int_text(p.price, kPriceDigits), p.is_buy};
  json::object signature = grvt_sign_order(key, p.sub_account_id, p.is_market,
                                           p.is_market ? kImmediateOrCancel : kGoodTillTime, false, p.reduce_only,
                                           {&leg, 1}, p.nonce, p.expiration_ns);
  // The signer returns a JSON object, and the expiration and nonce it was given are added here.
  // Both must be the signed values; the expiration goes as text, the nonce as a number.
  signature["expiration"] = std::to_string(p.expiration_ns);
  signature["nonce"] = p.nonce;

  json::object leg_json;
  leg_json["instrument"] = p.symbol;
  leg_json["is_buying_asset"] = p.is_buy;
  // A market order leaves the limit price out of the document, although the signed leg still holds
  // the price from the parts, "0" in grvt_order_request.
  if (!p.is_market) leg_json["limit_price"] = p.price;
  leg_json["size"] = p.size;
  json::object order;
  order["is_market"] = p.is_market;
  order["legs"] = json::array{std::move(leg_json)};
  // The client order id is not passed to the signer, so unlike the nonce it is not covered by the
  // signature.
  order["metadata"] = json::object{{"client_order_id", std::to_string(p.client_order_id)}};
  order["post_only"] = false;
  order["reduce_only"] = p.reduce_only;
  order["signature"] = std::move(signature);
  order["sub_account_id"] = std::to_string(p.sub_account_id);
  // This text and the number given to the signer both follow is_market and name the same time in
  // force; a new kind of order has to change both.
  order["time_in_force"] = p.is_market ? "IMMEDIATE_OR_CANCEL" : "GOOD_TILL_TIME";
  json::object body;
  body["order"] = std::move(order);
  return write_json(json::value(std::move(body)));
}

Result<std::string> grvt_order_request(FuturesSession& session, std::string_view symbol, std::string_view price,
                                       double quantity, bool is_buy, bool reduce_only, bool is_market) {
  // 1. The key.
  if (!session.wallet_key) return Error{std::string(tr("приватный ключ ключа API должен быть 64 hex-символа (0x…)"))};
  // 2. The instrument, under its lock for the look-up only.
  const std::optional<GrvtInstrument> instrument =
      session.grvt_instruments.read([&](const TextMap<GrvtInstrument>& map) -> std::optional<GrvtInstrument> {
        // The entry is returned by value, so nothing refers into the map once the read has ended.
        auto it = map.find(symbol);
        if (it == map.end()) return std::nullopt;
        return it->second;
      });
  if (!instrument) {
    return Error{is_english() ? fmt::format("Grvt: instrument {} not found", symbol)
                              : fmt::format("Grvt: инструмент {} не найден", symbol)};
  }
  // 3. The trading account.
  Result<std::uint64_t> account = grvt_account_id(session);
  if (!account) return Error{account.error()};

  // 4, 5. The texts and their integers. The size goes out cut to the base
  // decimals, the text that the signed integer stands for.
  if (!find_contract(session, symbol)) return no_contract_data(session, symbol);
  // Clamped before the cast, because a negative count would otherwise become a huge unsigned one:
  // -1 gives 0 here.
  const auto base_decimals = static_cast<std::uint32_t>(std::clamp<std::int64_t>(instrument->base_decimals, 0, 65535));
  const std::string size = cut_decimal_text(format_contract_qty(session, symbol, quantity), base_decimals);
  // Tested after the cut, since the cut itself can empty the size: "0.0004" at 3 decimals becomes
  // "0.000", whose integer is 0.
  if (decimal_to_scaled_int_text(size, base_decimals) == 0) return size_below_step(session, fmt::format("{}", quantity));

  GrvtOrderParts parts;
  parts.symbol = symbol;
  parts.size = size;
  parts.price = is_market ? std::string_view("0") : price;
  parts.sub_account_id = *account;
  parts.asset_id = instrument->hash;
  parts.base_decimals = base_decimals;
  parts.is_buy = is_buy;
  parts.reduce_only = reduce_only;
  parts.is_market = is_market;
  // 6, 7. The nonce and the expiration.
  parts.nonce = static_cast<std::uint32_t>(static_cast<std::uint64_t>(next_request_ms(session)) % kNonceModulus);
  // The expiration counts from the local clock, while the nonce and the client order id each take
  // a value of their own from next_request_ms.
  parts.expiration_ns = expiration_ns(session.local_ms());
  // 9. The client order id, with the bit the venue keeps for clients' ids.
  parts.client_order_id = static_cast<std::uint64_t>(next_request_ms(session)) | kClientIdBit;
  // 8, 10. Signed and written.
  return grvt_order_body(*session.wallet_key, parts);
}

net::awaitable<Result<json::value>> place_grvt_order(SessionPtr session, std::string symbol, std::string price,
                                                     double quantity, bool is_buy, bool reduce_only, bool is_market) {
  if (!session) co_return Error{"no session"};
  // Everything up to the finished body runs without suspending, so a failure in the look-ups, the
  // size or the key sends nothing to the venue.
  Result<std::string> body = grvt_order_request(*session, symbol, price, quantity, is_buy, reduce_only, is_market);
  if (!body) co_return Error{body.error()};
  // 11. The request.
  net::awaitable<Result<json::value>> sending =
      send_venue_request(session, "POST", "/full/v1/create_order", {}, std::move(body).value());
  co_return co_await std::move(sending);
}
