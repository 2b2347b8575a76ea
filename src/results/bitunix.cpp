// Bitunix: the readers of its trade history and its closed positions.
#include "results/fill_rows.h"
#include "results/venue_readers.h"

#include <boost/json.hpp>
#include <fmt/format.h>

namespace venue_rows {

std::string bitunix_fills_query(std::int64_t since) { return fmt::format("startTime={}&limit=100", since); }

std::string bitunix_positions_query(std::int64_t since) { return fmt::format("startTime={}&limit=100", since); }

void read_bitunix_fills(const json::value& payload, std::vector<Fill>& out) {
  for (const json::value& row : array_rows(payload, "tradeList")) {
    if (!row.is_object()) continue;
    // Bitunix writes its side in either case.
    out.push_back(make_fill(row_text(row, "symbol"), row_time(row, "ctime"), row_number(row, "qty"),
                            row_number(row, "price"), row_abs_number(row, "fee"),
                            row_word_any_case(row, "side", "buy")));
  }
}

void add_bitunix_positions(const json::value& payload, IncomeSummary& sums) {
  // Every row is a closed position, an empty one too.
  for (const json::value& row : array_rows(payload, "positionList")) {
    add_finite(sums.realized_pnl, row_number(row, "realizedPNL"));
    add_finite(sums.realized_pnl, row_number(row, "funding"));
    add_finite(sums.fees, row_abs_number(row, "fee"));
    sums.closed_count += 1;
  }
}

}  // namespace venue_rows
