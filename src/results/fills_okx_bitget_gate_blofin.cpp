// OKX, Bitget, Gate and BloFin: fills and results. OKX, Gate and BloFin
// count sizes in contracts; Bitget in coins.
#include "results/fill_rows.h"
#include "results/fills.h"
#include "results/venue_fills_a.h"
#include "shell/json.h"
#include "shell/text.h"
#include "trade/session/request.h"

#include <boost/json.hpp>

#include <cmath>
#include <string>
#include <utility>

namespace {

// The contract size of the row's instrument; 1 for one the session lacks.
double contract_size(const FuturesSession& s, std::string_view symbol) {
  return symbol_contract_spec(s, symbol).contract_size;
}

// The cursor pagers of OKX and Bitget classic stop here, full pages or not.
constexpr int kCursorPages = 20;
// Must equal the limit=100 in both cursor queries, because a page with fewer rows counts as the
// last one. With 20 pages the loops read at most 2000 rows.
constexpr std::size_t kCursorPageRows = 100;
constexpr int kGatePages = 10;
// Serves as the page length that means more may follow, so it has to match limit=1000 and the
// offset step in fetch_gate_fills. Ten pages cover at most 10000 trades.
constexpr std::size_t kGatePageRows = 1000;

// Signed GET with an empty body. The session is taken by value, so the paging loops hand in a copy
// each round and keep their own for the next request.
net::awaitable<Result<json::value>> get(SessionPtr session, std::string path, std::string query) {
  net::awaitable<Result<json::value>> sending =
      send_venue_request(std::move(session), "GET", std::move(path), std::move(query), "");
  co_return co_await std::move(sending);
}

}  // namespace

// ---- OKX ---------------------------------------------------------------------

std::size_t read_okx_fills(const FuturesSession& s, const json::value& payload, Fills& out) {
  // The span only views payload, so payload has to outlive the loop. Fills are appended to out,
  // which lets a pager collect several pages in one vector.
  const std::span<const json::value> rows = array_rows(&payload);
  for (const json::value& row : rows) {
    std::string symbol = row_text(row, "instId");
    // Turns contracts into coins: a fillSz of 3 with a contract size of 0.01 gives 0.03. This has
    // to happen before symbol is moved into make_fill, since the lookup needs its text.
    const double qty = row_number(row, "fillSz") * contract_size(s, symbol);
    // OKX reports a charged fee as a negative number and a rebate as a positive one. The flip
    // makes a cost positive: -0.5 becomes 0.5, and a rebate of 0.2 becomes -0.2.
    out.push_back(make_fill(std::move(symbol), row_time(row, "ts"), qty, row_number(row, "fillPx"),
                            -row_number(row, "fee"), row_word(row, "side", "buy")));
  }
  return rows.size();
}

void add_okx_income(const json::value& payload, std::int64_t since, IncomeSummary& sum) {
  for (const json::value& row : array_rows(&payload)) {
    // The request of fetch_okx_income carries no start time, so the period is applied here. An
    // older row is skipped rather than ending the loop, so the order of the rows does not matter.
    if (!row_since(row, since)) continue;
    // Funding belongs to the profit, while the fee is kept apart and not netted: pnl 10,
    // fundingFee -1 and fee -0.5 add 9 to realized_pnl and 0.5 to fees.
    sum.realized_pnl += row_number(row, "pnl") + row_number(row, "fundingFee");
    sum.fees += std::fabs(row_number(row, "fee"));
    ++sum.closed_count;
  }
}

net::awaitable<Result<Fills>> fetch_okx_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  Fills out;
  const std::string base = "instType=SWAP&begin=" + std::to_string(since) + "&limit=100";
  std::string cursor;
  PagerMemory memory;
  // Ends on a short page, on a cursor that memory turns down, or after kCursorPages requests. A
  // failed request returns its error and drops the fills gathered so far, so a caller never takes
  // a partial list for a full one.
  for (int page = 0; page < kCursorPages; ++page) {
    // The bill id goes encoded: a cursor cannot add a signed parameter.
    std::string query = cursor.empty() ? base : base + "&after=" + percent_encode(cursor);
    net::awaitable<Result<json::value>> reading = get(session, "/api/v5/trade/fills-history", std::move(query));
    Result<json::value> payload = co_await std::move(reading);
    if (!payload) co_return Error{payload.error()};
    const std::span<const json::value> rows = array_rows(&*payload);
    // Trade ids are per instrument.
    read_okx_fills(*session, memory.fresh_rows(rows, "tradeId", "instId"), out);
    // Tests the length of the page as the venue sent it, not of what fresh_rows passed on, since
    // only the former tells whether more may follow. It also has to stand before rows.back(),
    // which is undefined on an empty page.
    if (rows.size() < kCursorPageRows) break;
    // The cursor is the bill id, not the trade id used for telling rows apart. It is kept as a
    // string of its own because rows and payload are gone by the next round.
    cursor = row_text(rows.back(), "billId");
    if (!memory.moves_on(cursor)) break;
  }
  co_return out;
}

net::awaitable<Result<IncomeSummary>> fetch_okx_income(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<json::value>> reading =
      get(session, "/api/v5/account/positions-history", "instType=SWAP&limit=100");
  Result<json::value> payload = co_await std::move(reading);
  if (!payload) co_return Error{payload.error()};
  IncomeSummary sum;
  add_okx_income(*payload, since, sum);
  // The rows are summed as they come; finite_summary is applied once to the totals.
  co_return finite_summary(sum);
}

// ---- Bitget ----------------------------------------------------------------------

std::size_t read_bitget_fills(const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(payload, "fillList");
  for (const json::value& row : rows) {
    // The classic fee total has its sign flipped, whereas read_bitget_uta_fills passes its sum on
    // unchanged, so the two readers cannot stand in for each other. The volume needs no contract
    // size because baseVolume is already in coins.
    const double fee = -sum_rows_total_fee(json_member(row, "feeDetail"));
    out.push_back(make_fill(row_text(row, "symbol"), row_time(row, "cTime"), row_number(row, "baseVolume"),
                            row_number(row, "price"), fee, row_word(row, "side", "buy")));
  }
  return rows.size();
}

// Takes bare rows instead of a payload because fetch_bitget_uta_fills returns them already
// gathered in a vector.
void read_bitget_uta_fills(std::span<const json::value> rows, Fills& out) {
  for (const json::value& row : rows) {
    const double fee = sum_rows_fee(json_member(row, "feeDetail"));
    out.push_back(make_fill(row_text(row, "symbol"), row_time(row, "createdTime"), row_number(row, "execQty"),
                            row_number(row, "execPrice"), fee, row_word(row, "side", "buy")));
  }
}

void add_bitget_income(const json::value& payload, IncomeSummary& sum) {
  // No time check is needed in this loop, unlike for OKX: the request itself carries startTime.
  for (const json::value& row : array_rows(payload, "list")) {
    sum.realized_pnl += row_number(row, "pnl") + row_number(row, "totalFunding");
    // Each fee loses its sign before the addition, so an opening fee of -0.3 and a closing fee of
    // 0.2 give 0.5 instead of partly cancelling out.
    sum.fees += std::fabs(row_number(row, "openFee")) + std::fabs(row_number(row, "closeFee"));
    ++sum.closed_count;
  }
}

void add_bitget_uta_income(std::span<const json::value> rows, IncomeSummary& sum) {
  for (const json::value& row : rows) {
    sum.realized_pnl += row_number(row, "cumRealisedPnl") + row_number(row, "totalFunding");
    sum.fees += std::fabs(row_number(row, "openFeeTotal")) + std::fabs(row_number(row, "closeFeeTotal"));
    ++sum.closed_count;
  }
}

net::awaitable<Result<Fills>> fetch_bitget_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  Fills out;
  // The session must not be null, as it is dereferenced before the first request. A unified
  // account has its own path and row fields and gets its rows in one call, so it returns before
  // the cursor loop.
  if (uses_bitget_unified(*session)) {
    net::awaitable<Result<std::vector<json::value>>> paging =
        fetch_bitget_uta_fills(session, "/api/v3/trade/fills", "USDT-FUTURES", since);
    Result<std::vector<json::value>> rows = co_await std::move(paging);
    if (!rows) co_return Error{rows.error()};
    read_bitget_uta_fills(*rows, out);
    co_return out;
  }
  const std::string base = "productType=USDT-FUTURES&startTime=" + std::to_string(since) + "&limit=100";
  std::string cursor;
  PagerMemory memory;
  for (int page = 0; page < kCursorPages; ++page) {
    // Each further page asks for trades with ids below the last one read, so the loop walks back
    // in time. The first request has no cursor and leaves the parameter out.
    std::string query = cursor.empty() ? base : base + "&idLessThan=" + percent_encode(cursor);
    net::awaitable<Result<json::value>> reading = get(session, "/api/v2/mix/order/fill-history", std::move(query));
    Result<json::value> payload = co_await std::move(reading);
    if (!payload) co_return Error{payload.error()};
    const std::span<const json::value> rows = array_rows(*payload, "fillList");
    // read_bitget_fills looks for its rows under "fillList", so the filtered rows are wrapped in
    // an object of the same shape as the venue's payload. The temporary value lives until the call
    // returns, which is as long as the reader's span needs it.
    json::object fresh;
    fresh["fillList"] = memory.fresh_rows(rows, "tradeId");
    read_bitget_fills(json::value(std::move(fresh)), out);
    if (rows.size() < kCursorPageRows) break;
    cursor = row_text(rows.back(), "tradeId");
    if (!memory.moves_on(cursor)) break;
  }
  co_return out;
}

net::awaitable<Result<IncomeSummary>> fetch_bitget_income(SessionPtr session, std::int64_t since) {
  IncomeSummary sum;
  if (session->bitget_mode == BitgetMode::Unified) {
    net::awaitable<Result<std::vector<json::value>>> paging =
        fetch_bitget_uta_fills(session, "/api/v3/position/history-position", "USDT-FUTURES", since);
    Result<std::vector<json::value>> rows = co_await std::move(paging);
    if (!rows) co_return Error{rows.error()};
    add_bitget_uta_income(*rows, sum);
    co_return finite_summary(sum);
  }
  net::awaitable<Result<json::value>> reading =
      get(session, "/api/v2/mix/position/history-position",
          "productType=USDT-FUTURES&startTime=" + std::to_string(since) + "&limit=100");
  Result<json::value> payload = co_await std::move(reading);
  if (!payload) co_return Error{payload.error()};
  add_bitget_income(*payload, sum);
  co_return finite_summary(sum);
}

// ---- Gate ----------------------------------------------------------------------------

std::size_t read_gate_fills(const FuturesSession& s, const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(&payload);
  for (const json::value& row : rows) {
    std::string symbol = row_text(row, "contract");
    // Gate has no side: the size is signed.
    const double size = row_number(row, "size");
    // The sign stays in qty and also picks the side: a size of -5 with a contract size of 0.1
    // gives -0.5 and a false buy flag.
    const double qty = size * contract_size(s, symbol);
    out.push_back(make_fill(std::move(symbol), row_time(row, "create_time"), qty, row_number(row, "price"),
                            row_number(row, "fee"), size > 0));
  }
  return rows.size();
}

void add_gate_income(const json::value& payload, IncomeSummary& sum) {
  for (const json::value& row : array_rows(&payload)) {
    sum.realized_pnl += row_number(row, "pnl_pnl") + row_number(row, "pnl_fund");
    sum.fees += std::fabs(row_number(row, "pnl_fee"));
    ++sum.closed_count;
  }
}

net::awaitable<Result<Fills>> fetch_gate_fills(SessionPtr session, std::int64_t since, std::int64_t now) {
  Fills out;
  // Gate takes seconds and the callers pass milliseconds. The division rounds down, so
  // 1700000000999 asks from 1700000000, up to a second early. Both bounds are fixed before the
  // loop, so all pages cut the same window; each round appends its own offset to this string.
  const std::string base = "from=" + std::to_string(since / 1000) + "&to=" + std::to_string(now / 1000) +
                           "&limit=1000&offset=";
  PagerMemory memory;
  // The offset grows by itself (0, 1000, 2000), so there is no cursor to check with moves_on;
  // memory serves only to filter rows by trade id.
  for (int page = 0; page < kGatePages; ++page) {
    net::awaitable<Result<json::value>> reading =
        get(session, "/futures/usdt/my_trades_timerange", base + std::to_string(1000 * page));
    Result<json::value> payload = co_await std::move(reading);
    if (!payload) co_return Error{payload.error()};
    const std::span<const json::value> rows = array_rows(&*payload);
    read_gate_fills(*session, memory.fresh_rows(rows, "trade_id"), out);
    if (rows.size() < kGatePageRows) break;
  }
  co_return out;
}

net::awaitable<Result<IncomeSummary>> fetch_gate_income(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<json::value>> reading =
      get(session, "/futures/usdt/position_close", "from=" + std::to_string(since / 1000) + "&limit=100");
  Result<json::value> payload = co_await std::move(reading);
  if (!payload) co_return Error{payload.error()};
  IncomeSummary sum;
  add_gate_income(*payload, sum);
  co_return finite_summary(sum);
}

// ---- BloFin ------------------------------------------------------------------------------

std::size_t read_blofin_fills(const FuturesSession& s, const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(&payload);
  for (const json::value& row : rows) {
    std::string symbol = row_text(row, "instId");
    const double qty = row_number(row, "fillSize") * contract_size(s, symbol);
    // The fee's sign is dropped here, not flipped as for OKX, so the fill gets a fee of zero or
    // more whichever sign the row has.
    out.push_back(make_fill(std::move(symbol), row_time(row, "ts"), qty, row_number(row, "fillPrice"),
                            std::fabs(row_number(row, "fee")), row_word(row, "side", "buy")));
  }
  return rows.size();
}

void add_blofin_income(const json::value& payload, IncomeSummary& sum) {
  for (const json::value& row : array_rows(&payload)) {
    const double pnl = row_number(row, "fillPnl");
    // Losses count as well: fills with a fillPnl of 0, 4 and -2 add 2 to the profit and 2 to
    // closed_count. A position closed in two such fills therefore counts twice.
    sum.realized_pnl += pnl;
    sum.fees += std::fabs(row_number(row, "fee"));
    // Every fill carries a "fillPnl"; an opening's is 0, and only a fill
    // that realised something closed a position.
    if (pnl != 0) ++sum.closed_count;
  }
}

net::awaitable<Result<Fills>> fetch_blofin_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  net::awaitable<Result<json::value>> reading =
      get(session, "/api/v1/trade/fills-history", "begin=" + std::to_string(since) + "&limit=100");
  Result<json::value> payload = co_await std::move(reading);
  if (!payload) co_return Error{payload.error()};
  Fills out;
  read_blofin_fills(*session, *payload, out);
  co_return out;
}

net::awaitable<Result<IncomeSummary>> fetch_blofin_income(SessionPtr session, std::int64_t since) {
  // Sends the same query as fetch_blofin_fills but sums the raw rows, because read_blofin_fills
  // does not pass fillPnl on to the fills it makes.
  net::awaitable<Result<json::value>> reading =
      get(session, "/api/v1/trade/fills-history", "begin=" + std::to_string(since) + "&limit=100");
  Result<json::value> payload = co_await std::move(reading);
  if (!payload) co_return Error{payload.error()};
  IncomeSummary sum;
  add_blofin_income(*payload, sum);
  co_return finite_summary(sum);
}
