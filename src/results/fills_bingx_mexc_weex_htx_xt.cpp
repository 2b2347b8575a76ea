// BingX, MEXC, WEEX, HTX and XT: fills and results. MEXC, HTX and XT count
// sizes in contracts; BingX is asked for coins and WEEX gives coins. MEXC,
// HTX and XT report no results of their own (see income_from_fills).
#include "results/fill_rows.h"
#include "results/venue_fills_a.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "trade/reads/open_orders/rows.h"
#include "trade/session/request.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>

namespace {

// The size of one contract of the symbol in this session's specs. A reader multiplies it by the
// row's count of contracts to get the quantity a Fill holds, so it belongs only to venues that
// count in contracts.
double contract_size(const FuturesSession& s, std::string_view symbol) {
  return symbol_contract_spec(s, symbol).contract_size;
}

// The three parameters are taken by value because the coroutine starts only when awaited: callers
// build path and query from temporaries that are gone by the time they await the stored awaitable,
// and a reference would dangle. The request is sent with an empty body.
net::awaitable<Result<json::value>> get(SessionPtr session, std::string path, std::string query) {
  net::awaitable<Result<json::value>> sending =
      send_venue_request(std::move(session), "GET", std::move(path), std::move(query), "");
  co_return co_await std::move(sending);
}

// "buy" in any letter case, and nothing else.
bool is_bingx_buy(const json::value& row) {
  // A missing side, or one that is not a string, reads as a sell rather than failing the row.
  const json::value* v = json_member(row, "side");
  if (!v || !v->is_string()) return false;
  const std::string_view side = v->get_string();
  // The length comes first: the three indexes below would run past the end of a shorter text, and
  // "buyer" must not pass as "buy".
  if (side.size() != 3) return false;
  // Folds A to Z only, without the C locale: 'B' - 'A' + 'a' gives 'b', and any other byte stays
  // as it is.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(side[0]) == 'b' && lower(side[1]) == 'u' && lower(side[2]) == 'y';
}

// HTX reads 48 hours per request: a window is [W, W + 172,799,999].
constexpr std::int64_t kHtxWindowSpanMs = 172'799'999;

}  // namespace

// ---- BingX ----------------------------------------------------------------------

std::size_t read_bingx_fills(const json::value& payload, Fills& out) {
  // A payload without a "fill_orders" array gives no rows: nothing is appended and the count is 0.
  // Rows are added after whatever `out` already holds.
  const std::span<const json::value> rows = array_rows(payload, "fill_orders");
  for (const json::value& row : rows) {
    // BingX reports a charged commission as negative: the fee is its negation.
    out.push_back(make_fill(row_text(row, "symbol"), row_time(row, "filledTm"), row_number(row, "volume"),
                            row_number(row, "price"), -row_number(row, "commission"), is_bingx_buy(row)));
  }
  // The rows received, here equal to the rows appended.
  return rows.size();
}

void add_bingx_income(const json::value& payload, IncomeSummary& sum) {
  for (const json::value& row : array_rows(&payload)) {
    const double income = row_number(row, "income");
    if (row_word(row, "incomeType", "REALIZED_PNL")) {
      sum.realized_pnl += income;
      // Counted by row, so a closing at exactly 0 counts too.
      ++sum.closed_count;
    } else if (row_word(row, "incomeType", "FUNDING_FEE")) {
      // Funding changes the profit but closes nothing, so the count stays.
      sum.realized_pnl += income;
    } else if (row_word(row, "incomeType", "TRADING_FEE")) {
      // A charge arrives negative and is subtracted to make the fees positive; a positive amount
      // lowers them.
      sum.fees -= income;
    }
  }
}

// One request and no paging: the result is whatever a single reply holds. The quantities are asked
// for in coins, which is why the reader applies no contract size.
net::awaitable<Result<Fills>> fetch_bingx_fills(SessionPtr session, std::int64_t since, std::int64_t now) {
  net::awaitable<Result<json::value>> reading =
      get(session, "/openApi/swap/v2/trade/allFillOrders",
          "startTs=" + std::to_string(since) + "&endTs=" + std::to_string(now) + "&tradingUnit=COIN");
  Result<json::value> payload = co_await std::move(reading);
  // The reply and the fills are different Result types, so a failure is rebuilt from its error and
  // handed up unchanged.
  if (!payload) co_return Error{payload.error()};
  Fills out;
  read_bingx_fills(*payload, out);
  co_return out;
}

// One request of at most 1000 income rows, with a start but no end. The rows mix all income types,
// so closings share that limit with funding and fees.
net::awaitable<Result<IncomeSummary>> fetch_bingx_income(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<json::value>> reading =
      get(session, "/openApi/swap/v2/user/income", "startTime=" + std::to_string(since) + "&limit=1000");
  Result<json::value> payload = co_await std::move(reading);
  if (!payload) co_return Error{payload.error()};
  IncomeSummary sum;
  add_bingx_income(*payload, sum);
  // Each addend is finite, yet their sum can still overflow, so the check comes once after the
  // last addition.
  co_return finite_summary(sum);
}

// ---- MEXC ----------------------------------------------------------------------------

std::size_t read_mexc_fills(const FuturesSession& s, const json::value& payload, Fills& out) {
  // The payload itself is the list here, not a member of it; anything but an array gives no rows.
  const std::span<const json::value> rows = array_rows(&payload);
  for (const json::value& row : rows) {
    std::string symbol = row_text(row, "symbol");
    // 1 opens a long, 2 closes a short: both buy. Cut toward zero, held in range.
    const std::int64_t side = open_orders::saturating_int64(json_f64(json_member(row, "side")));
    // Computed before the call below, since that call moves `symbol` away and the order in which
    // arguments are evaluated is unspecified. A "vol" of 25 at a contract size of 0.01 gives 0.25.
    const double qty = row_number(row, "vol") * contract_size(s, symbol);
    // Sides 1 and 2 become buys; any other value, an unreadable one included, becomes a sell. The
    // fee is stored as a positive cost whatever its sign in the row.
    out.push_back(make_fill(std::move(symbol), row_time(row, "timestamp"), qty, row_number(row, "price"),
                            std::fabs(row_number(row, "fee")), side == 1 || side == 2));
  }
  return rows.size();
}

// Asks for the first page only, at most 100 deals between the two times.
net::awaitable<Result<Fills>> fetch_mexc_fills(SessionPtr session, std::int64_t since, std::int64_t now) {
  net::awaitable<Result<json::value>> reading =
      get(session, "/api/v1/private/order/list/order_deals",
          "page_num=1&page_size=100&start_time=" + std::to_string(since) + "&end_time=" + std::to_string(now));
  Result<json::value> payload = co_await std::move(reading);
  if (!payload) co_return Error{payload.error()};
  Fills out;
  read_mexc_fills(*session, *payload, out);
  co_return out;
}

// ---- WEEX ------------------------------------------------------------------------------

std::size_t read_weex_fills(const json::value& payload, Fills& out) {
  // "qty" is already in coins, so it goes into the Fill without a contract size and the session is
  // not needed.
  const std::span<const json::value> rows = array_rows(&payload);
  for (const json::value& row : rows) {
    out.push_back(make_fill(row_text(row, "symbol"), row_time(row, "time"), row_number(row, "qty"),
                            row_number(row, "price"), std::fabs(row_number(row, "commission")),
                            row_word(row, "side", "BUY")));
  }
  return rows.size();
}

// The results come from the trades themselves: each row adds its profit and its fee, but only a
// row with a profit or loss counts as a closing. Rows of 0 with commission -0.1 and of 12 with
// commission -0.12 give a profit of 12, fees of 0.22 and one closing.
void add_weex_income(const json::value& payload, IncomeSummary& sum) {
  for (const json::value& row : array_rows(&payload)) {
    const double pnl = row_number(row, "realizedPnl");
    sum.realized_pnl += pnl;
    sum.fees += std::fabs(row_number(row, "commission"));
    if (pnl != 0) ++sum.closed_count;
  }
}

// The request has no end time, so the third parameter stays unnamed. At most 100 trades come back.
net::awaitable<Result<Fills>> fetch_weex_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  net::awaitable<Result<json::value>> reading =
      get(session, "/capi/v3/userTrades", "startTime=" + std::to_string(since) + "&limit=100");
  Result<json::value> payload = co_await std::move(reading);
  if (!payload) co_return Error{payload.error()};
  Fills out;
  read_weex_fills(*payload, out);
  co_return out;
}

// Sends the same request as fetch_weex_fills but reads "realizedPnl" from the rows, so both work
// from the same list of at most 100 trades.
net::awaitable<Result<IncomeSummary>> fetch_weex_income(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<json::value>> reading =
      get(session, "/capi/v3/userTrades", "startTime=" + std::to_string(since) + "&limit=100");
  Result<json::value> payload = co_await std::move(reading);
  if (!payload) co_return Error{payload.error()};
  IncomeSummary sum;
  add_weex_income(*payload, sum);
  co_return finite_summary(sum);
}

// ---- HTX ---------------------------------------------------------------------------------

std::size_t read_htx_fills(const FuturesSession& s, const json::value& payload, std::string_view symbol, Fills& out) {
  const std::span<const json::value> rows = array_rows(&payload);
  // Looked up once, before the loop: one reply answers for one contract, the symbol the caller
  // asked for, and that name rather than a row's own goes into each Fill.
  const double size = contract_size(s, symbol);
  for (const json::value& row : rows) {
    out.push_back(make_fill(std::string(symbol), row_time(row, "create_date"), row_number(row, "trade_volume") * size,
                            row_number(row, "trade_price"), std::fabs(row_number(row, "trade_fee")),
                            row_word(row, "direction", "buy")));
  }
  return rows.size();
}

// Walks the watched symbols one after another and, for each, the windows from `since` to `now`.
// Seven days take four requests per symbol (604,800,000 / 172,800,000 = 3.5, rounded up). The
// fills come out grouped by symbol, not in one time order, and one failed request drops everything
// gathered so far.
net::awaitable<Result<Fills>> fetch_htx_fills(SessionPtr session, std::int64_t since, std::int64_t now) {
  // A copy under the lock: symbols watched during the read count next time.
  const std::vector<std::string> symbols = session->watched_symbols.read(
      [](const std::set<std::string, std::less<>>& set) { return std::vector<std::string>(set.begin(), set.end()); });
  Fills out;
  for (const std::string& symbol : symbols) {
    // When `since` is not before `now` no request is sent, and the symbol adds no fills.
    for (std::int64_t start = since; start < now;) {
      const std::int64_t end =
          start > now - kHtxWindowSpanMs ? now : start + kHtxWindowSpanMs;  // min(now, start + span), no overflow
      json::object body;
      body["contract"] = symbol;
      body["direct"] = "next";
      body["end_time"] = end;
      body["start_time"] = start;
      body["trade_type"] = 0;
      net::awaitable<Result<json::value>> sending = send_venue_request(
          session, "POST", "/linear-swap-api/v3/swap_cross_matchresults", "", write_json(json::value(std::move(body))));
      Result<json::value> payload = co_await std::move(sending);
      if (!payload) co_return Error{payload.error()};
      read_htx_fills(*session, *payload, symbol, out);
      if (end >= now) break;
      // Both ends of a window are included, so the next one starts a millisecond later and no
      // boundary fill is asked for twice: 0 to 172,799,999, then from 172,800,000.
      start = end + 1;
    }
  }
  co_return out;
}

// ---- XT -------------------------------------------------------------------------------------

std::size_t read_xt_fills(const FuturesSession& s, const json::value& payload, Fills& out) {
  // XT wraps its rows in "items"; a payload without that array adds nothing.
  const std::span<const json::value> rows = array_rows(payload, "items");
  for (const json::value& row : rows) {
    std::string symbol = row_text(row, "symbol");
    // The lookup needs `symbol`, so it must stay ahead of the move in the next statement.
    const double qty = row_number(row, "quantity") * contract_size(s, symbol);
    out.push_back(make_fill(std::move(symbol), row_time(row, "timestamp"), qty, row_number(row, "price"),
                            std::fabs(row_number(row, "fee")), row_word(row, "orderSide", "BUY")));
  }
  return rows.size();
}

// One request of at most 100 trades with a start and no end, so `now` is not used.
net::awaitable<Result<Fills>> fetch_xt_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  net::awaitable<Result<json::value>> reading =
      get(session, "/future/trade/v1/order/trade-list", "startTime=" + std::to_string(since) + "&size=100");
  Result<json::value> payload = co_await std::move(reading);
  if (!payload) co_return Error{payload.error()};
  Fills out;
  // The session is passed along for its contract sizes; the reader itself sends nothing.
  read_xt_fills(*session, *payload, out);
  co_return out;
}
