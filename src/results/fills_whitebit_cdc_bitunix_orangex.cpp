// The fills and results of WhiteBIT, Crypto.com, Bitunix and OrangeX: one
// signed request each, no paging. Bitunix reports its closed positions; the
// other three count their results from their own fills.
#include "results/fill_rows.h"
#include "results/venue_fills_b.h"
#include "results/venue_rows_b.h"
#include "trade/session/request.h"

#include <boost/json/value.hpp>

#include <string>
#include <utility>

namespace {

using Fills = std::vector<Fill>;
using Reader = void (*)(const json::value& payload, Fills& out);

// One signed request and its payload through the venue's reader.
net::awaitable<Result<Fills>> read_one(SessionPtr session, std::string method, std::string path, std::string query,
                                       std::string body, Reader reader) {
  net::awaitable<Result<json::value>> sending =
      send_venue_request(std::move(session), std::move(method), std::move(path), std::move(query), std::move(body));
  Result<json::value> payload = co_await std::move(sending);
  if (!payload) co_return Error{payload.error()};
  Fills out;
  reader(*payload, out);
  co_return out;
}

}  // namespace

// WhiteBIT sends no start: the signer adds the path and its nonce to the
// body, and older executions leave through the time filter.
net::awaitable<Result<std::vector<Fill>>> fetch_whitebit_fills(SessionPtr session, std::int64_t, std::int64_t) {
  net::awaitable<Result<Fills>> reading =
      read_one(std::move(session), "POST", "/api/v4/trade-account/executed-history", "",
               venue_rows::whitebit_fills_body(), &venue_rows::read_whitebit_fills);
  co_return co_await std::move(reading);
}

net::awaitable<Result<IncomeSummary>> fetch_whitebit_income(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<IncomeSummary>> counting = income_from_fills(std::move(session), since);
  co_return co_await std::move(counting);
}

// Crypto.com's path is its method name; the body travels as its "params".
net::awaitable<Result<std::vector<Fill>>> fetch_cdc_fills(SessionPtr session, std::int64_t since, std::int64_t now) {
  net::awaitable<Result<Fills>> reading = read_one(std::move(session), "POST", "private/get-trades", "",
                                                   venue_rows::cdc_fills_body(since, now), &venue_rows::read_cdc_fills);
  co_return co_await std::move(reading);
}

net::awaitable<Result<IncomeSummary>> fetch_cdc_income(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<IncomeSummary>> counting = income_from_fills(std::move(session), since);
  co_return co_await std::move(counting);
}

net::awaitable<Result<std::vector<Fill>>> fetch_bitunix_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  net::awaitable<Result<Fills>> reading =
      read_one(std::move(session), "GET", "/api/v1/futures/trade/get_history_trades",
               venue_rows::bitunix_fills_query(since), "", &venue_rows::read_bitunix_fills);
  co_return co_await std::move(reading);
}

net::awaitable<Result<IncomeSummary>> fetch_bitunix_income(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<json::value>> sending =
      send_venue_request(std::move(session), "GET", "/api/v1/futures/position/get_history_positions",
                         venue_rows::bitunix_positions_query(since), "");
  Result<json::value> payload = co_await std::move(sending);
  if (!payload) co_return Error{payload.error()};
  IncomeSummary sums;
  venue_rows::add_bitunix_positions(*payload, sums);
  co_return sums;
}

// OrangeX is a JSON-RPC call: the signer fetches the access token first.
net::awaitable<Result<std::vector<Fill>>> fetch_orangex_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  net::awaitable<Result<Fills>> reading =
      read_one(std::move(session), "POST", "/private/get_user_trades_by_currency", "",
               venue_rows::orangex_fills_body(since), &venue_rows::read_orangex_fills);
  co_return co_await std::move(reading);
}

net::awaitable<Result<IncomeSummary>> fetch_orangex_income(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<IncomeSummary>> counting = income_from_fills(std::move(session), since);
  co_return co_await std::move(counting);
}
