// Hyperliquid: its fills and funding from the public info endpoint, asked
// by wallet address.
#include "results/fill_rows.h"
#include "results/venue_reads.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/reads/order_rows.h"
#include "trade/session/requests.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <string>
#include <utility>

namespace venue_rows {

std::string hyperliquid_user(std::string_view api_key) {
  std::string user(api_key);
  // Lowers A to Z only and does not depend on the locale: "0xAB" becomes "0xab", and every other
  // byte stays.
  for (char& c : user) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return user;
}

json::value hyperliquid_info_body(std::string_view type, std::int64_t since, std::string_view user) {
  json::object body;
  // A start without an end: the question is open toward the present.
  body["startTime"] = since;
  body["type"] = type;
  body["user"] = user;
  return json::value(std::move(body));
}

std::string hyperliquid_refusal(const json::value& reply) {
  const json::value* response = json_member(reply, "response");
  // Both parts are needed to quote the venue's own words. An "err" whose response is missing or no
  // text falls through to the general message with the raw reply.
  if (row_word(reply, "status", "err") && response && response->is_string())
    return fmt::format("HyperLiquid: {}", std::string_view(response->get_string()));
  // Formatted in two steps because the translated text is itself a pattern, known only at run
  // time. The reply is cut to 120 characters to keep the message short.
  return fmt::format("HyperLiquid: {}",
                     fmt::format(fmt::runtime(tr("непонятный ответ: {}")), truncate_chars(write_json(reply), 120)));
}

void read_hyperliquid_fills(const json::value& reply, std::vector<Fill>& out) {
  for (const json::value& row : array_rows(&reply)) {
    // The same row filter as in add_hyperliquid_fills. Changing one alone would make the fill list
    // and the totals cover different rows.
    if (!row.is_object() || !is_plain_coin(row)) continue;
    out.push_back(make_fill(row_text(row, "coin"), row_time(row, "time"), row_number(row, "sz"), row_number(row, "px"),
                            row_number(row, "fee"), row_word(row, "side", "B")));
  }
}

void add_hyperliquid_fills(const json::value& reply, IncomeSummary& sums) {
  for (const json::value& row : array_rows(&reply)) {
    if (!row.is_object() || !is_plain_coin(row)) continue;
    const double pnl = row_number(row, "closedPnl");
    add_finite(sums.realized_pnl, pnl);
    add_finite(sums.fees, row_abs_number(row, "fee"));
    // Counts fills that realized something, not positions: a position closed by two fills with a
    // profit or loss adds 2, and an opening fill with closedPnl 0 adds nothing.
    if (pnl != 0) sums.closed_count += 1;
  }
}

void add_hyperliquid_funding(const json::value& reply, IncomeSummary& sums) {
  for (const json::value& row : array_rows(&reply)) {
    // The amount sits one level down, in "delta". It keeps its sign, so funding paid lowers the
    // profit; fees and closed_count are left alone.
    add_finite(sums.realized_pnl, row_number(row_member(row, "delta"), "usdc"));
  }
}

}  // namespace venue_rows

namespace venue_reads {

namespace {

// Both of the lists asked here are arrays; the venue answers a refused
// question with {"status":"err","response":"..."} and a 2xx status, which
// must never read as an account without fills.
net::awaitable<Result<json::value>> hyperliquid_info(SessionPtr session, std::string_view type, std::int64_t since) {
  if (!session) co_return no_session();
  // The body is built before the session is moved away in the next statement, because the wallet
  // address is read from its api_key.
  json::value body = venue_rows::hyperliquid_info_body(type, since, venue_rows::hyperliquid_user(session->api_key));
  net::awaitable<Result<json::value>> posting = post_hl_info(std::move(session), std::move(body));
  Result<json::value> reply = co_await std::move(posting);
  // A failed request and a proper list both go back unchanged; any other JSON type becomes an
  // error.
  if (!reply || reply->is_array()) co_return reply;
  co_return Error{venue_rows::hyperliquid_refusal(*reply)};
}

}  // namespace

net::awaitable<Result<json::value>> hyperliquid_fills_info(SessionPtr session, std::int64_t since, std::int64_t) {
  // The question's name travels as a string_view into a coroutine that starts only when awaited,
  // so it must outlive this statement, as a literal does.
  net::awaitable<Result<json::value>> asking = hyperliquid_info(std::move(session), "userFillsByTime", since);
  co_return co_await std::move(asking);
}

net::awaitable<Result<IncomeSummary>> hyperliquid_income(SessionPtr session, std::int64_t since, std::int64_t) {
  // The session is copied here and moved only into the funding request, which still needs it.
  net::awaitable<Result<json::value>> asking_fills = hyperliquid_info(session, "userFillsByTime", since);
  Result<json::value> fills = co_await std::move(asking_fills);
  // The two requests run one after the other, so a failure here means the funding is never asked
  // for.
  if (!fills) co_return Error{fills.error()};
  IncomeSummary sums;
  venue_rows::add_hyperliquid_fills(*fills, sums);
  // Funding is part of the profit: without it the results would look
  // complete and be wrong, so its failure fails them too.
  net::awaitable<Result<json::value>> asking_funding = hyperliquid_info(std::move(session), "userFunding", since);
  Result<json::value> funding = co_await std::move(asking_funding);
  if (!funding) co_return Error{funding.error()};
  venue_rows::add_hyperliquid_funding(*funding, sums);
  // Reached only when both lists were read, so a caller never gets a partial sum.
  co_return sums;
}

}  // namespace venue_reads
