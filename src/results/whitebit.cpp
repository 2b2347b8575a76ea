// WhiteBIT: the reader of its executed history, one list per market. It
// reports no results of its own (see income_from_fills).
#include "results/fill_rows.h"
#include "results/venue_readers.h"

#include <boost/json.hpp>

#include <string>

namespace venue_rows {

std::string whitebit_fills_body() {
  json::object body;
  body["limit"] = 100;
  return body_text(std::move(body));
}

void read_whitebit_fills(const json::value& payload, std::vector<Fill>& out) {
  const json::object* markets = payload.if_object();
  if (!markets) return;
  for (const auto& market : *markets) {
    const std::string_view name = market.key();
    const json::array* rows = market.value().if_array();
    if (!name.ends_with("_PERP") || !rows) continue;
    for (const json::value& row : *rows) {
      if (!row.is_object()) continue;
      out.push_back(make_fill(std::string(name), row_time(row, "time"), row_number(row, "amount"),
                              row_number(row, "price"), row_abs_number(row, "fee"), row_word(row, "side", "buy")));
    }
  }
}

}  // namespace venue_rows
