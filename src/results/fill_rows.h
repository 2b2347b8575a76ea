// What every fills and results reader shares: the reading of one venue row
// into a Fill, the row filters and sort keys, the sums over rows, and the
// results of the venues that count them from their own fills.
//
// Pure but for income_from_fills; any thread. Every Fill and every sum that
// leaves here is finite: an unreadable, non-finite or overflowing number
// counts 0.
#pragma once

#include "results/closed_trades.h"
#include "results/fill.h"
#include "results/income.h"
#include "shell/result.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

// ---- One row ---------------------------------------------------------------

// The value itself when finite, else 0.
double finite_or_zero(double v);
// json_f64 of the member, finite or 0 (missing, unreadable, "nan", "1e400").
double row_number(const json::value& row, std::string_view key);
// json_text of the member ("" when missing).
std::string row_text(const json::value& row, std::string_view key);
// parse_time_ms of the member (0 when missing).
std::int64_t row_time(const json::value& row, std::string_view key);
// The member is a JSON string equal to `word` byte for byte.
bool row_word(const json::value& row, std::string_view key, std::string_view word);
// The same in any ASCII letter case ("buy", "BUY", "Buy").
bool row_word_any_case(const json::value& row, std::string_view key, std::string_view word);
// The member's value, or null: a reader takes rows of any kind.
const json::value& row_member(const json::value& row, std::string_view key);
// |row_number|.
double row_abs_number(const json::value& row, std::string_view key);

// The value when it is an array, else no rows; the second form reads the
// member `key` of the payload.
std::span<const json::value> array_rows(const json::value* v);
std::span<const json::value> array_rows(const json::value& payload, std::string_view key);

// The JSON text of a request body.
std::string body_text(json::object body);

// A Fill with the invariants every reader keeps: qty the finite absolute
// value, price and fee finite (else 0), no negative zero.
Fill make_fill(std::string symbol, std::int64_t time_ms, double qty, double price, double fee, bool is_buy);

// ---- Row filters and keys --------------------------------------------------

// The row's "instrument_name" has at least 5 characters and ends in "-PERP".
bool is_perp_instrument(const json::value& row);
// An array row of at least 2 elements whose element 1 (the pair) holds "F0:".
bool is_bitfinex_deriv_row(const json::value& row);
// The row's "uTime" (number or numeric text, truncated to ms, saturating;
// anything else 0) is at or after `since`.
bool row_since(const json::value& row, std::int64_t since);
// The non-empty "symbol" texts of the object rows of an array reply, in row
// order; nothing for any other reply.
std::vector<std::string> read_symbol_fill_row(const json::value& reply);

// Orders two raw fill rows by one time key, newest first: true when `a`
// comes before `b`, that is b's key is below a's under the IEEE total order
// (a missing or unreadable key reads 0). With a stable sort, rows of equal
// keys keep the order received.
bool fill_time_key(const json::value& a, const json::value& b, std::string_view key);
bool fill_time_key_time(const json::value& a, const json::value& b);
bool fill_time_key_exec_time(const json::value& a, const json::value& b);
bool fill_time_key_created_time(const json::value& a, const json::value& b);

// ---- Pagers ------------------------------------------------------------------

// What one fills read has met while paging: the cursors the venue gave and
// the ids of the rows counted. A venue that hands back a cursor it gave
// before would send the same pages until the budget ends, and a page it
// repeats would count its fills again.
struct PagerMemory {
  std::set<std::string> cursors;
  std::set<std::string> ids;
  // True the first time `cursor` is given; false for a repeat or "".
  bool moves_on(const std::string& cursor);
  // The rows of one page whose id (the text of `id_key`, after the text of
  // `scope_key` when the venue's ids are per instrument) was not counted
  // before in this read, as an array; a row without an id is kept.
  json::value fresh_rows(std::span<const json::value> rows, std::string_view id_key, std::string_view scope_key = {});
};

// ---- Sums over rows ----------------------------------------------------------

// Each starts from -0.0, so no rows give -0.0; a row that is not an object,
// lacks the field or whose figure is not finite adds 0, the other rows stand. The first two take the rows of a value that may
// be absent (a fill's "feeDetail").
double sum_rows_fee(const json::value* rows);                      // "fee", number or text
double sum_rows_total_fee(const json::value* rows);                // "totalFee", number or text
double sum_rows_close_profit(std::span<const json::value> rows);  // first of CloseProfit, Profit, RealizedPnl; trimmed
double sum_rows_lbank_fee(std::span<const json::value> rows);     // |"Fee"|, trimmed
double sum_rows_abs_fee(std::span<const json::value> rows);       // |"fee"|, number or text
double sum_rows_income(std::span<const json::value> rows);        // "income", text only
double sum_rows_closed_pnl(std::span<const json::value> rows);    // "closedPnl", text only
double sum_rows_open_close_fee(std::span<const json::value> rows);  // "openFee" + "closeFee", text only

// ---- Results from fills --------------------------------------------------------

// The fills read looks this far back at least: 14 days.
inline constexpr std::int64_t kFillsResultsWindowMs = 1'209'600'000;

// The summary of the closed trades whose close is at or after `since`: the
// profit before fees (net + fee), the fees, one closing each. A non-finite
// figure counts 0.
IncomeSummary sum_closed_trades(const std::vector<ClosedTrade>& trades, std::int64_t since);

// The results of a venue that reports none of its own: the fills from the
// earlier of `since` and 14 days before the session's clock, the open
// positions, the cycles rebuilt from both (futures mode), summed from
// `since`. The first failing read's text, unchanged.
net::awaitable<Result<IncomeSummary>> income_from_fills(SessionPtr session, std::int64_t since);

// A summary with every figure finite (an overflowed sum counts 0).
IncomeSummary finite_summary(IncomeSummary s);
