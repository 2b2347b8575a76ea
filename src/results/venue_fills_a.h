// The fills and results readers of OKX, Bitget, Gate, BloFin, BingX, MEXC,
// WEEX, HTX, XT, CoinW, Phemex, Kraken, Bitfinex and KuCoin, which
// fetch_venue_fills and fetch_venue_income dispatch to.
//
// Each venue is a request builder plus pure row readers: a fills reader
// appends one Fill per accepted row of a checked payload and gives the
// number of rows its pager counts; an income reader adds the payload's rows
// into a summary. The readers take any payload without failing. A fetch
// function gets the start and the current time read once by the dispatch.
#pragma once

#include "results/fill.h"
#include "results/income.h"
#include "shell/result.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

using Fills = std::vector<Fill>;

// ---- OKX, Bitget, Gate, BloFin --------------------------------------------------

std::size_t read_okx_fills(const FuturesSession& s, const json::value& payload, Fills& out);
void add_okx_income(const json::value& payload, std::int64_t since, IncomeSummary& sum);
net::awaitable<Result<Fills>> fetch_okx_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_okx_income(SessionPtr session, std::int64_t since);

// Classic account: the payload of "/api/v2/mix/order/fill-history".
std::size_t read_bitget_fills(const json::value& payload, Fills& out);
// Unified account: the rows the pager gathered.
void read_bitget_uta_fills(std::span<const json::value> rows, Fills& out);
void add_bitget_income(const json::value& payload, IncomeSummary& sum);
void add_bitget_uta_income(std::span<const json::value> rows, IncomeSummary& sum);
net::awaitable<Result<Fills>> fetch_bitget_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_bitget_income(SessionPtr session, std::int64_t since);

std::size_t read_gate_fills(const FuturesSession& s, const json::value& payload, Fills& out);
void add_gate_income(const json::value& payload, IncomeSummary& sum);
net::awaitable<Result<Fills>> fetch_gate_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_gate_income(SessionPtr session, std::int64_t since);

std::size_t read_blofin_fills(const FuturesSession& s, const json::value& payload, Fills& out);
void add_blofin_income(const json::value& payload, IncomeSummary& sum);
net::awaitable<Result<Fills>> fetch_blofin_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_blofin_income(SessionPtr session, std::int64_t since);

// ---- BingX, MEXC, WEEX, HTX, XT --------------------------------------------------

std::size_t read_bingx_fills(const json::value& payload, Fills& out);
void add_bingx_income(const json::value& payload, IncomeSummary& sum);
net::awaitable<Result<Fills>> fetch_bingx_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_bingx_income(SessionPtr session, std::int64_t since);

std::size_t read_mexc_fills(const FuturesSession& s, const json::value& payload, Fills& out);
net::awaitable<Result<Fills>> fetch_mexc_fills(SessionPtr session, std::int64_t since, std::int64_t now);

std::size_t read_weex_fills(const json::value& payload, Fills& out);
void add_weex_income(const json::value& payload, IncomeSummary& sum);
net::awaitable<Result<Fills>> fetch_weex_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_weex_income(SessionPtr session, std::int64_t since);

// Every fill carries the symbol the window was asked for.
std::size_t read_htx_fills(const FuturesSession& s, const json::value& payload, std::string_view symbol, Fills& out);
net::awaitable<Result<Fills>> fetch_htx_fills(SessionPtr session, std::int64_t since, std::int64_t now);

std::size_t read_xt_fills(const FuturesSession& s, const json::value& payload, Fills& out);
net::awaitable<Result<Fills>> fetch_xt_fills(SessionPtr session, std::int64_t since, std::int64_t now);

// ---- CoinW, Phemex, Kraken, Bitfinex, KuCoin ----------------------------------------

void add_coinw_income(const json::value& payload, std::int64_t since, IncomeSummary& sum);
net::awaitable<Result<IncomeSummary>> fetch_coinw_income(SessionPtr session, std::int64_t since);

std::size_t read_phemex_fills(const json::value& payload, Fills& out);
net::awaitable<Result<Fills>> fetch_phemex_fills(SessionPtr session, std::int64_t since, std::int64_t now);

std::size_t read_kraken_fills(const json::value& payload, Fills& out);
net::awaitable<Result<Fills>> fetch_kraken_fills(SessionPtr session, std::int64_t since, std::int64_t now);

std::size_t read_bitfinex_fills(const json::value& payload, Fills& out);
net::awaitable<Result<Fills>> fetch_bitfinex_fills(SessionPtr session, std::int64_t since, std::int64_t now);

std::size_t read_kucoin_fills(const FuturesSession& s, const json::value& payload, Fills& out);
void add_kucoin_income(const json::value& payload, IncomeSummary& sum);
net::awaitable<Result<Fills>> fetch_kucoin_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> fetch_kucoin_income(SessionPtr session, std::int64_t since);
