// edgeX: its fill transactions paged by token; the fills and the results
// read from the same rows.
#include "results/fill_rows.h"
#include "results/venue_reads.h"
#include "shell/text.h"
#include "trade/session/request.h"
#include "trade/session/session_keys.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<json::value>;

// With 100 rows a page this reads 2,000 rows at most; reaching it returns the rows gathered so far
// without an error.
constexpr int kEdgexMaxRequests = 20;
// Adding a fee back to a profit can leave a rounding remainder, so a result this small counts as
// zero.
constexpr double kEdgexZero = 1e-12;

// Every fill row since `since`, page by page while the venue hands a token.
net::awaitable<Result<Rows>> edgex_fill_rows(SessionPtr session, std::int64_t since) {
  // Checked before the first dereference; edgex_fills relies on it too, as it uses the session
  // only after this call has succeeded.
  if (!session) co_return venue_reads::no_session();
  Result<std::uint64_t> account = edgex_account_id(*session);
  if (!account) co_return Error{account.error()};
  Rows rows;
  std::string token;
  PagerMemory memory;
  for (int sent = 0; sent < kEdgexMaxRequests; ++sent) {
    net::awaitable<Result<json::value>> sending =
        send_venue_request(session, "GET", "/api/v2/private/order/getHistoryOrderFillTransactionPage",
                           venue_rows::edgex_fills_query(*account, since, token), "");
    Result<json::value> payload = co_await std::move(sending);
    if (!payload) co_return Error{payload.error()};
    // The token starts empty, which asks for the first page; from then on each reply names the
    // next one.
    token = venue_rows::read_edgex_page(*payload, rows);
    // An empty token is the end of the list, and a token seen before would read the same pages
    // round again.
    if (!memory.moves_on(token)) break;
  }
  co_return rows;
}

}  // namespace

namespace venue_rows {

std::string edgex_fills_query(std::uint64_t account_id, std::int64_t since, std::string_view token) {
  std::string query = fmt::format("accountId={}&size=100&filterStartCreatedTimeInclusive={}", account_id, since);
  // Encoded, so a token cannot add a parameter of its own; the signature
  // covers the query as sent.
  if (!token.empty()) query += "&offsetData=" + percent_encode(token);
  return query;
}

// Appends copies of the rows, since the payload lives for one turn of the paging loop only, and
// returns the token for the next request.
std::string read_edgex_page(const json::value& payload, std::vector<json::value>& rows) {
  for (const json::value& row : array_rows(payload, "dataList")) rows.push_back(row);
  return row_text(payload, "nextPageOffsetData");
}

// The session is needed to turn a row's contractId into a symbol name. Rows that are no objects
// are skipped.
void read_edgex_fills(const FuturesSession& session, const std::vector<json::value>& rows, std::vector<Fill>& out) {
  for (const json::value& row : rows) {
    if (!row.is_object()) continue;
    out.push_back(make_fill(edgex_contract_name(session, row_text(row, "contractId")), row_time(row, "createdTime"),
                            row_number(row, "fillSize"), row_number(row, "fillPrice"), row_abs_number(row, "fillFee"),
                            row_word(row, "orderSide", "BUY")));
  }
}

void add_edgex_fills(const std::vector<json::value>& rows, IncomeSummary& sums) {
  for (const json::value& row : rows) {
    const double fee = row_abs_number(row, "fillFee");
    // realizePnl has the fee already taken off, so it is added back: -0.05 with a fee of 0.05
    // gives 0, an opening, which adds its fee but no closing; 9.95 gives 10 and counts as one.
    double s = row_number(row, "realizePnl");
    add_finite(s, fee);
    add_finite(sums.realized_pnl, s);
    add_finite(sums.fees, fee);
    // An opening whose profit is minus its fee is no closing.
    if (std::fabs(s) > kEdgexZero) sums.closed_count += 1;
  }
}

}  // namespace venue_rows

namespace venue_reads {

net::awaitable<Result<Fills>> edgex_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  // The session is copied here, not moved as in edgex_income, because the rows are read with it
  // afterwards.
  net::awaitable<Result<Rows>> paging = edgex_fill_rows(session, since);
  Result<Rows> rows = co_await std::move(paging);
  if (!rows) co_return Error{rows.error()};
  Fills out;
  venue_rows::read_edgex_fills(*session, *rows, out);
  co_return out;
}

net::awaitable<Result<IncomeSummary>> edgex_income(SessionPtr session, std::int64_t since, std::int64_t) {
  net::awaitable<Result<Rows>> paging = edgex_fill_rows(std::move(session), since);
  Result<Rows> rows = co_await std::move(paging);
  if (!rows) co_return Error{rows.error()};
  IncomeSummary sums;
  venue_rows::add_edgex_fills(*rows, sums);
  co_return sums;
}

}  // namespace venue_reads
