// GRVT: one fill-history request after its login, the fills and the
// results read from the same list.
#include "results/fill_rows.h"
#include "results/venue_reads.h"
#include "trade/session/request.h"
#include "trade/session/session_keys.h"

#include <boost/json.hpp>

#include <string>
#include <utility>

namespace venue_rows {

std::string grvt_fills_body(std::uint64_t account_id, std::int64_t since) {
  json::object body;
  body["kind"] = json::array{"PERPETUAL"};
  body["limit"] = 1000;
  // Six zeros appended as text turn milliseconds into nanoseconds: 1700000000000 becomes
  // "1700000000000000000". No multiplication is involved, so nothing can overflow.
  body["start_time"] = std::to_string(since) + "000000";  // nanoseconds, as GRVT writes its times
  // Sent as text, so the 64-bit id never passes through a JSON number.
  body["sub_account_id"] = std::to_string(account_id);
  return body_text(std::move(body));
}

void read_grvt_fills(const json::value& payload, std::vector<Fill>& out) {
  for (const json::value& row : array_rows(&payload)) {
    if (!row.is_object()) continue;
    // Only a boolean true makes a buy; a missing member or one of another type makes the fill a
    // sell.
    const json::value& buyer = row_member(row, "is_buyer");
    out.push_back(make_fill(row_text(row, "instrument"), row_time(row, "event_time"), row_number(row, "size"),
                            row_number(row, "price"), row_number(row, "fee"), buyer.is_bool() && buyer.get_bool()));
  }
}

void add_grvt_fills(const json::value& payload, IncomeSummary& sums) {
  for (const json::value& row : array_rows(&payload)) {
    const double pnl = row_number(row, "realized_pnl");
    add_finite(sums.realized_pnl, pnl);
    add_finite(sums.fees, row_number(row, "fee"));
    // A fill with zero profit still adds its fee but is not counted as a close. The count is one
    // of fills: a position closed in three profitable parts adds 3.
    if (pnl != 0) sums.closed_count += 1;
  }
}

}  // namespace venue_rows

net::awaitable<Result<json::value>> venue_reads::grvt_fill_history(SessionPtr session, std::int64_t since,
                                                                   std::int64_t) {
  // Has to come first, as the next line dereferences the session.
  if (!session) co_return no_session();
  Result<std::uint64_t> account = grvt_account_id(*session);
  if (!account) co_return Error{account.error()};
  // The account id was already read out above, so the session can be moved into the request. The
  // reply goes back unparsed, for read_grvt_fills and add_grvt_fills to walk.
  net::awaitable<Result<json::value>> sending = send_venue_request(std::move(session), "POST", "/full/v1/fill_history",
                                                                   "", venue_rows::grvt_fills_body(*account, since));
  co_return co_await std::move(sending);
}
