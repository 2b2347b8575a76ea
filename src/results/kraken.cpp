// Kraken Futures: the reader of its fills list, which carries no fee.
// Kraken reports no results of its own (see income_from_fills).
#include "results/fill_rows.h"
#include "results/venue_readers.h"
#include "trade/reads/open_orders/rows.h"

#include <boost/json.hpp>

std::size_t read_kraken_fills(const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(payload, "fills");
  for (const json::value& row : rows) {
    out.push_back(make_fill(open_orders::upper_text(row_text(row, "symbol")), row_time(row, "fillTime"),
                            row_number(row, "size"), row_number(row, "price"), 0, row_word(row, "side", "buy")));
  }
  return rows.size();
}
