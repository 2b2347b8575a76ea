// The open-orders read: the venue's branch, what it needs before its
// request (account ids, the Lighter market table, a CoinW lot size), the
// requests one after another, and each reply through the venue's reader.
#include "shell/json_writer.h"
#include "shell/text.h"
#include "trade/session/loaders.h"
#include "trade/reads/open_orders/open_orders.h"
#include "trade/reads/open_orders/rows.h"
#include "trade/session/requests.h"
#include "trade/session/request.h"
#include "trade/session/session_keys.h"

#include <boost/json.hpp>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using open_orders::Branch;
using open_orders::Course;
using Orders = std::vector<OpenOrder>;

// Phemex answers "no such order" for a symbol without open orders.
constexpr std::string_view kPhemexNoOrders = "10002: ";

// A snapshot of the watched symbols: the lock is held for the copy only, and
// symbols watched during the read count from the next one.
std::vector<std::string> watched(const FuturesSession& session) {
  return session.watched_symbols.read(
      [](const std::set<std::string, std::less<>>& set) { return std::vector<std::string>(set.begin(), set.end()); });
}

// One request and its reply through the venue's reader, appended to `out`.
net::awaitable<Result<>> read_reply(SessionPtr session, std::string method, std::string path, std::string query,
                                    std::string body, OrderPage page, Orders* out) {
  net::awaitable<Result<json::value>> sending =
      send_venue_request(session, std::move(method), std::move(path), std::move(query), std::move(body));
  Result<json::value> payload = co_await std::move(sending);
  if (!payload) co_return Error{payload.error()};
  co_return read_open_orders(*session, *payload, page, *out);
}

net::awaitable<Result<Orders>> read_fixed(SessionPtr session, const Branch* branch, std::string query, std::string body,
                                          std::uint32_t connection) {
  Orders out;
  net::awaitable<Result<>> reading = read_reply(session, std::string(branch->method), std::string(branch->path),
                                                std::move(query), std::move(body), OrderPage{connection}, &out);
  Result<> read = co_await std::move(reading);
  if (!read) co_return Error{read.error()};
  co_return out;
}

// CoinW names one contract per request, by its base coin, and counts in lots.
net::awaitable<Result<Orders>> read_coinw(SessionPtr session, const Branch* branch, std::uint32_t connection) {
  Orders out;
  const std::vector<std::string> symbols = watched(*session);
  for (const std::string& symbol : symbols) {
    net::awaitable<Result<double>> sizing = fetch_coinw_lot_sizes(session, symbol);
    Result<double> lot = co_await std::move(sizing);
    OrderPage page{connection, symbol, lot ? std::optional<double>(*lot) : std::nullopt};
    // Encoded, so a symbol cannot add a signed parameter of its own; the
    // signature covers the text as sent.
    std::string query = "instrument=" + percent_encode(symbol) + "&positionType=plan";
    net::awaitable<Result<>> reading =
        read_reply(session, std::string(branch->method), std::string(branch->path), std::move(query), "", page, &out);
    Result<> read = co_await std::move(reading);
    if (!read) co_return Error{read.error()};
  }
  co_return out;
}

net::awaitable<Result<Orders>> read_phemex(SessionPtr session, const Branch* branch, std::uint32_t connection) {
  Orders out;
  const std::vector<std::string> symbols = watched(*session);
  for (const std::string& symbol : symbols) {
    std::string query = "symbol=" + percent_encode(symbol);
    net::awaitable<Result<>> reading = read_reply(session, std::string(branch->method), std::string(branch->path),
                                                  std::move(query), "", OrderPage{connection}, &out);
    Result<> read = co_await std::move(reading);
    // Only the venue's own code 10002: an id or a status holding those
    // digits is a failure like any other.
    if (!read && !read.error().starts_with(kPhemexNoOrders)) co_return Error{read.error()};
  }
  co_return out;
}

net::awaitable<Result<Orders>> read_hyperliquid(SessionPtr session, std::uint32_t connection) {
  // The address in lower case, as the balance and position reads ask for it.
  std::string user = session->api_key;
  for (char& c : user) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  json::object body;
  body["type"] = "openOrders";
  body["user"] = std::move(user);
  net::awaitable<Result<json::value>> posting = post_hl_info(session, json::value(std::move(body)));
  Result<json::value> reply = co_await std::move(posting);
  if (!reply) co_return Error{reply.error()};
  Orders out;
  Result<> read = read_open_orders(*session, *reply, OrderPage{connection}, out);
  if (!read) co_return Error{read.error()};
  co_return out;
}

net::awaitable<Result<Orders>> read_lighter(SessionPtr session, const Branch* branch, std::uint32_t connection) {
  // All three fields are checked: the read token is made of the other two.
  Result<LighterKeys> keys = lighter_keys(*session);
  if (!keys) co_return Error{keys.error()};
  // Loads the market table once; without it the rows keep their market
  // indexes as symbols, which is no reason to fail the read.
  std::string btc = "BTC";
  net::awaitable<Result<LighterMarket>> loading = fetch_lighter_markets(session, std::move(btc));
  Result<LighterMarket> market = co_await std::move(loading);
  (void)market;
  net::awaitable<Result<Orders>> reading =
      read_fixed(session, branch, "account_index=" + std::to_string(keys->account_index), "", connection);
  co_return co_await std::move(reading);
}

net::awaitable<Result<Orders>> read_grvt(SessionPtr session, const Branch* branch, std::uint32_t connection) {
  Result<std::uint64_t> account = grvt_account_id(*session);
  if (!account) co_return Error{account.error()};
  json::object body;
  body["kind"] = json::array{"PERPETUAL"};
  body["sub_account_id"] = std::to_string(*account);  // a text, as GRVT writes its ids
  net::awaitable<Result<Orders>> reading =
      read_fixed(session, branch, "", write_json(json::value(std::move(body))), connection);
  co_return co_await std::move(reading);
}

net::awaitable<Result<Orders>> read_edgex(SessionPtr session, const Branch* branch, std::uint32_t connection) {
  Result<std::uint64_t> account = edgex_account_id(*session);
  if (!account) co_return Error{account.error()};
  net::awaitable<Result<Orders>> reading =
      read_fixed(session, branch, "accountId=" + std::to_string(*account) + "&size=200", "", connection);
  co_return co_await std::move(reading);
}

// The read of the branch's course, not yet started.
net::awaitable<Result<Orders>> start_read(SessionPtr session, const Branch* branch, std::uint32_t connection) {
  switch (branch->course) {
    case Course::one_request:
      return read_fixed(session, branch, std::string(branch->query), std::string(branch->body), connection);
    case Course::bitget:
      if (uses_bitget_unified(*session)) return fetch_bitget_uta_open_orders(session, "USDT-FUTURES", connection);
      return read_fixed(session, branch, std::string(branch->query), "", connection);
    case Course::coinw: return read_coinw(session, branch, connection);
    case Course::phemex: return read_phemex(session, branch, connection);
    case Course::hyperliquid: return read_hyperliquid(session, connection);
    case Course::lighter: return read_lighter(session, branch, connection);
    case Course::grvt: return read_grvt(session, branch, connection);
    case Course::edgex: return read_edgex(session, branch, connection);
  }
  return read_fixed(session, branch, std::string(branch->query), std::string(branch->body), connection);
}

}  // namespace

net::awaitable<Result<std::vector<OpenOrder>>> fetch_venue_open_orders(SessionPtr session, std::uint32_t connection) {
  if (!session) co_return Error{"open orders: no session"};
  net::awaitable<Result<Orders>> reading = start_read(session, &open_orders::order_branch(session->venue), connection);
  co_return co_await std::move(reading);
}
