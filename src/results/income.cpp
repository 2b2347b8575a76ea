// The results query: the venue's own results read, or the cycles rebuilt
// from its fills for the venues that report none.
#include "results/income.h"

#include "results/fill_rows.h"
#include "results/venue_fills_a.h"
#include "results/venue_fills_b.h"
#include "shell/lang.h"
#include "trade/sign/venue_cases.h"
#include "venues/venue.h"

#include <fmt/format.h>

namespace {

// A coroutine although it waits for nothing, so that a refusal has the same awaitable type as the
// venue reads and arrives as an ordinary error result.
net::awaitable<Result<IncomeSummary>> refused(Venue venue) {
  co_return Error{fmt::format(fmt::runtime(is_english() ? "{}: results are not read for this venue"
                                                        : "{}: финрез этой площадки не читается"),
                              venue_short_name(venue))};
}

// The branch of the session's venue, not yet started; an id without one is
// refused before anything is sent.
net::awaitable<Result<IncomeSummary>> start_branch(SessionPtr session, std::int64_t since) {
  // The session must not be null: its venue is read at once, before any of the reads starts. This
  // is a plain function that only picks a coroutine and hands it back.
  switch (session->venue) {
    case Venue::okx_swap: return fetch_okx_income(session, since);
    case Venue::bitget_usdt: return fetch_bitget_income(session, since);
    case Venue::gate_usdt: return fetch_gate_income(session, since);
    case Venue::blofin_usdt: return fetch_blofin_income(session, since);
    case Venue::bingx_swap: return fetch_bingx_income(session, since);
    case Venue::weex_usdt: return fetch_weex_income(session, since);
    case Venue::coinw_usdt: return fetch_coinw_income(session, since);
    case Venue::kucoin_usdt: return fetch_kucoin_income(session, since);
    // The cases from here to bitfinex_perp share one branch, which works from the venue's fills. A
    // venue that gets a results read of its own has to leave this group.
    case Venue::mexc_usdt:
    case Venue::htx_linear:
    case Venue::xt_usdt:
    case Venue::phemex_usdt:
    case Venue::kraken_perp:
    case Venue::bitfinex_perp: return income_from_fills(session, since);
    case Venue::whitebit_usdt: return fetch_whitebit_income(session, since);
    case Venue::cdc_perp: return fetch_cdc_income(session, since);
    case Venue::bitunix_usdt: return fetch_bitunix_income(session, since);
    case Venue::orangex_usdt: return fetch_orangex_income(session, since);
    case Venue::hyperliquid: return fetch_hyperliquid_income(session, since);
    case Venue::lighter_perp: return fetch_lighter_income(session, since);
    case Venue::grvt_perp: return fetch_grvt_income(session, since);
    case Venue::edgex_perp: return fetch_edgex_income(session, since);
    case Venue::apex_usdt: return fetch_apex_income(session, since);
    case Venue::binance_coinm: return fetch_binance_coinm_income(session, since);
    // The macro stands for further case labels, whose venues are all refused.
    VT_CASE_VENUES_WITHOUT_FUTURES_FAMILY: return refused(session->venue);
  }
  // Catches a venue value that no case above matches, so each path returns an awaitable.
  return refused(session->venue);
}

}  // namespace

net::awaitable<Result<IncomeSummary>> fetch_venue_income(SessionPtr session, std::int64_t since) {
  // Only chooses the branch; the reading itself runs at the co_await below.
  net::awaitable<Result<IncomeSummary>> reading = start_branch(session, since);
  Result<IncomeSummary> sum = co_await std::move(reading);
  if (!sum) co_return Error{sum.error()};
  // The one exit for successful sums, so whichever branch ran, its figures pass through
  // finite_summary. A new branch needs no such call of its own.
  co_return finite_summary(*sum);
}
