// The coin balances of a spot connection and its quote-coin summary.
#pragma once

#include "shell/result.h"
#include "spot/spot_session.h"
#include "trade/reads/position.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

// One spot coin: total and free; the locked part is total - free.
struct Balance {
  std::string coin;
  double total = 0;
  double free = 0;
  bool operator==(const Balance&) const = default;
};

// "omitZeroBalances=true", or "" for binance_margin, ourbit_spot and mexc_spot.
std::string binance_account_query(std::string_view venue_id);

// The balance rows of one accepted reply of the venue (the payload its
// sender gives), by the venue's row shape, in reply order (HTX: one record
// per upper-cased coin). Kraken codes go through the session's pair list.
// The direct clients' account replies read here too: the "balances" of the
// Binance family, binance_margin's "userAssets", bybit_spot's wallet. A
// payload without its rows where the venue puts them (a refusal, another
// shape) is unexpected_reply_error, never an empty account.
Result<std::vector<Balance>> read_spot_balance_rows(const SpotSession& session, std::string_view venue_id,
                                                    const json::value& payload);

// Venue backends only; the Binance family and Bybit answer with their own
// account reads.
net::awaitable<Result<std::vector<Balance>>> fetch_spot_balances(SpotSessionPtr spot);

// The venue's quote coins (USDT; USDC on Hyperliquid; KRW on Upbit and
// Bithumb; USD and USDT summed on Crypto.com, Kraken and Bitfinex) as a
// summary: total, available, used = max(total - available, 0).
net::awaitable<Result<MarginSummary>> fetch_spot_quote_balance(SpotSessionPtr spot);
