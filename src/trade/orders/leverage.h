// Setting the leverage of one symbol on a futures session's account (with
// cross margin where the venue takes the margin mode with it), and the
// reader of one risk-limit tier.
//
// Every request goes through send_venue_request (Hyperliquid's action
// through post_hl_exchange); success means the reply passed the venue's
// reply reader, and nothing of it is read. Failure texts pass unchanged and
// nothing is retried. Lighter's nonce read and submission run under the
// session's Lighter transaction lock.
#pragma once

#include "shell/result.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace net = boost::asio;
namespace json = boost::json;

// The symbol must pass is_safe_request_value ("недопустимое значение «{}»" /
// "invalid value \"{}\"") before anything is sent. KuCoin, MEXC, CoinW and
// Bitfinex take the leverage with every order, so they succeed without a
// request (as every id without a branch does); Crypto.com and Kraken Futures
// have no call that sets it and fail with "{}: плечо задаётся на сайте биржи"
// / "{}: leverage is set on the exchange website". XT sets the long side,
// then the short side, and stops when the long side fails.
net::awaitable<Result<>> set_venue_leverage(SessionPtr session, std::string symbol, std::uint32_t leverage);

// One step of a venue's risk-limit ladder: up to `notional` the position
// may use at most `max_leverage`.
struct RiskLimitTier {
  double notional = 0;            // above 0
  std::uint32_t max_leverage = 1;  // at least 1
};

// An element of a risk-limit array: an object whose "riskLimitAmount" and
// "maxLeverage" are both JSON strings holding decimal numbers (a JSON number
// does not count). The leverage is cut to an integer within 0..2^32-1; none
// when it comes out 0 or the amount is not above 0. Pure.
std::optional<RiskLimitTier> read_risk_limit_tier(const json::value& element);
