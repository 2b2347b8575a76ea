// The fills query: the clock read once, the venue's branch, the time filter;
// and the pager of Bitget's unified-account history lists.
#include "results/fills.h"

#include "results/fill_rows.h"
#include "results/venue_fills_a.h"
#include "results/venue_fills_b.h"
#include "shell/json.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/session/request.h"
#include "trade/sign/venue_cases.h"
#include "venues/venue.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

net::awaitable<Result<Fills>> no_fills() { co_return Fills{}; }

net::awaitable<Result<Fills>> refused(Venue venue) {
  co_return Error{fmt::format(fmt::runtime(is_english() ? "{}: fills are not read for this venue"
                                                        : "{}: сделки этой площадки не читаются"),
                              venue_short_name(venue))};
}

// The branch of the session's venue, not yet started. Ids with a futures
// session but no fills reader of their own are refused before anything is
// sent: a KuCoin request would carry another venue's keys.
net::awaitable<Result<Fills>> start_branch(SessionPtr session, std::int64_t since, std::int64_t now) {
  switch (session->venue) {
    case Venue::okx_swap: return fetch_okx_fills(session, since, now);
    case Venue::bitget_usdt: return fetch_bitget_fills(session, since, now);
    case Venue::gate_usdt: return fetch_gate_fills(session, since, now);
    case Venue::blofin_usdt: return fetch_blofin_fills(session, since, now);
    case Venue::bingx_swap: return fetch_bingx_fills(session, since, now);
    case Venue::mexc_usdt: return fetch_mexc_fills(session, since, now);
    case Venue::weex_usdt: return fetch_weex_fills(session, since, now);
    case Venue::htx_linear: return fetch_htx_fills(session, since, now);
    case Venue::xt_usdt: return fetch_xt_fills(session, since, now);
    // CoinW's fills are not read: its results come from its deals.
    case Venue::coinw_usdt: return no_fills();
    case Venue::phemex_usdt: return fetch_phemex_fills(session, since, now);
    case Venue::kraken_perp: return fetch_kraken_fills(session, since, now);
    case Venue::bitfinex_perp: return fetch_bitfinex_fills(session, since, now);
    case Venue::kucoin_usdt: return fetch_kucoin_fills(session, since, now);
    case Venue::whitebit_usdt: return fetch_whitebit_fills(session, since, now);
    case Venue::cdc_perp: return fetch_cdc_fills(session, since, now);
    case Venue::bitunix_usdt: return fetch_bitunix_fills(session, since, now);
    case Venue::orangex_usdt: return fetch_orangex_fills(session, since, now);
    case Venue::hyperliquid: return fetch_hyperliquid_fills(session, since, now);
    case Venue::lighter_perp: return fetch_lighter_fills(session, since, now);
    case Venue::grvt_perp: return fetch_grvt_fills(session, since, now);
    case Venue::edgex_perp: return fetch_edgex_fills(session, since, now);
    case Venue::apex_usdt: return fetch_apex_fills(session, since, now);
    case Venue::binance_coinm: return fetch_binance_coinm_fills(session, since, now);
    VT_CASE_VENUES_WITHOUT_FUTURES_FAMILY: return refused(session->venue);
  }
  return refused(session->venue);
}

// The unified account's windows: 30 days counting both ends, back to 90
// days less a second.
constexpr std::int64_t kUtaWindowSpanMs = 2'591'999'999;
constexpr std::int64_t kUtaReachMs = 7'775'999'000;
constexpr int kUtaBudget = 20;
constexpr std::size_t kUtaPageRows = 100;

Error invalid_history() {
  return Error{is_english() ? "Bitget UTA: invalid history response" : "Bitget UTA: некорректный ответ истории"};
}

}  // namespace

net::awaitable<Result<std::vector<Fill>>> fetch_venue_fills(SessionPtr session, std::int64_t since) {
  // The local clock: the windows end at this machine's now, not the venue's.
  const std::int64_t now = session->local_ms();
  net::awaitable<Result<Fills>> reading = start_branch(session, since, now);
  Result<Fills> fills = co_await std::move(reading);
  if (!fills) co_return Error{fills.error()};
  Fills out = std::move(*fills);
  std::erase_if(out, [since](const Fill& f) { return f.time_ms < since; });
  co_return out;
}

net::awaitable<Result<std::vector<json::value>>> fetch_bitget_uta_fills(SessionPtr session, std::string path,
                                                                        std::string category,
                                                                        std::optional<std::int64_t> since) {
  const std::int64_t now = session->local_ms();
  const std::int64_t lowest = since ? std::max(*since, now - kUtaReachMs) : now;
  int budget = since ? kUtaBudget : 1;
  std::vector<json::value> out;
  PagerMemory memory;
  for (std::int64_t end = now; end >= lowest && budget > 0;) {
    const std::int64_t start = std::max(lowest, end - kUtaWindowSpanMs);
    std::string base = "category=" + category + "&limit=100";
    if (since) base += "&startTime=" + std::to_string(start) + "&endTime=" + std::to_string(end);
    std::string cursor;
    while (budget > 0) {
      std::string query = cursor.empty() ? base : base + "&cursor=" + percent_encode(cursor);
      net::awaitable<Result<json::value>> reading = send_venue_request(session, "GET", path, std::move(query), "");
      Result<json::value> payload = co_await std::move(reading);
      if (!payload) co_return Error{payload.error()};
      --budget;
      const json::value* list = json_member(*payload, "list");
      if (!list || !(list->is_null() || list->is_array())) co_return invalid_history();
      if (list->is_null()) break;
      const json::array& rows = list->get_array();
      // One fill (or closed position) once per read, whatever the windows
      // and pages repeat.
      const json::value fresh = memory.fresh_rows(rows, "execId");
      out.insert(out.end(), fresh.get_array().begin(), fresh.get_array().end());
      std::string next = json_text(json_member(*payload, "cursor"));
      if (rows.size() < kUtaPageRows || !memory.moves_on(next)) break;
      cursor = std::move(next);
    }
    end = start - 1;
  }
  co_return out;
}
