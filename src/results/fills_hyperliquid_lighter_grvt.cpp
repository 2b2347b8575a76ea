// The fills and results of Hyperliquid, Lighter and GRVT. Hyperliquid reads
// its public info endpoint by wallet address, Lighter pages its trades by
// cursor, GRVT sends one fill-history request; Lighter counts its results
// from its fills.
#include "results/fill_rows.h"
#include "results/venue_fills_b.h"
#include "results/venue_rows_b.h"
#include "trade/session/loaders.h"
#include "trade/session/requests.h"
#include "trade/session/request.h"
#include "trade/session/session_keys.h"

#include <boost/json/value.hpp>

#include <string>
#include <utility>

namespace {

using Fills = std::vector<Fill>;

constexpr int kLighterMaxRequests = 20;
constexpr std::size_t kLighterPageRows = 100;

Error no_session() { return Error{"fills: no session"}; }

// Both of the lists asked here are arrays; the venue answers a refused
// question with {"status":"err","response":"..."} and a 2xx status, which
// must never read as an account without fills.
net::awaitable<Result<json::value>> hyperliquid_info(SessionPtr session, std::string_view type, std::int64_t since) {
  if (!session) co_return no_session();
  json::value body = venue_rows::hyperliquid_info_body(type, since, venue_rows::hyperliquid_user(session->api_key));
  net::awaitable<Result<json::value>> posting = post_hl_info(std::move(session), std::move(body));
  Result<json::value> reply = co_await std::move(posting);
  if (!reply || reply->is_array()) co_return reply;
  co_return Error{venue_rows::hyperliquid_refusal(*reply)};
}

net::awaitable<Result<json::value>> grvt_fill_history(SessionPtr session, std::int64_t since) {
  if (!session) co_return no_session();
  Result<std::uint64_t> account = grvt_account_id(*session);
  if (!account) co_return Error{account.error()};
  net::awaitable<Result<json::value>> sending = send_venue_request(std::move(session), "POST", "/full/v1/fill_history",
                                                                   "", venue_rows::grvt_fills_body(*account, since));
  co_return co_await std::move(sending);
}

}  // namespace

net::awaitable<Result<std::vector<Fill>>> fetch_hyperliquid_fills(SessionPtr session, std::int64_t since,
                                                                  std::int64_t) {
  net::awaitable<Result<json::value>> asking = hyperliquid_info(std::move(session), "userFillsByTime", since);
  Result<json::value> reply = co_await std::move(asking);
  if (!reply) co_return Error{reply.error()};
  Fills out;
  venue_rows::read_hyperliquid_fills(*reply, out);
  co_return out;
}

net::awaitable<Result<IncomeSummary>> fetch_hyperliquid_income(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<json::value>> asking_fills = hyperliquid_info(session, "userFillsByTime", since);
  Result<json::value> fills = co_await std::move(asking_fills);
  if (!fills) co_return Error{fills.error()};
  IncomeSummary sums;
  venue_rows::add_hyperliquid_fills(*fills, sums);
  // Funding is part of the profit: without it the results would look
  // complete and be wrong, so its failure fails them too.
  net::awaitable<Result<json::value>> asking_funding = hyperliquid_info(std::move(session), "userFunding", since);
  Result<json::value> funding = co_await std::move(asking_funding);
  if (!funding) co_return Error{funding.error()};
  venue_rows::add_hyperliquid_funding(*funding, sums);
  co_return sums;
}

net::awaitable<Result<std::vector<Fill>>> fetch_lighter_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  if (!session) co_return no_session();
  // All three key fields are checked before anything is sent.
  Result<LighterKeys> keys = lighter_keys(*session);
  if (!keys) co_return Error{keys.error()};
  // Loads the market table once; without it the trades keep their market
  // ids as symbols, which is no reason to fail the read.
  std::string btc = "BTC";
  net::awaitable<Result<LighterMarket>> loading = fetch_lighter_markets(session, std::move(btc));
  Result<LighterMarket> market = co_await std::move(loading);
  (void)market;

  Fills out;
  std::string cursor;
  PagerMemory memory;
  for (int sent = 0; sent < kLighterMaxRequests; ++sent) {
    net::awaitable<Result<json::value>> sending = send_venue_request(
        session, "GET", "/api/v1/trades", venue_rows::lighter_trades_query(keys->account_index, cursor), "");
    Result<json::value> payload = co_await std::move(sending);
    if (!payload) co_return Error{payload.error()};
    venue_rows::LighterPage page = venue_rows::read_lighter_trades(*session, *payload, since, keys->account_index, out);
    cursor = std::move(page.next_cursor);
    if (page.older_seen || page.rows < kLighterPageRows || !memory.moves_on(cursor)) break;
  }
  co_return out;
}

net::awaitable<Result<IncomeSummary>> fetch_lighter_income(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<IncomeSummary>> counting = income_from_fills(std::move(session), since);
  co_return co_await std::move(counting);
}

net::awaitable<Result<std::vector<Fill>>> fetch_grvt_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  net::awaitable<Result<json::value>> reading = grvt_fill_history(std::move(session), since);
  Result<json::value> payload = co_await std::move(reading);
  if (!payload) co_return Error{payload.error()};
  Fills out;
  venue_rows::read_grvt_fills(*payload, out);
  co_return out;
}

net::awaitable<Result<IncomeSummary>> fetch_grvt_income(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<json::value>> reading = grvt_fill_history(std::move(session), since);
  Result<json::value> payload = co_await std::move(reading);
  if (!payload) co_return Error{payload.error()};
  IncomeSummary sums;
  venue_rows::add_grvt_fills(*payload, sums);
  co_return sums;
}
