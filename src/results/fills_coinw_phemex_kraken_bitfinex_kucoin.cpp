// CoinW, Phemex, Kraken, Bitfinex and KuCoin: fills and results. CoinW
// gives no fills here, only its deals' net profit; Phemex, Kraken and
// Bitfinex report no results of their own (see income_from_fills).
#include "results/fill_rows.h"
#include "results/venue_fills_a.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/text.h"
#include "trade/reads/open_orders/rows.h"
#include "shell/time.h"
#include "trade/reads/order_rows.h"
#include "trade/session/request.h"

#include <boost/json.hpp>

#include <cmath>
#include <set>
#include <string>
#include <utility>

namespace {

// Path and query are held by value in the coroutine's frame, since the callers' temporaries end
// before the awaitable they store is awaited.
net::awaitable<Result<json::value>> get(SessionPtr session, std::string path, std::string query) {
  net::awaitable<Result<json::value>> sending =
      send_venue_request(std::move(session), "GET", std::move(path), std::move(query), "");
  co_return co_await std::move(sending);
}

// With 100 rows a page, one read covers at most 1,000 rows.
constexpr int kKucoinPages = 10;
// Must equal the pageSize in the query of fetch_kucoin_fills: a page with fewer rows is taken as
// the last one, so a larger value here would stop the read after page 1.
constexpr std::size_t kKucoinPageRows = 100;

// The element of an array row, or null past its end.
const json::value& element(const json::array& row, std::size_t i) {
  // Static, because the function returns a reference: a local null would be gone on return. It is
  // const and shared by all calls.
  static const json::value kNull;
  return i < row.size() ? row[i] : kNull;
}

// Bitfinex rows are positional, so a short row is possible; a figure it lacks counts 0 instead of
// being read out of range.
double element_number(const json::array& row, std::size_t i) { return finite_or_zero(json_f64(element(row, i))); }

}  // namespace

// ---- CoinW ---------------------------------------------------------------------

void add_coinw_income(const json::value& payload, std::int64_t since, IncomeSummary& sum) {
  // Takes both shapes of the reply, a bare array or an object with "rows".
  const std::span<const json::value> rows = payload.is_array() ? array_rows(&payload) : array_rows(payload, "rows");
  for (const json::value& row : rows) {
    // The request names no start time, so this test is what keeps older deals out of the sum.
    if (!is_updated_since(row, since)) continue;
    const double net = row_number(row, "netProfit");
    const double fee = std::fabs(row_number(row, "fee"));
    // "netProfit" is what is left after fees, while the summary wants the profit before them, so
    // the fee is added back. A net of 9 with a fee of -1 adds 10 to the profit and 1 to the fees.
    sum.realized_pnl += net + fee;
    sum.fees += fee;
    // Tests the net figure, not the sum above: a deal with a net of 0 still adds its fee to both
    // totals but is not counted.
    if (net != 0) ++sum.closed_count;
  }
}

// One request per watched symbol, in turn, all adding to the same summary. The first failure ends
// the read with its error, and no partial sum is returned.
net::awaitable<Result<IncomeSummary>> fetch_coinw_income(SessionPtr session, std::int64_t since) {
  // Copies the names out so that the lock is not held while the coroutine waits for replies.
  const std::vector<std::string> symbols = session->watched_symbols.read(
      [](const std::set<std::string, std::less<>>& set) { return std::vector<std::string>(set.begin(), set.end()); });
  IncomeSummary sum;
  for (const std::string& symbol : symbols) {
    // Encoded, so a symbol cannot add a signed parameter of its own.
    net::awaitable<Result<json::value>> reading =
        get(session, "/v1/perpum/orders/deals", "instrument=" + percent_encode(symbol) + "&pageSize=100");
    Result<json::value> payload = co_await std::move(reading);
    if (!payload) co_return Error{payload.error()};
    add_coinw_income(*payload, since, sum);
  }
  // Checked after the last symbol, because the totals can overflow across symbols as well as
  // within one.
  co_return finite_summary(sum);
}

// ---- Phemex ----------------------------------------------------------------------

std::size_t read_phemex_fills(const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(payload, "rows");
  for (const json::value& row : rows) {
    // The fee keeps its sign: a maker rebate is negative.
    out.push_back(make_fill(row_text(row, "symbol"), row_time(row, "transactTimeNs"), row_number(row, "execQtyRq"),
                            row_number(row, "execPriceRp"), row_number(row, "execFeeRv"),
                            row_word(row, "side", "Buy")));
  }
  return rows.size();
}

// One request for the first 200 rows from `since`; it sends no end time, so `now` is unused.
net::awaitable<Result<Fills>> fetch_phemex_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  net::awaitable<Result<json::value>> reading =
      get(session, "/exchange/order/v2/tradingList",
          "currency=USDT&start=" + std::to_string(since) + "&offset=0&limit=200&withCount=true");
  Result<json::value> payload = co_await std::move(reading);
  if (!payload) co_return Error{payload.error()};
  Fills out;
  read_phemex_fills(*payload, out);
  co_return out;
}

// ---- Kraken -------------------------------------------------------------------------

std::size_t read_kraken_fills(const json::value& payload, Fills& out) {
  // The symbol is put in upper case, so one instrument has one name in the fills however the reply
  // spells it. Only a "side" of exactly "buy" is a buy.
  const std::span<const json::value> rows = array_rows(payload, "fills");
  for (const json::value& row : rows) {
    // The fills list carries no fee.
    out.push_back(make_fill(open_orders::upper_text(row_text(row, "symbol")), row_time(row, "fillTime"),
                            row_number(row, "size"), row_number(row, "price"), 0, row_word(row, "side", "buy")));
  }
  return rows.size();
}

// Neither time is used. fetch_venue_fills drops the fills before `since` after this returns, so a
// direct caller has to filter for itself.
net::awaitable<Result<Fills>> fetch_kraken_fills(SessionPtr session, std::int64_t, std::int64_t) {
  // Kraken takes no start: the older fills are left to the time filter.
  net::awaitable<Result<json::value>> reading = get(session, "/api/v3/fills", "");
  Result<json::value> payload = co_await std::move(reading);
  if (!payload) co_return Error{payload.error()};
  Fills out;
  read_kraken_fills(*payload, out);
  co_return out;
}

// ---- Bitfinex -------------------------------------------------------------------------

std::size_t read_bitfinex_fills(const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(&payload);
  for (const json::value& value : rows) {
    // Derivatives pairs only ("tBTCF0:USTF0"); the exchange wallet's trades
    // come in the same list.
    if (!is_bitfinex_deriv_row(value)) continue;
    // get_array needs a value that is an array, which the filter above has established. It vouches
    // for two elements only, so the later ones go through element().
    const json::array& row = value.get_array();
    // The sign carries the side and make_fill keeps the absolute value: -0.5 becomes a sell of
    // 0.5.
    const double amount = element_number(row, 4);
    out.push_back(make_fill(json_text(element(row, 1)), parse_time_ms(element(row, 2)), amount, element_number(row, 5),
                            std::fabs(element_number(row, 9)), amount > 0));
  }
  // Counts the rows received, skipped pairs included, so it can exceed the number of fills
  // appended.
  return rows.size();
}

// Sends its parameters as a JSON body by POST, with the query left empty. A single request returns
// at most 1000 trades, and those of other wallets take up part of that limit before the reader
// drops them.
net::awaitable<Result<Fills>> fetch_bitfinex_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  json::object body;
  body["limit"] = 1000;
  body["start"] = since;
  net::awaitable<Result<json::value>> sending =
      send_venue_request(session, "POST", "/v2/auth/r/trades/hist", "", write_json(json::value(std::move(body))));
  Result<json::value> payload = co_await std::move(sending);
  if (!payload) co_return Error{payload.error()};
  Fills out;
  read_bitfinex_fills(*payload, out);
  co_return out;
}

// ---- KuCoin ------------------------------------------------------------------------------

std::size_t read_kucoin_fills(const FuturesSession& s, const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(payload, "items");
  for (const json::value& row : rows) {
    std::string symbol = row_text(row, "symbol");
    // "size" counts contracts and is turned into the traded quantity here, before `symbol` is
    // moved into the Fill.
    const double qty = row_number(row, "size") * symbol_contract_spec(s, symbol).contract_size;
    out.push_back(make_fill(std::move(symbol), row_time(row, "createdAt"), qty, row_number(row, "price"),
                            std::fabs(row_number(row, "fee")), row_word(row, "side", "buy")));
  }
  return rows.size();
}

void add_kucoin_income(const json::value& payload, IncomeSummary& sum) {
  // A reply that is not an object has no "items" and leaves the summary as it was.
  if (!payload.is_object()) return;
  for (const json::value& row : array_rows(payload, "items")) {
    // The first figure present: the larger of the two would hide a loss
    // that comes only as "pnl".
    const json::value* pnl = json_member(row, "realisedPnl");
    // Falls back only when the first figure is absent or null; a 0 there is a real result and
    // stays. With "realisedPnl" null and "pnl" -5 the row counts -5.
    if (!pnl || pnl->is_null()) pnl = json_member(row, "pnl");
    const double fee = std::fabs(row_number(row, "tradeFee"));
    // The fee is added back to give the profit before fees: a figure of -5 with a fee of 1 adds -4
    // to the profit and 1 to the fees.
    sum.realized_pnl += finite_or_zero(json_f64(pnl)) + fee;
    sum.fees += fee;
    // Each row is one closed position, so it counts even when its profit is 0.
    ++sum.closed_count;
  }
}

// Reads numbered pages until a short one or the page limit. One PagerMemory serves the whole read,
// so a fill that a later page repeats, for instance because new fills pushed the list along, is
// appended once.
net::awaitable<Result<Fills>> fetch_kucoin_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  Fills out;
  const std::string base = "startAt=" + std::to_string(since) + "&pageSize=100&currentPage=";
  PagerMemory memory;
  for (int page = 1; page <= kKucoinPages; ++page) {
    net::awaitable<Result<json::value>> reading = get(session, "/api/v1/fills", base + std::to_string(page));
    Result<json::value> payload = co_await std::move(reading);
    if (!payload) co_return Error{payload.error()};
    const std::span<const json::value> rows = array_rows(*payload, "items");
    json::object fresh;
    // The ids are remembered together with the symbol, so equal trade ids of two instruments are
    // both kept. The rows go back under "items" because read_kucoin_fills expects the shape of a
    // whole reply.
    fresh["items"] = memory.fresh_rows(rows, "tradeId", "symbol");
    read_kucoin_fills(*session, json::value(std::move(fresh)), out);
    // Judged by the rows received, not the fresh ones: a full page of 100 with 30 repeats leaves
    // 70 new fills and must not end the read.
    if (rows.size() < kKucoinPageRows) break;
  }
  co_return out;
}

// One request of at most 200 closed positions from `since`. It does not use the fills, so the page
// limit above has no effect on the results.
net::awaitable<Result<IncomeSummary>> fetch_kucoin_income(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<json::value>> reading =
      get(session, "/api/v1/history-positions", "from=" + std::to_string(since) + "&limit=200");
  Result<json::value> payload = co_await std::move(reading);
  if (!payload) co_return Error{payload.error()};
  IncomeSummary sum;
  add_kucoin_income(*payload, sum);
  co_return finite_summary(sum);
}
