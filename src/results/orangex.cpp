// OrangeX: the reader of its user trades, a JSON-RPC reply. It reports no
// results of its own (see income_from_fills).
#include "results/fill_rows.h"
#include "results/venue_readers.h"

#include <boost/json.hpp>

namespace venue_rows {

std::string orangex_fills_body(std::int64_t since) {
  json::object body;
  body["count"] = 100;
  body["currency"] = "PERPETUAL";
  body["kind"] = "perpetual";
  body["start_timestamp"] = since;
  return body_text(std::move(body));
}

void read_orangex_fills(const json::value& payload, std::vector<Fill>& out) {
  std::span<const json::value> rows = array_rows(&payload);
  if (!payload.is_array()) rows = array_rows(payload, "trades");
  for (const json::value& row : rows) {
    if (!row.is_object()) continue;
    out.push_back(make_fill(row_text(row, "instrument_name"), row_time(row, "timestamp"), row_number(row, "amount"),
                            row_number(row, "price"), row_abs_number(row, "fee"), row_word(row, "direction", "buy")));
  }
}

}  // namespace venue_rows
