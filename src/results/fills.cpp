// The fills query: the clock read once, the venue's row of the reads table,
// the time filter.
#include "results/fills.h"

#include "results/venue_reads.h"
#include "shell/lang.h"
#include "venues/venue.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

net::awaitable<Result<std::vector<Fill>>> fetch_venue_fills(SessionPtr session, std::int64_t since) {
  // The local clock: the windows end at this machine's now, not the venue's.
  const std::int64_t now = session->local_ms();
  const venue_reads::VenueReads* reads = venue_reads::venue_reads(session->venue);
  if (!reads) {
    co_return Error{fmt::format(fmt::runtime(is_english() ? "{}: fills are not read for this venue"
                                                          : "{}: сделки этой площадки не читаются"),
                                venue_short_name(session->venue))};
  }
  net::awaitable<Result<Fills>> reading = venue_reads::run_read(session, reads->fills, since, now);
  Result<Fills> fills = co_await std::move(reading);
  if (!fills) co_return Error{fills.error()};
  Fills out = std::move(*fills);
  std::erase_if(out, [since](const Fill& f) { return f.time_ms < since; });
  co_return out;
}
