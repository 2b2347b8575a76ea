// The financial results of a connection and the fills snapshot of the
// trades window: the reads by connection kind and the two tasks the screen
// starts, which leave their outcome in maps shared with it.
//
// Threads: each task runs on the runtime and takes its map's lock only to
// replace its own connection's entry; nothing else is locked meanwhile.
#pragma once

#include "accounts/account_client.h"
#include "feed/recorder.h"
#include "results/closed_trades.h"
#include "results/fill.h"
#include "results/income.h"
#include "results/results_map.h"
#include "shell/result.h"
#include "shell/shared_slot.h"
#include "trade/reads/position.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;


// Connection id -> its closed trades, newest close first, or the text of
// its last failed load.
using ClosedTradesByConn = Shared<std::map<std::uint32_t, Result<std::vector<ClosedTrade>>>>;

// Bybit keeps closed positions for 7 days; the start is never earlier than
// this before now (a minute's margin for the clocks).
inline constexpr std::int64_t kBybitClosedPnlSpanMs = 604'740'000;
// The results status keeps this many characters of an error text.
inline constexpr std::size_t kResultsErrorChars = 80;

// The direct clients' results since `since`. Binance family: the
// "/fapi/v1/income" rows of REALIZED_PNL, COMMISSION and FUNDING_FEE, one
// page of 1000 each. Bybit: one page of "/v5/position/closed-pnl" from
// max(since, now - 604,740,000). LBank: up to 30 pages of 100 trades.
net::awaitable<Result<IncomeSummary>> fetch_binance_income(BinanceClientPtr client, std::int64_t since);
net::awaitable<Result<IncomeSummary>> fetch_bybit_income(BybitClientPtr client, std::int64_t since);
net::awaitable<Result<IncomeSummary>> fetch_lbank_income(LBankSessionPtr session, std::int64_t since);

// The results read of any kind; the Venue kind is fetch_venue_income.
net::awaitable<Result<IncomeSummary>> fetch_account_income(AccountClient client, std::int64_t since);

struct BalanceAndIncome {
  Result<MarginSummary> balance;
  Result<IncomeSummary> income;
};
// The balance and the results, read at the same time; one failing does not
// stop the other.
net::awaitable<BalanceAndIncome> fetch_balance_and_income(AccountClient client, std::int64_t since);

// The entry a run stores: a failed read leaves its part zero and adds
// "balance: "/"баланс: " or "income: "/"доходы: " with the first 80
// characters of its error; both failures give both texts, the balance's
// first, joined by "; ".
FinrezResult finrez_result(const BalanceAndIncome& read);

// One run: both reads, then the entry replaced under the map's lock.
net::awaitable<void> run_results_task(AccountClient client, FinrezResults map, std::int64_t since,
                                      std::uint32_t connection);

// The "fills_history_snapshot" data: the fills at or after the recording's
// start among `symbols`, in the order read; none when no fill qualifies.
std::optional<json::value> fills_snapshot_data(std::uint32_t connection, const std::vector<Fill>& fills,
                                               std::int64_t recording_start_ms, const std::set<std::string>& symbols);

// The trades window's load of one connection: fills since `since`, the
// snapshot event while `recorder` runs, positions, the rebuilt cycles into
// the map. A failed fills or positions read makes the entry its text (an
// event already recorded stays).
net::awaitable<void> fills_snapshot_task(AccountClient client, std::uint32_t connection, std::int64_t since,
                                         RecorderHandle recorder, std::set<std::string> column_symbols,
                                         ClosedTradesByConn map);
