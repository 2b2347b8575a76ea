// WEEX: the reader of its trades, which are its fills and its results at
// once. Sizes come in coins.
#include "results/fill_rows.h"
#include "results/venue_readers.h"

#include <boost/json.hpp>

std::size_t read_weex_fills(const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(&payload);
  for (const json::value& row : rows) {
    out.push_back(make_fill(row_text(row, "symbol"), row_time(row, "time"), row_number(row, "qty"),
                            row_number(row, "price"), row_abs_number(row, "commission"),
                            row_word(row, "side", "BUY")));
  }
  return rows.size();
}

void add_weex_income(const json::value& payload, IncomeSummary& sum) {
  for (const json::value& row : array_rows(&payload)) {
    const double pnl = row_number(row, "realizedPnl");
    sum.realized_pnl += pnl;
    sum.fees += row_abs_number(row, "commission");
    if (pnl != 0) ++sum.closed_count;
  }
}
