// Phemex: the reader of its trading list. Sizes come in coins; Phemex
// reports no results of its own (see income_from_fills).
#include "results/fill_rows.h"
#include "results/venue_readers.h"

#include <boost/json.hpp>

std::size_t read_phemex_fills(const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(payload, "rows");
  for (const json::value& row : rows) {
    // The fee keeps its sign: a maker rebate is negative.
    out.push_back(make_fill(row_text(row, "symbol"), row_time(row, "transactTimeNs"), row_number(row, "execQtyRq"),
                            row_number(row, "execPriceRp"), row_number(row, "execFeeRv"),
                            row_word(row, "side", "Buy")));
  }
  return rows.size();
}
