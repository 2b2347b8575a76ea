// Crypto.com: the reader of its trades, the perpetual ones. It reports no
// results of its own (see income_from_fills).
#include "results/fill_rows.h"
#include "results/venue_readers.h"

#include <boost/json.hpp>

namespace venue_rows {

std::string cdc_fills_body(std::int64_t since, std::int64_t now) {
  json::object body;
  body["end_time"] = now;
  body["limit"] = 100;
  body["start_time"] = since;
  return body_text(std::move(body));
}

void read_cdc_fills(const json::value& payload, std::vector<Fill>& out) {
  for (const json::value& row : array_rows(payload, "data")) {
    if (!is_perp_instrument(row)) continue;
    out.push_back(make_fill(row_text(row, "instrument_name"), row_time(row, "create_time"),
                            row_number(row, "traded_quantity"), row_number(row, "traded_price"),
                            row_abs_number(row, "fees"), row_word(row, "side", "BUY")));
  }
}

}  // namespace venue_rows
