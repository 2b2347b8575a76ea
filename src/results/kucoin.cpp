// KuCoin futures: the readers of its fills and history positions. Sizes
// come in contracts.
#include "results/fill_rows.h"
#include "results/venue_readers.h"
#include "shell/json.h"
#include "trade/session/session.h"

#include <boost/json.hpp>

#include <string>
#include <utility>

std::size_t read_kucoin_fills(const FuturesSession& s, const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(payload, "items");
  for (const json::value& row : rows) {
    std::string symbol = row_text(row, "symbol");
    const double qty = row_number(row, "size") * symbol_contract_spec(s, symbol).contract_size;
    out.push_back(make_fill(std::move(symbol), row_time(row, "createdAt"), qty, row_number(row, "price"),
                            row_abs_number(row, "fee"), row_word(row, "side", "buy")));
  }
  return rows.size();
}

void add_kucoin_income(const json::value& payload, IncomeSummary& sum) {
  if (!payload.is_object()) return;
  for (const json::value& row : array_rows(payload, "items")) {
    // The first figure present: the larger of the two would hide a loss
    // that comes only as "pnl".
    const json::value* pnl = json_member(row, "realisedPnl");
    if (!pnl || pnl->is_null()) pnl = json_member(row, "pnl");
    const double fee = row_abs_number(row, "tradeFee");
    sum.realized_pnl += finite_or_zero(json_f64(pnl)) + fee;
    sum.fees += fee;
    ++sum.closed_count;
  }
}
