// XT: the reader of its trade list. Sizes come in contracts; XT reports no
// results of its own (see income_from_fills).
#include "results/fill_rows.h"
#include "results/venue_readers.h"
#include "trade/session/session.h"

#include <boost/json.hpp>

#include <string>
#include <utility>

std::size_t read_xt_fills(const FuturesSession& s, const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(payload, "items");
  for (const json::value& row : rows) {
    std::string symbol = row_text(row, "symbol");
    const double qty = row_number(row, "quantity") * symbol_contract_spec(s, symbol).contract_size;
    out.push_back(make_fill(std::move(symbol), row_time(row, "timestamp"), qty, row_number(row, "price"),
                            row_abs_number(row, "fee"), row_word(row, "orderSide", "BUY")));
  }
  return rows.size();
}
