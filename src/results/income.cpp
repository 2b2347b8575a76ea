// The results query: the venue's own results read, or the cycles rebuilt
// from its fills for the venues that report none, as its row of the reads
// table says.
#include "results/income.h"

#include "results/fill_rows.h"
#include "results/venue_reads.h"
#include "shell/lang.h"
#include "venues/venue.h"

#include <fmt/format.h>

#include <utility>

net::awaitable<Result<IncomeSummary>> fetch_venue_income(SessionPtr session, std::int64_t since) {
  const venue_reads::VenueReads* reads = venue_reads::venue_reads(session->venue);
  if (!reads) {
    co_return Error{fmt::format(fmt::runtime(is_english() ? "{}: results are not read for this venue"
                                                          : "{}: финрез этой площадки не читается"),
                                venue_short_name(session->venue))};
  }
  net::awaitable<Result<IncomeSummary>> reading =
      venue_reads::run_read(session, reads->income, since, session->local_ms());
  Result<IncomeSummary> sum = co_await std::move(reading);
  if (!sum) co_return Error{sum.error()};
  co_return finite_summary(*sum);
}
