// Bitfinex: the reader of its trade history, array rows of the derivatives
// wallet. Bitfinex reports no results of its own (see income_from_fills).
#include "results/fill_rows.h"
#include "results/venue_readers.h"
#include "shell/json.h"
#include "shell/time.h"

#include <boost/json.hpp>

#include <cmath>

namespace {

// The element of an array row, or null past its end.
const json::value& element(const json::array& row, std::size_t i) {
  static const json::value kNull;
  return i < row.size() ? row[i] : kNull;
}

double element_number(const json::array& row, std::size_t i) { return finite_or_zero(json_f64(element(row, i))); }

}  // namespace

std::size_t read_bitfinex_fills(const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(&payload);
  for (const json::value& value : rows) {
    // Derivatives pairs only ("tBTCF0:USTF0"); the exchange wallet's trades
    // come in the same list.
    if (!is_bitfinex_deriv_row(value)) continue;
    const json::array& row = value.get_array();
    const double amount = element_number(row, 4);
    out.push_back(make_fill(json_text(element(row, 1)), parse_time_ms(element(row, 2)), amount, element_number(row, 5),
                            std::fabs(element_number(row, 9)), amount > 0));
  }
  return rows.size();
}
