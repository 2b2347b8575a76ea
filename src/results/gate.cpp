// Gate: the readers of its fills and closed positions. Sizes come in
// contracts, signed: Gate has no side.
#include "results/fill_rows.h"
#include "results/venue_readers.h"
#include "trade/session/session.h"

#include <boost/json.hpp>

#include <string>
#include <utility>

std::size_t read_gate_fills(const FuturesSession& s, const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(&payload);
  for (const json::value& row : rows) {
    std::string symbol = row_text(row, "contract");
    const double size = row_number(row, "size");
    // Contracts become an amount through the contract size: -3 contracts of 0.01 give -0.03. The
    // lookup has to come before symbol is moved into the fill.
    const double qty = size * symbol_contract_spec(s, symbol).contract_size;
    // The sign of size stands in for the side: above zero is a buy.
    out.push_back(make_fill(std::move(symbol), row_time(row, "create_time"), qty, row_number(row, "price"),
                            row_number(row, "fee"), size > 0));
  }
  return rows.size();
}

void add_gate_income(const json::value& payload, IncomeSummary& sum) {
  for (const json::value& row : array_rows(&payload)) {
    // Price result and funding go into one figure, while the fee is kept apart as a positive cost.
    sum.realized_pnl += row_number(row, "pnl_pnl") + row_number(row, "pnl_fund");
    sum.fees += row_abs_number(row, "pnl_fee");
    ++sum.closed_count;
  }
}
