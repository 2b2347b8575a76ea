// Binance COIN-M: its traded symbols learnt from the income history, each
// read in seven-day windows; its coin income valued at today's mark prices.
#include "results/fill_rows.h"
#include "results/venue_reads.h"
#include "shell/endpoints.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/session/requests.h"
#include "trade/session/request.h"
#include "venues/binance_family.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// A COIN-M window spans seven days less one millisecond.
constexpr std::int64_t kCoinmWindowMs = 604'799'999;

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

net::awaitable<Result<json::value>> income_history(SessionPtr session, std::int64_t since) {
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

namespace venue_rows {

std::string coinm_income_query(std::int64_t since) { return fmt::format("startTime={}&limit=1000", since); }

std::vector<std::string> coinm_income_symbols(const json::value& payload) {
  std::vector<std::string> symbols = read_symbol_fill_row(payload);
  std::sort(symbols.begin(), symbols.end());
  symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
  return symbols;
}

std::vector<Window> coinm_windows(std::int64_t since, std::int64_t now) {
  std::vector<Window> out;
  std::int64_t start = since;
  while (start < now) {
    const std::int64_t end = std::min(saturating_add(start, kCoinmWindowMs), now);
    out.push_back(Window{start, end});
    if (end >= now) break;
    start = end + 1;
  }
  return out;
}

std::string coinm_trades_query(std::string_view symbol, Window window) {
  // Encoded: a symbol of the income reply cannot add a signed parameter.
  return fmt::format("symbol={}&startTime={}&endTime={}&limit=1000", percent_encode(symbol), window.start, window.end);
}

void read_coinm_trades(std::string_view symbol, const json::value& payload, std::vector<Fill>& out) {
  for (const json::value& row : array_rows(&payload)) {
    if (!row.is_object()) continue;
    const double price = row_number(row, "price");
    const double qty = coinm_contract_value(symbol, row_number(row, "qty"), price);
    out.push_back(make_fill(std::string(symbol), row_time(row, "time"), qty, price,
                            std::fabs(finite_product(row_number(row, "commission"), price)),
                            row_word(row, "side", "BUY")));
  }
}

Result<> add_coinm_income(const json::value& income, const json::value& marks, IncomeSummary& sums) {
  const std::span<const json::value> prices = array_rows(&marks);
  for (const json::value& row : array_rows(&income)) {
    const json::string* type = row_member(row, "incomeType").if_string();
    if (!type) continue;
    const std::string_view kind(*type);
    const bool counted = kind == "REALIZED_PNL" || kind == "FUNDING_FEE" || kind == "COMMISSION";
    if (!counted) continue;
    const std::string symbol = row_text(row, "asset") + "USD_PERP";
    const json::value* mark = nullptr;
    for (const json::value& p : prices) {
      if (row_text(p, "symbol") == symbol) {
        mark = &p;
        break;
      }
    }
    const double price = mark ? row_number(*mark, "markPrice") : 0.0;
    // Valued at 0 the results would look complete and be wrong.
    if (!(price > 0)) {
      return Error{fmt::format(fmt::runtime(is_english() ? "Binance COIN-M: no mark price for {}"
                                                         : "Binance COIN-M: нет цены маркировки {}"),
                               symbol)};
    }
    const double value = finite_product(row_number(row, "income"), price);
    if (kind == "REALIZED_PNL") {
      add_finite(sums.realized_pnl, value);
      sums.closed_count += 1;
    } else if (kind == "FUNDING_FEE") {
      add_finite(sums.realized_pnl, value);
    } else {
      add_finite(sums.fees, -value);
    }
  }
  return {};
}

}  // namespace venue_rows

namespace venue_reads {

net::awaitable<Result<Fills>> coinm_fills(SessionPtr session, std::int64_t since, std::int64_t now) {
  net::awaitable<Result<json::value>> reading = income_history(session, since);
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

net::awaitable<Result<IncomeSummary>> coinm_income(SessionPtr session, std::int64_t since, std::int64_t) {
  net::awaitable<Result<json::value>> reading = income_history(session, since);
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

}  // namespace venue_reads
