// Lighter's account transactions other than orders: cancel (type 15) and
// update leverage (type 20), their digests and tx_info texts, and the one
// road every signed transaction takes to the venue: the key's next nonce,
// then the submission, both under the session's Lighter transaction lock.
//
// The builders are pure. submit_lighter_tx runs on the session's tasks; the
// lock it takes is the session's own, so two transactions of one key (an
// order and a cancel, two cancels) never read the same nonce.
#pragma once

#include "shell/result.h"
#include "trade/sign/lighter/gfp5.h"
#include "trade/sign/lighter/schnorr.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace net = boost::asio;
namespace json = boost::json;

inline constexpr std::uint64_t kLighterCancelOrder = 15;
inline constexpr std::uint64_t kLighterUpdateLeverage = 20;
// The venue takes a transaction for ten minutes; a second short of that
// leaves room for the clocks to differ. Counted from the local clock, not
// the venue's: the venue compares it with its own clock loosely.
inline constexpr std::int64_t kLighterTxLife = 599'000;

struct LighterCancelTx {
  std::int64_t account_index = 0;
  std::uint8_t api_key_index = 0;
  std::int64_t market_index = 0;
  std::int64_t order_index = 0;
  std::int64_t expired_at = 0;
  std::int64_t nonce = 0;
};

struct LighterLeverageTx {
  std::int64_t account_index = 0;
  std::uint8_t api_key_index = 0;
  std::int64_t market_index = 0;
  std::uint32_t initial_margin_fraction = 0;  // in 1/10000 of the position
  std::uint8_t margin_mode = 0;                // 0 cross
  std::int64_t expired_at = 0;
  std::int64_t nonce = 0;
};

// Lighter's "nonce": a JSON integer within i64, nothing else.
std::optional<std::int64_t> lighter_nonce(const json::value& reply);

// 10000 / max(leverage, 1), cut: leverage 3 gives 3333, 0 gives 10000.
std::uint32_t lighter_margin_fraction(std::uint32_t leverage);

// The digests over the fields in the venue's hash order: account, key
// index, market, order index; account, key index, market, fraction, mode.
Quintic lighter_cancel_digest(const LighterCancelTx& tx);
Quintic lighter_leverage_digest(const LighterLeverageTx& tx);

// tx_info: compact JSON, members sorted, every one an integer but "Sig", the
// padded base64 of the signature.
std::string lighter_cancel_tx_info(const LighterCancelTx& tx, const LighterSignature& sig);
std::string lighter_leverage_tx_info(const LighterLeverageTx& tx, const LighterSignature& sig);

// "tx_type={type}&tx_info=" and the percent-encoded text.
std::string lighter_tx_form(std::uint64_t tx_type, std::string_view tx_info);

// Builds the submission's form for the nonce the venue handed out.
using LighterTxSigner = std::function<std::string(std::int64_t nonce)>;

// Takes the session's Lighter transaction lock, asks GET "/api/v1/nextNonce"
// for the key, reads its "nonce" (a JSON integer within i64, else "Lighter:
// нет nonce" / "Lighter: no nonce"), lets `sign` build the form and POSTs it
// to "/api/v1/sendTx". The lock is released once the venue has answered the
// submission, or at the first failing step. Gives the submission's reply
// value or the first failure's text; nothing is retried.
net::awaitable<Result<json::value>> submit_lighter_tx(SessionPtr session, std::int64_t account_index,
                                                      std::uint8_t api_key_index, LighterTxSigner sign);
