// CoinW: its results come from its deals' net profit, read per watched
// symbol; its fills are not read.
#include "results/fill_rows.h"
#include "results/venue_reads.h"
#include "shell/text.h"
#include "trade/reads/order_rows.h"
#include "trade/session/request.h"

#include <boost/json.hpp>

#include <set>
#include <string>
#include <vector>

// Takes both reply shapes, a bare array of deals or an object holding them under rows.
void add_coinw_income(const json::value& payload, std::int64_t since, IncomeSummary& sum) {
  const std::span<const json::value> rows = payload.is_array() ? array_rows(&payload) : array_rows(payload, "rows");
  for (const json::value& row : rows) {
    if (!is_updated_since(row, since)) continue;
    const double net = row_number(row, "netProfit");
    const double fee = row_abs_number(row, "fee");
    // The fee is added back so that profit and fees stay separate: a netProfit of 9.5 with a fee
    // of 0.5 gives a profit of 10 and fees of 0.5.
    sum.realized_pnl += net + fee;
    sum.fees += fee;
    // A deal with no net profit still adds its fee but is not counted as a closing.
    if (net != 0) ++sum.closed_count;
  }
}

net::awaitable<Result<IncomeSummary>> venue_reads::coinw_income(SessionPtr session, std::int64_t since,
                                                                std::int64_t) {
  // Copied out first, as the loop below suspends at every request and must not walk the live set
  // meanwhile.
  const std::vector<std::string> symbols = session->watched_symbols.read(
      [](const std::set<std::string, std::less<>>& set) { return std::vector<std::string>(set.begin(), set.end()); });
  IncomeSummary sum;
  for (const std::string& symbol : symbols) {
    // Encoded, so a symbol cannot add a signed parameter of its own.
    net::awaitable<Result<json::value>> reading = send_venue_request(
        session, "GET", "/v1/perpum/orders/deals", "instrument=" + percent_encode(symbol) + "&pageSize=100", "");
    Result<json::value> payload = co_await std::move(reading);
    // One failing symbol fails the whole read, so a partial sum is never returned.
    if (!payload) co_return Error{payload.error()};
    add_coinw_income(*payload, since, sum);
  }
  co_return sum;
}
