// The request texts and the pure row readers behind every futures venue's
// fills and results, on the row rules of fill_rows.h; the table of
// venue_reads.h names them.
//
// A fills reader appends one Fill per accepted row of a checked payload and
// (in the first group) gives the number of rows its pager counts; a results
// reader adds the payload's rows into a summary. The readers take a payload
// as the venue's reply check hands it back and never fail: a reply of the
// wrong shape gives no rows, a missing or unreadable field reads as "" or 0.
// Every number they store is finite. No state, no lock beyond the session
// accessors' own, nothing logged.
#pragma once

#include "results/fill.h"
#include "results/income.h"
#include "shell/result.h"

#include <boost/json/value.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace json = boost::json;

struct FuturesSession;

using Fills = std::vector<Fill>;

// ---- OKX, BloFin --------------------------------------------------------------

std::size_t read_okx_fills(const FuturesSession& s, const json::value& payload, Fills& out);
void add_okx_income(const json::value& payload, std::int64_t since, IncomeSummary& sum);
std::size_t read_blofin_fills(const FuturesSession& s, const json::value& payload, Fills& out);
void add_blofin_income(const json::value& payload, IncomeSummary& sum);

// ---- Bitget --------------------------------------------------------------------

// Classic account: the payload of "/api/v2/mix/order/fill-history".
std::size_t read_bitget_fills(const json::value& payload, Fills& out);
// Unified account: the rows the pager gathered.
void read_bitget_uta_fills(std::span<const json::value> rows, Fills& out);
void add_bitget_income(const json::value& payload, IncomeSummary& sum);
void add_bitget_uta_income(std::span<const json::value> rows, IncomeSummary& sum);

// ---- Gate -----------------------------------------------------------------------

std::size_t read_gate_fills(const FuturesSession& s, const json::value& payload, Fills& out);
void add_gate_income(const json::value& payload, IncomeSummary& sum);

// ---- BingX ----------------------------------------------------------------------

std::size_t read_bingx_fills(const json::value& payload, Fills& out);
void add_bingx_income(const json::value& payload, IncomeSummary& sum);

// ---- MEXC -----------------------------------------------------------------------

std::size_t read_mexc_fills(const FuturesSession& s, const json::value& payload, Fills& out);

// ---- WEEX -----------------------------------------------------------------------

std::size_t read_weex_fills(const json::value& payload, Fills& out);
void add_weex_income(const json::value& payload, IncomeSummary& sum);

// ---- HTX ------------------------------------------------------------------------

// Every fill carries the symbol the window was asked for.
std::size_t read_htx_fills(const FuturesSession& s, const json::value& payload, std::string_view symbol, Fills& out);

// ---- XT -------------------------------------------------------------------------

std::size_t read_xt_fills(const FuturesSession& s, const json::value& payload, Fills& out);

// ---- CoinW ----------------------------------------------------------------------

void add_coinw_income(const json::value& payload, std::int64_t since, IncomeSummary& sum);

// ---- Phemex, Kraken, Bitfinex -------------------------------------------------------

std::size_t read_phemex_fills(const json::value& payload, Fills& out);
std::size_t read_kraken_fills(const json::value& payload, Fills& out);
std::size_t read_bitfinex_fills(const json::value& payload, Fills& out);

// ---- KuCoin ---------------------------------------------------------------------

std::size_t read_kucoin_fills(const FuturesSession& s, const json::value& payload, Fills& out);
void add_kucoin_income(const json::value& payload, IncomeSummary& sum);

namespace venue_rows {

// ---- Sums -------------------------------------------------------------------

// Adds `v` into `sum` unless the result would not be finite.
inline void add_finite(double& sum, double v) {
  const double next = sum + v;
  if (std::isfinite(next)) sum = next;
}
// The product, 0 when it is not finite.
inline double finite_product(double a, double b) {
  const double p = a * b;
  return std::isfinite(p) ? p : 0.0;
}

// ---- WhiteBIT, Crypto.com, Bitunix, OrangeX -----------------------------------

std::string whitebit_fills_body();
std::string cdc_fills_body(std::int64_t since, std::int64_t now);
std::string bitunix_fills_query(std::int64_t since);
std::string bitunix_positions_query(std::int64_t since);
std::string orangex_fills_body(std::int64_t since);

// Every member whose name ends with "_PERP" and holds an array.
void read_whitebit_fills(const json::value& payload, std::vector<Fill>& out);
// The rows under "data" whose instrument ends with "-PERP".
void read_cdc_fills(const json::value& payload, std::vector<Fill>& out);
// The rows under "tradeList".
void read_bitunix_fills(const json::value& payload, std::vector<Fill>& out);
// The payload when it is an array, else its "trades".
void read_orangex_fills(const json::value& payload, std::vector<Fill>& out);
// The closed positions under "positionList": profit and funding, fees, one
// closing a row.
void add_bitunix_positions(const json::value& payload, IncomeSummary& sums);

// ---- Hyperliquid, Lighter, GRVT ---------------------------------------------

// The wallet address as every Hyperliquid read asks for it: lower case.
std::string hyperliquid_user(std::string_view api_key);
// {"startTime":since,"type":type,"user":user}.
json::value hyperliquid_info_body(std::string_view type, std::int64_t since, std::string_view user);
// The text of an info reply that is not the list asked for: the venue's
// "response" text of {"status":"err",...}, else "HyperLiquid: непонятный
// ответ: {reply}" / "invalid response: {reply}", the reply cut.
std::string hyperliquid_refusal(const json::value& reply);
// The perpetual rows of a "userFillsByTime" reply.
void read_hyperliquid_fills(const json::value& reply, std::vector<Fill>& out);
// The same rows summed: "closedPnl", |"fee"|, a closing per non-zero profit.
void add_hyperliquid_fills(const json::value& reply, IncomeSummary& sums);
// "delta"."usdc" of every "userFunding" row into the profit.
void add_hyperliquid_funding(const json::value& reply, IncomeSummary& sums);

// The trades query of one page; the cursor, when there is one, goes out
// percent-encoded.
std::string lighter_trades_query(std::int64_t account_index, std::string_view cursor);
// An integer member: JSON integers exactly, digit texts exactly (an optional
// sign), other numbers truncated; saturating at the i64 range; anything else 0.
std::int64_t integer_of(const json::value& row, std::string_view key);
struct LighterPage {
  std::size_t rows = 0;       // every row of "trades", skipped ones included
  bool older_seen = false;    // a row before `since` ends the paging
  std::string next_cursor{};  // "" ends the paging
};
// One page of "/api/v1/trades": the rows at or after `since` become fills.
LighterPage read_lighter_trades(const FuturesSession& session, const json::value& payload, std::int64_t since,
                                std::int64_t account_index, std::vector<Fill>& out);

// The fill-history body; "start_time" is the ms digits followed by six
// zeros, so no product can overflow.
std::string grvt_fills_body(std::uint64_t account_id, std::int64_t since);
void read_grvt_fills(const json::value& payload, std::vector<Fill>& out);
// "realized_pnl", "fee" with its sign, a closing per non-zero profit.
void add_grvt_fills(const json::value& payload, IncomeSummary& sums);

// ---- edgeX, ApexOmni, Binance COIN-M -----------------------------------------

// The fill page query; the page token, when there is one, goes out
// percent-encoded.
std::string edgex_fills_query(std::uint64_t account_id, std::int64_t since, std::string_view token);
// The rows of one page are appended; the next token, "" when none.
std::string read_edgex_page(const json::value& payload, std::vector<json::value>& rows);
void read_edgex_fills(const FuturesSession& session, const std::vector<json::value>& rows, std::vector<Fill>& out);
// s = "realizePnl" + |"fillFee"| into the profit, |"fillFee"| into the fees,
// a closing when |s| > 1e-12.
void add_edgex_fills(const std::vector<json::value>& rows, IncomeSummary& sums);

// "beginTimeInclusive=...&limit=100&page=..." of the fills and the
// historical-pnl pages alike.
std::string apex_page_query(std::int64_t since, std::uint32_t page);
// The rows under `member` appended; how many there were.
std::size_t read_apex_page(const json::value& payload, std::string_view member, std::vector<json::value>& rows);
void read_apex_fills(const FuturesSession& session, const std::vector<json::value>& rows, std::vector<Fill>& out);
// The sum of |"fee"| over the rows, from -0.0.
double apex_fee_total(const std::vector<json::value>& rows);
// "totalPnl" of each "historicalPnl" row into the profit, one closing a row.
void add_apex_pnl(const std::vector<json::value>& rows, IncomeSummary& sums);

std::string coinm_income_query(std::int64_t since);
// The traded symbols of an income reply: sorted, each once.
std::vector<std::string> coinm_income_symbols(const json::value& payload);
// [start, end] of each seven-day window from `since` up to `now`.
struct Window {
  std::int64_t start = 0, end = 0;
  bool operator==(const Window&) const = default;
};
std::vector<Window> coinm_windows(std::int64_t since, std::int64_t now);
std::string coinm_trades_query(std::string_view symbol, Window window);
// The trades of one symbol: contracts into coins at the trade's price, the
// fee in coins times the price.
void read_coinm_trades(std::string_view symbol, const json::value& payload, std::vector<Fill>& out);
// The income rows valued at the mark prices of a premiumIndex reply. A row
// of a counted type whose asset has no usable price ("{asset}USD_PERP",
// finite and above 0) fails the results: "Binance COIN-M: нет цены
// маркировки {symbol}" / "Binance COIN-M: no mark price for {symbol}".
Result<> add_coinm_income(const json::value& income, const json::value& marks, IncomeSummary& sums);

}  // namespace venue_rows
