// The fills and results of edgeX, ApexOmni and Binance COIN-M. edgeX pages
// by token and ApexOmni by page number, both for the fills and the results;
// COIN-M learns its traded symbols from the income history, reads each in
// seven-day windows, and values its coin income at today's mark prices.
#include "results/fill_rows.h"
#include "results/venue_fills_b.h"
#include "results/venue_rows_b.h"
#include "shell/endpoints.h"
#include "trade/session/requests.h"
#include "trade/session/request.h"
#include "trade/session/session_keys.h"
#include "venues/binance_family.h"

#include <boost/json/value.hpp>

#include <string>
#include <utility>
#include <vector>

namespace {

using Fills = std::vector<Fill>;
using Rows = std::vector<json::value>;

constexpr int kEdgexMaxRequests = 20;
constexpr std::uint32_t kApexFillPages = 20;
constexpr std::uint32_t kApexPnlPages = 10;
constexpr std::size_t kApexPageRows = 100;

Error no_session() { return Error{"fills: no session"}; }

// Every fill row since `since`, page by page while the venue hands a token.
net::awaitable<Result<Rows>> edgex_fill_rows(SessionPtr session, std::int64_t since) {
  if (!session) co_return no_session();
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
    token = venue_rows::read_edgex_page(*payload, rows);
    if (!memory.moves_on(token)) break;
  }
  co_return rows;
}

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

net::awaitable<Result<json::value>> coinm_income(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<json::value>> sending =
      send_venue_request(std::move(session), "GET", "/dapi/v1/income", venue_rows::coinm_income_query(since), "");
  co_return co_await std::move(sending);
}

// The public mark prices of every COIN-M contract, unsigned.
std::string coinm_premium_index_url() {
  const BinanceFamilyVenue* coinm = binance_family_venue("binance_coinm");
  const std::string base = coinm ? std::string(coinm->rest_base) : std::string("https://dapi.binance.com");
  return resolve_url(base + "/dapi/v1/premiumIndex");
}

}  // namespace

net::awaitable<Result<std::vector<Fill>>> fetch_edgex_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  net::awaitable<Result<Rows>> paging = edgex_fill_rows(session, since);
  Result<Rows> rows = co_await std::move(paging);
  if (!rows) co_return Error{rows.error()};
  Fills out;
  venue_rows::read_edgex_fills(*session, *rows, out);
  co_return out;
}

net::awaitable<Result<IncomeSummary>> fetch_edgex_income(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<Rows>> paging = edgex_fill_rows(std::move(session), since);
  Result<Rows> rows = co_await std::move(paging);
  if (!rows) co_return Error{rows.error()};
  IncomeSummary sums;
  venue_rows::add_edgex_fills(*rows, sums);
  co_return sums;
}

net::awaitable<Result<std::vector<Fill>>> fetch_apex_fills(SessionPtr session, std::int64_t since, std::int64_t) {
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
net::awaitable<Result<IncomeSummary>> fetch_apex_income(SessionPtr session, std::int64_t since) {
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

net::awaitable<Result<std::vector<Fill>>> fetch_binance_coinm_fills(SessionPtr session, std::int64_t since,
                                                                    std::int64_t now) {
  net::awaitable<Result<json::value>> reading = coinm_income(session, since);
  Result<json::value> income = co_await std::move(reading);
  if (!income) co_return Error{income.error()};
  Fills out;
  // Only the symbols the first 1000 income rows name are read.
  const std::vector<std::string> symbols = venue_rows::coinm_income_symbols(*income);
  const std::vector<venue_rows::Window> windows = venue_rows::coinm_windows(since, now);
  for (const std::string& symbol : symbols) {
    for (const venue_rows::Window& window : windows) {
      net::awaitable<Result<json::value>> sending =
          send_venue_request(session, "GET", "/dapi/v1/userTrades", venue_rows::coinm_trades_query(symbol, window), "");
      Result<json::value> trades = co_await std::move(sending);
      if (!trades) co_return Error{trades.error()};
      venue_rows::read_coinm_trades(symbol, *trades, out);
    }
  }
  co_return out;
}

net::awaitable<Result<IncomeSummary>> fetch_binance_coinm_income(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<json::value>> reading = coinm_income(session, since);
  Result<json::value> income = co_await std::move(reading);
  if (!income) co_return Error{income.error()};
  // Valued at today's prices: the venue gives its income in coins.
  net::awaitable<Result<json::value>> pricing = send_prepared_request(std::move(session), coinm_premium_index_url());
  Result<json::value> marks = co_await std::move(pricing);
  if (!marks) co_return Error{marks.error()};
  IncomeSummary sums;
  Result<> valued = venue_rows::add_coinm_income(*income, *marks, sums);
  if (!valued) co_return Error{valued.error()};
  co_return sums;
}
