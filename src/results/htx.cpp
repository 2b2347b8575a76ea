// HTX: its match results, read per watched symbol in 48-hour windows.
// Sizes come in contracts; HTX reports no results of its own (see
// income_from_fills).
#include "results/fill_rows.h"
#include "results/venue_reads.h"
#include "trade/session/request.h"

#include <boost/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace {

// HTX reads 48 hours per request: a window is [W, W + 172,799,999].
constexpr std::int64_t kHtxWindowSpanMs = 172'799'999;

}  // namespace

std::size_t read_htx_fills(const FuturesSession& s, const json::value& payload, std::string_view symbol, Fills& out) {
  const std::span<const json::value> rows = array_rows(&payload);
  const double size = symbol_contract_spec(s, symbol).contract_size;
  for (const json::value& row : rows) {
    out.push_back(make_fill(std::string(symbol), row_time(row, "create_date"), row_number(row, "trade_volume") * size,
                            row_number(row, "trade_price"), row_abs_number(row, "trade_fee"),
                            row_word(row, "direction", "buy")));
  }
  return rows.size();
}

net::awaitable<Result<Fills>> venue_reads::htx_fills(SessionPtr session, std::int64_t since, std::int64_t now) {
  // A copy under the lock: symbols watched during the read count next time.
  const std::vector<std::string> symbols = session->watched_symbols.read(
      [](const std::set<std::string, std::less<>>& set) { return std::vector<std::string>(set.begin(), set.end()); });
  Fills out;
  for (const std::string& symbol : symbols) {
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
          session, "POST", "/linear-swap-api/v3/swap_cross_matchresults", "", body_text(std::move(body)));
      Result<json::value> payload = co_await std::move(sending);
      if (!payload) co_return Error{payload.error()};
      read_htx_fills(*session, *payload, symbol, out);
      if (end >= now) break;
      start = end + 1;
    }
  }
  co_return out;
}
