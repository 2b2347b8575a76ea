// OKX and BloFin: the readers of their fills and results. BloFin's API
// follows OKX's (instId, ts, fills-history); both count sizes in contracts.
#include "results/fill_rows.h"
#include "results/venue_readers.h"
#include "trade/session/session.h"

#include <boost/json.hpp>

#include <cmath>
#include <string>
#include <utility>

// ---- OKX ---------------------------------------------------------------------

std::size_t read_okx_fills(const FuturesSession& s, const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(&payload);
  for (const json::value& row : rows) {
    std::string symbol = row_text(row, "instId");
    // The size turns from contracts into coins here: 3 contracts of size 0.01 give 0.03. This has
    // to come before the push_back, which moves symbol away.
    const double qty = row_number(row, "fillSz") * symbol_contract_spec(s, symbol).contract_size;
    // The fee changes sign, so a charge sent as -0.5 is stored as a cost of 0.5 and a rebate of
    // 0.1 as -0.1.
    out.push_back(make_fill(std::move(symbol), row_time(row, "ts"), qty, row_number(row, "fillPx"),
                            -row_number(row, "fee"), row_word(row, "side", "buy")));
  }
  // Counts the rows of this payload, not the length of out, which may already hold earlier pages.
  return rows.size();
}

void add_okx_income(const json::value& payload, std::int64_t since, IncomeSummary& sum) {
  for (const json::value& row : array_rows(&payload)) {
    // A row that fails the time test adds to none of the three sums.
    if (!row_since(row, since)) continue;
    // Funding counts as profit, while fees stay in their own sum and are not taken off here.
    sum.realized_pnl += row_number(row, "pnl") + row_number(row, "fundingFee");
    sum.fees += row_abs_number(row, "fee");
    // Unlike in add_blofin_income, a row counts as a closing even when its profit is 0.
    ++sum.closed_count;
  }
}

// ---- BloFin ------------------------------------------------------------------

std::size_t read_blofin_fills(const FuturesSession& s, const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(&payload);
  for (const json::value& row : rows) {
    std::string symbol = row_text(row, "instId");
    const double qty = row_number(row, "fillSize") * symbol_contract_spec(s, symbol).contract_size;
    out.push_back(make_fill(std::move(symbol), row_time(row, "ts"), qty, row_number(row, "fillPrice"),
                            row_abs_number(row, "fee"), row_word(row, "side", "buy")));
  }
  return rows.size();
}

// Takes no start time, so every row given is summed; limiting the period is up to the caller.
void add_blofin_income(const json::value& payload, IncomeSummary& sum) {
  for (const json::value& row : array_rows(&payload)) {
    // With profits of 0, 12.5 and -4 the sum grows by 8.5 and the closings by 2.
    const double pnl = row_number(row, "fillPnl");
    sum.realized_pnl += pnl;
    sum.fees += row_abs_number(row, "fee");
    // Every fill carries a "fillPnl"; an opening's is 0, and only a fill
    // that realised something closed a position.
    if (pnl != 0) ++sum.closed_count;
  }
}
