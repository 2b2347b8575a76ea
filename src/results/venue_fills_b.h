// The fills and results readers of WhiteBIT, Crypto.com, Bitunix, OrangeX,
// Hyperliquid, Lighter, GRVT, edgeX, ApexOmni and Binance COIN-M, which
// fetch_venue_fills and fetch_venue_income dispatch to. A fills reader gets
// the start and the current time read once by the dispatch; a results
// reader the start.
#pragma once

#include "results/fill.h"
#include "results/income.h"
#include "shell/result.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <vector>

namespace net = boost::asio;

// WhiteBIT
net::awaitable<Result<std::vector<Fill>>> fetch_whitebit_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_whitebit_income(SessionPtr session, std::int64_t since);

// Crypto.com
net::awaitable<Result<std::vector<Fill>>> fetch_cdc_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_cdc_income(SessionPtr session, std::int64_t since);

// Bitunix
net::awaitable<Result<std::vector<Fill>>> fetch_bitunix_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_bitunix_income(SessionPtr session, std::int64_t since);

// OrangeX
net::awaitable<Result<std::vector<Fill>>> fetch_orangex_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_orangex_income(SessionPtr session, std::int64_t since);

// Hyperliquid
net::awaitable<Result<std::vector<Fill>>> fetch_hyperliquid_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_hyperliquid_income(SessionPtr session, std::int64_t since);

// Lighter
net::awaitable<Result<std::vector<Fill>>> fetch_lighter_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_lighter_income(SessionPtr session, std::int64_t since);

// GRVT
net::awaitable<Result<std::vector<Fill>>> fetch_grvt_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_grvt_income(SessionPtr session, std::int64_t since);

// edgeX
net::awaitable<Result<std::vector<Fill>>> fetch_edgex_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_edgex_income(SessionPtr session, std::int64_t since);

// ApexOmni
net::awaitable<Result<std::vector<Fill>>> fetch_apex_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_apex_income(SessionPtr session, std::int64_t since);

// Binance COIN-M
net::awaitable<Result<std::vector<Fill>>> fetch_binance_coinm_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_binance_coinm_income(SessionPtr session, std::int64_t since);
