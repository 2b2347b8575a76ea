// Bitget: the readers of its fills and results, for the classic and the
// unified account, and the pager of the unified account's history lists.
// Sizes come in coins.
#include "results/fill_rows.h"
#include "results/fills.h"
#include "results/venue_reads.h"
#include "shell/json.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/session/request.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

// The unified account's windows: 30 days counting both ends, back to 90
// days less a second.
constexpr std::int64_t kUtaWindowSpanMs = 2'591'999'999;
// Set against local_ms below; together with the window span it makes at most three windows, since
// 7,775,999,001 stamps fit into three windows of 2,592,000,000.
constexpr std::int64_t kUtaReachMs = 7'775'999'000;
// Requests for one whole read, shared by all its windows: 20 pages of 100 rows give 2,000 rows at
// most.
constexpr int kUtaBudget = 20;
// Must equal the limit written into the query: a page with fewer rows is taken as the last of its
// window.
constexpr std::size_t kUtaPageRows = 100;

// The answer for a reply whose list is missing or is neither an array nor null.
Error invalid_history() {
  return Error{is_english() ? "Bitget UTA: invalid history response" : "Bitget UTA: некорректный ответ истории"};
}

// The classic account's fills and closed positions are asked alike.
std::string classic_query(std::int64_t since, std::int64_t) {
  // The end of the range goes unused, so the venue gets a start time alone.
  return fmt::format("productType=USDT-FUTURES&startTime={}&limit=100", since);
}
// The classic account pages its fills by the last trade id, 20 requests at
// most, full pages or not.
constexpr venue_reads::Request kClassicFills{"GET", "/api/v2/mix/order/fill-history", &classic_query};
constexpr venue_reads::Paging kClassicPaging{20, 100, "fillList", "tradeId", "", "&idLessThan=", "tradeId"};
constexpr venue_reads::Request kClassicIncome{"GET", "/api/v2/mix/position/history-position", &classic_query};

}  // namespace

// Every row becomes a fill, and the count returned is the number of rows in this payload, not the
// size of out, which may hold earlier pages.
std::size_t read_bitget_fills(const json::value& payload, Fills& out) {
  const std::span<const json::value> rows = array_rows(payload, "fillList");
  for (const json::value& row : rows) {
    // The classic account gives a charged fee as negative, so the sum is negated: a totalFee of
    // -0.5 becomes a fee of 0.5, and a positive one becomes a negative fee, a rebate. A feeDetail
    // that is no array adds up to 0.
    const double fee = -sum_rows_total_fee(json_member(row, "feeDetail"));
    out.push_back(make_fill(row_text(row, "symbol"), row_time(row, "cTime"), row_number(row, "baseVolume"),
                            row_number(row, "price"), fee, row_word(row, "side", "buy")));
  }
  return rows.size();
}

void read_bitget_uta_fills(std::span<const json::value> rows, Fills& out) {
  for (const json::value& row : rows) {
    // Here the sign is taken as it comes, unlike the classic reader above: a fee of 0.5 stays 0.5.
    // Negating it too would turn charges into rebates.
    const double fee = sum_rows_fee(json_member(row, "feeDetail"));
    out.push_back(make_fill(row_text(row, "symbol"), row_time(row, "createdTime"), row_number(row, "execQty"),
                            row_number(row, "execPrice"), fee, row_word(row, "side", "buy")));
  }
}

// Each row counts as one closed position, whatever its profit. Funding goes into the profit, while
// fees are summed apart as magnitudes: an openFee of -1.2 and a closeFee of -0.8 add 2.0.
void add_bitget_income(const json::value& payload, IncomeSummary& sum) {
  for (const json::value& row : array_rows(payload, "list")) {
    sum.realized_pnl += row_number(row, "pnl") + row_number(row, "totalFunding");
    sum.fees += row_abs_number(row, "openFee") + row_abs_number(row, "closeFee");
    ++sum.closed_count;
  }
}

// The same sums as add_bitget_income under the unified account's keys, over rows that the pager
// has already gathered from all pages.
void add_bitget_uta_income(std::span<const json::value> rows, IncomeSummary& sum) {
  for (const json::value& row : rows) {
    sum.realized_pnl += row_number(row, "cumRealisedPnl") + row_number(row, "totalFunding");
    sum.fees += row_abs_number(row, "openFeeTotal") + row_abs_number(row, "closeFeeTotal");
    ++sum.closed_count;
  }
}

// Walks back from now in windows, newest first, and follows the cursor inside each window until a
// short page, a null list or a cursor that is empty or already seen. Without since it sends one
// request with no time range. A failed request or a malformed reply ends the read with an error
// and drops the rows gathered so far; running out of budget does not, and returns what was read.
net::awaitable<Result<std::vector<json::value>>> fetch_bitget_uta_fills(SessionPtr session, std::string path,
                                                                        std::string category,
                                                                        std::optional<std::int64_t> since) {
  const std::int64_t now = session->local_ms();
  // An older since is raised to the reach. Without since lowest equals now, so the outer loop runs
  // exactly once; a since later than now gives no window and an empty result.
  const std::int64_t lowest = since ? std::max(*since, now - kUtaReachMs) : now;
  int budget = since ? kUtaBudget : 1;
  std::vector<json::value> out;
  PagerMemory memory;
  for (std::int64_t end = now; end >= lowest && budget > 0;) {
    // The last window is cut at lowest, so nothing before the asked start is requested.
    const std::int64_t start = std::max(lowest, end - kUtaWindowSpanMs);
    std::string base = "category=" + category + "&limit=100";
    if (since) base += "&startTime=" + std::to_string(start) + "&endTime=" + std::to_string(end);
    std::string cursor;
    while (budget > 0) {
      // The cursor is encoded, so a character such as & in it stays part of its value. The base is
      // kept apart because every page of a window repeats it.
      std::string query = cursor.empty() ? base : base + "&cursor=" + percent_encode(cursor);
      net::awaitable<Result<json::value>> reading = send_venue_request(session, "GET", path, std::move(query), "");
      Result<json::value> payload = co_await std::move(reading);
      if (!payload) co_return Error{payload.error()};
      --budget;
      const json::value* list = json_member(*payload, "list");
      if (!list || !(list->is_null() || list->is_array())) co_return invalid_history();
      // A null list is an empty window, not an error: the break leaves this window and the older
      // ones are still read.
      if (list->is_null()) break;
      const json::array& rows = list->get_array();
      // One fill (or closed position) once per read, whatever the windows
      // and pages repeat.
      const json::value fresh = memory.fresh_rows(rows, "execId");
      // The memory lives outside both loops, so a row repeated in a later window is dropped as
      // well as one repeated on the next page.
      out.insert(out.end(), fresh.get_array().begin(), fresh.get_array().end());
      std::string next = json_text(json_member(*payload, "cursor"));
      // The size of the page as received decides, not the number of fresh rows: 100 rows that were
      // all seen before still lead on to a new cursor, while 99 end the window.
      if (rows.size() < kUtaPageRows || !memory.moves_on(next)) break;
      cursor = std::move(next);
    }
    // Both ends of a window are included, so the next one ends one millisecond earlier: no gap and
    // no shared stamp.
    end = start - 1;
  }
  co_return out;
}

namespace {

// The unified account's futures rows of `path` through `reader`.
template <class Out>
net::awaitable<Result<Out>> read_uta(SessionPtr session, std::string path, std::int64_t since,
                                     void (*reader)(std::span<const json::value>, Out&)) {
  // Session and path are moved into the pager, as nothing here needs them afterwards.
  net::awaitable<Result<std::vector<json::value>>> paging =
      fetch_bitget_uta_fills(std::move(session), std::move(path), "USDT-FUTURES", since);
  Result<std::vector<json::value>> rows = co_await std::move(paging);
  if (!rows) co_return Error{rows.error()};
  Out out{};
  // The reader sees all pages at once, as a view of rows, which lives until this coroutine ends.
  reader(*rows, out);
  co_return out;
}

}  // namespace

namespace venue_reads {

// The unified branch leaves now unused, because its pager takes the time from the session; the
// classic branch passes it on.
net::awaitable<Result<Fills>> bitget_fills(SessionPtr session, std::int64_t since, std::int64_t now) {
  if (uses_bitget_unified(*session)) {
    net::awaitable<Result<Fills>> paging =
        read_uta<Fills>(session, "/api/v3/trade/fills", since, &read_bitget_uta_fills);
    co_return co_await std::move(paging);
  }
  net::awaitable<Result<Fills>> paging =
      fetch_pages(session, kClassicFills, kClassicPaging, fills_by<read_bitget_fills>, since, now);
  co_return co_await std::move(paging);
}

net::awaitable<Result<IncomeSummary>> bitget_income(SessionPtr session, std::int64_t since, std::int64_t now) {
  if (session->bitget_mode == BitgetMode::Unified) {
    net::awaitable<Result<IncomeSummary>> paging =
        read_uta<IncomeSummary>(session, "/api/v3/position/history-position", since, &add_bitget_uta_income);
    co_return co_await std::move(paging);
  }
  net::awaitable<Result<IncomeSummary>> reading =
      fetch_rows(session, kClassicIncome, income_by<add_bitget_income>, since, now);
  co_return co_await std::move(reading);
}

}  // namespace venue_reads
