// ApexOmni: its fills and historical profit, each paged by page number.
#include "results/fill_rows.h"
#include "results/venue_reads.h"
#include "trade/session/request.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<json::value>;

constexpr std::uint32_t kApexFillPages = 20;
constexpr std::uint32_t kApexPnlPages = 10;
constexpr std::size_t kApexPageRows = 100;

// The rows under `member` of pages 0, 1, ... of `path` until a short page
// or `pages` requests.
net::awaitable<Result<Rows>> apex_rows(SessionPtr session, std::string path, std::string member, std::int64_t since,
                                       std::uint32_t pages) {
  Rows rows;
  for (std::uint32_t page = 0; page < pages; ++page) {
    net::awaitable<Result<json::value>> sending =
        send_venue_request(session, "GET", path, venue_rows::apex_page_query(since, page), "");
    Result<json::value> payload = co_await std::move(sending);
    if (!payload) co_return Error{payload.error()};
    if (venue_rows::read_apex_page(*payload, member, rows) < kApexPageRows) break;
  }
  co_return rows;
}

}  // namespace

namespace venue_rows {

std::string apex_page_query(std::int64_t since, std::uint32_t page) {
  return fmt::format("beginTimeInclusive={}&limit=100&page={}", since, page);
}

std::size_t read_apex_page(const json::value& payload, std::string_view member_name, std::vector<json::value>& rows) {
  const std::span<const json::value> page = array_rows(payload, member_name);
  rows.insert(rows.end(), page.begin(), page.end());
  return page.size();
}

void read_apex_fills(const FuturesSession& session, const std::vector<json::value>& rows, std::vector<Fill>& out) {
  for (const json::value& row : rows) {
    if (!row.is_object()) continue;
    out.push_back(make_fill(apex_symbol_name(session, row_text(row, "symbol")), row_time(row, "createdAt"),
                            row_number(row, "size"), row_number(row, "price"), row_abs_number(row, "fee"),
                            row_word(row, "side", "BUY")));
  }
}

double apex_fee_total(const std::vector<json::value>& rows) {
  return sum_rows_abs_fee(std::span<const json::value>(rows.data(), rows.size()));
}

void add_apex_pnl(const std::vector<json::value>& rows, IncomeSummary& sums) {
  for (const json::value& row : rows) {
    add_finite(sums.realized_pnl, row_number(row, "totalPnl"));
    sums.closed_count += 1;
  }
}

}  // namespace venue_rows

namespace venue_reads {

net::awaitable<Result<Fills>> apex_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  if (!session) co_return no_session();
  net::awaitable<Result<Rows>> paging = apex_rows(session, "/api/v3/fills", "orders", since, kApexFillPages);
  Result<Rows> rows = co_await std::move(paging);
  if (!rows) co_return Error{rows.error()};
  Fills out;
  venue_rows::read_apex_fills(*session, *rows, out);
  co_return out;
}

// The realised profit is the venue's "totalPnl" plus the fees of the fills
// of the same period, which ApexOmni has already taken out of it.
net::awaitable<Result<IncomeSummary>> apex_income(SessionPtr session, std::int64_t since, std::int64_t) {
  net::awaitable<Result<Rows>> paging_fills = apex_rows(session, "/api/v3/fills", "orders", since, kApexFillPages);
  Result<Rows> fills = co_await std::move(paging_fills);
  if (!fills) co_return Error{fills.error()};
  const double fees = finite_or_zero(venue_rows::apex_fee_total(*fills));
  net::awaitable<Result<Rows>> paging_pnl =
      apex_rows(std::move(session), "/api/v3/historical-pnl", "historicalPnl", since, kApexPnlPages);
  Result<Rows> pnl = co_await std::move(paging_pnl);
  if (!pnl) co_return Error{pnl.error()};
  IncomeSummary sums;
  venue_rows::add_apex_pnl(*pnl, sums);
  venue_rows::add_finite(sums.realized_pnl, fees);
  venue_rows::add_finite(sums.fees, fees);
  co_return sums;
}

}  // namespace venue_reads
