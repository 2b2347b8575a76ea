// BingX: the readers of its fills and income history. The fills are asked
// in coins.
#include "results/fill_rows.h"
#include "results/venue_readers.h"

#include <boost/json.hpp>

std::size_t read_bingx_fills(const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(payload, "fill_orders");
  for (const json::value& row : rows) {
    // BingX reports a charged commission as negative: the fee is its negation.
    out.push_back(make_fill(row_text(row, "symbol"), row_time(row, "filledTm"), row_number(row, "volume"),
                            row_number(row, "price"), -row_number(row, "commission"),
                            row_word_any_case(row, "side", "buy")));
  }
  return rows.size();
}

void add_bingx_income(const json::value& payload, IncomeSummary& sum) {
  for (const json::value& row : array_rows(&payload)) {
    const double income = row_number(row, "income");
    if (row_word(row, "incomeType", "REALIZED_PNL")) {
      sum.realized_pnl += income;
      ++sum.closed_count;
    } else if (row_word(row, "incomeType", "FUNDING_FEE")) {
      sum.realized_pnl += income;
    } else if (row_word(row, "incomeType", "TRADING_FEE")) {
      sum.fees -= income;
    }
  }
}
