// Lighter's cancel and leverage transactions, and the nonce-to-submission
// road under the session's transaction lock.
#include "trade/orders/lighter_tx.h"

#include "shell/codec.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/sign/lighter/poseidon2.h"
#include "trade/session/request.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace {

// The venue hashes signed fields as their two's complement words.
std::uint64_t word(std::int64_t v) { return static_cast<std::uint64_t>(v); }

}  // namespace

// No float, no text, nothing from 2^63 on: the venue counts nonces as i64.
std::optional<std::int64_t> lighter_nonce(const json::value& reply) {
  // A reply without the member ends as none, which submit_lighter_tx turns into its own failure
  // before `sign` is ever called.
  const json::value* n = json_member(reply, "nonce");
  if (!n) return std::nullopt;
  if (n->is_int64()) return n->get_int64();
  // Boost.JSON keeps signed and unsigned integers as separate kinds, so both are accepted. The
  // bound stands before the cast: 9223372036854775807 passes, while one more falls through to none
  // instead of turning negative.
  if (n->is_uint64() && n->get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(n->get_uint64());
  return std::nullopt;
}

// The max keeps a leverage of 0 from dividing by zero. The division cuts and does not round: 7
// gives 1428, and anything above 10000 gives 0.
std::uint32_t lighter_margin_fraction(std::uint32_t leverage) { return 10000u / std::max<std::uint32_t>(leverage, 1); }

Quintic lighter_cancel_digest(const LighterCancelTx& tx) {
  // The signed members need word() because braces refuse an implicit int64 to uint64 conversion;
  // the unsigned key index widens by itself. Type, nonce and expiry are hashed too, but go in as
  // separate arguments.
  const std::array<std::uint64_t, 4> fields = {word(tx.account_index), tx.api_key_index, word(tx.market_index),
                                               word(tx.order_index)};
  return lighter_tx_digest(kLighterCancelOrder, word(tx.nonce), word(tx.expired_at), fields);
}

Quintic lighter_leverage_digest(const LighterLeverageTx& tx) {
  // What is signed is the margin fraction, not the leverage: leverage 10 stands here as 1000.
  const std::array<std::uint64_t, 5> fields = {word(tx.account_index), tx.api_key_index, word(tx.market_index),
                                               tx.initial_margin_fraction, tx.margin_mode};
  return lighter_tx_digest(kLighterUpdateLeverage, word(tx.nonce), word(tx.expired_at), fields);
}

// `sig` has to be made over the digest of this same `tx`: a nonce or expiry changed in between
// would leave text and signature disagreeing. The transaction type is not a member;
// lighter_tx_form carries it beside the text.
std::string lighter_cancel_tx_info(const LighterCancelTx& tx, const LighterSignature& sig) {
  json::object o;
  o.reserve(7);
  o["AccountIndex"] = tx.account_index;
  o["ApiKeyIndex"] = tx.api_key_index;
  o["ExpiredAt"] = tx.expired_at;
  o["Index"] = tx.order_index;
  o["MarketIndex"] = tx.market_index;
  o["Nonce"] = tx.nonce;
  o["Sig"] = base64_encode(digest_bytes(sig));
  return write_json(json::value(std::move(o)));
}

std::string lighter_leverage_tx_info(const LighterLeverageTx& tx, const LighterSignature& sig) {
  json::object o;
  o.reserve(8);
  o["AccountIndex"] = tx.account_index;
  o["ApiKeyIndex"] = tx.api_key_index;
  o["ExpiredAt"] = tx.expired_at;
  o["InitialMarginFraction"] = tx.initial_margin_fraction;
  o["MarginMode"] = tx.margin_mode;
  o["MarketIndex"] = tx.market_index;
  o["Nonce"] = tx.nonce;
  o["Sig"] = base64_encode(digest_bytes(sig));
  return write_json(json::value(std::move(o)));
}

std::string lighter_tx_form(std::uint64_t tx_type, std::string_view tx_info) {
  std::string body = fmt::format("tx_type={}&tx_info=", tx_type);
  // The JSON holds base64, whose '+' a form reader takes for a space and whose '=' is a form
  // delimiter, so the text is encoded whole. The type is digits only and needs no encoding.
  body += percent_encode(tx_info);
  return body;
}

net::awaitable<Result<json::value>> submit_lighter_tx(SessionPtr session, std::int64_t account_index,
                                                      std::uint8_t api_key_index, LighterTxSigner sign) {
  if (!session) co_return Error{"no session"};
  // Held until the venue has answered the transaction that spends the
  // nonce: a second transaction asking meanwhile would be handed the same
  // one, and the venue would refuse whichever came second.
  net::awaitable<void> locking = session->lighter_tx_lock.acquire();
  // The wait comes first and the guard after it, so the guard takes over a lock already held and
  // gives it back at whichever co_return ends the coroutine.
  co_await std::move(locking);
  AsyncLock::Guard held(session->lighter_tx_lock);

  net::awaitable<Result<json::value>> asking = send_venue_request(
      session, "GET", "/api/v1/nextNonce", fmt::format("account_index={}&api_key_index={}", account_index, api_key_index),
      {});
  Result<json::value> next = co_await std::move(asking);
  if (!next) co_return Error{next.error()};
  const std::optional<std::int64_t> nonce = lighter_nonce(*next);
  if (!nonce) co_return Error{std::string(tr("Lighter: нет nonce"))};

  // `sign` runs once, with the lock held, and has to put this nonce both into the digest it signs
  // and into the text it returns.
  std::string body = sign(*nonce);
  net::awaitable<Result<json::value>> sending =
      send_venue_request(session, "POST", "/api/v1/sendTx", {}, std::move(body));
  co_return co_await std::move(sending);
}
