// MEXC: the reader of its deals. Sizes come in contracts; MEXC reports no
// results of its own (see income_from_fills).
#include "results/fill_rows.h"
#include "results/venue_readers.h"
#include "shell/json.h"
#include "trade/reads/open_orders/rows.h"
#include "trade/session/session.h"

#include <boost/json.hpp>

#include <string>
#include <utility>

std::size_t read_mexc_fills(const FuturesSession& s, const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(&payload);
  for (const json::value& row : rows) {
    std::string symbol = row_text(row, "symbol");
    // 1 opens a long, 2 closes a short: both buy. Cut toward zero, held in range.
    const std::int64_t side = open_orders::saturating_int64(json_f64(json_member(row, "side")));
    const double qty = row_number(row, "vol") * symbol_contract_spec(s, symbol).contract_size;
    out.push_back(make_fill(std::move(symbol), row_time(row, "timestamp"), qty, row_number(row, "price"),
                            row_abs_number(row, "fee"), side == 1 || side == 2));
  }
  return rows.size();
}
