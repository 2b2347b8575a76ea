// Inside the fills and results reads: the table that says for each venue id
// how its fills and its results are read (which request it sends, how it
// pages, which reader reads the reply), the courses every row shares, and
// the courses of the venues whose steps are their own.
//
// A course gets the start and the current time read once by the dispatch;
// a results course ignores the time. Any thread; nothing here holds state
// between reads.
#pragma once

#include "results/fill.h"
#include "results/income.h"
#include "results/venue_readers.h"
#include "shell/result.h"
#include "trade/session/session.h"
#include "venues/venue.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

namespace venue_reads {

// ---- One row of the table ----------------------------------------------------

// The query or body text of a request for a start and the current time.
using Text = std::string (*)(std::int64_t since, std::int64_t now);
// A request that is more than one signed send: a login or an account id
// first, or a reply check of the venue's own.
using Send = net::awaitable<Result<json::value>> (*)(SessionPtr session, std::int64_t since, std::int64_t now);

// One request: sent by `send` when set, else signed by the session's family
// with the texts `query` and `body` make ("" where they are null).
struct Request {
  std::string_view method{};
  std::string_view path{};
  Text query = nullptr;
  Text body = nullptr;
  Send send = nullptr;
};

// A pure reader of one checked payload into the course's output.
template <class Out>
using Reader = void (*)(const FuturesSession& session, const json::value& payload, std::int64_t since, Out& out);

// The steps of a venue that pages its own way or reads more than one list.
template <class Out>
using Own = net::awaitable<Result<Out>> (*)(SessionPtr session, std::int64_t since, std::int64_t now);

// How the pages of a paged request follow one another. A page shorter than
// `page_rows` is the last; so is one whose cursor was met before.
struct Paging {
  int pages = 0;                  // requests at most, full pages or not
  std::size_t page_rows = 0;
  std::string_view rows_key{};    // the member holding the rows; "": the payload is the list
  std::string_view id_key{};      // a row counts once per read by this id ...
  std::string_view scope_key{};   // ... after this text, when the ids are per instrument
  // Cursor pages: the last row's `cursor_key`, encoded, after the query as
  // `cursor_param`. Numbered pages (no cursor_param): the query ends in its
  // parameter's name and takes first_page, first_page + page_step, ...
  std::string_view cursor_param{};
  std::string_view cursor_key{};
  int first_page = 0;
  int page_step = 1;
};

enum class Course : std::uint8_t {
  nothing,     // an empty list, nothing sent
  one_request, // `request`, its payload through `reader`
  pages,       // `request` page by page as `paging` says, the fresh rows through `reader`
  from_fills,  // results only: the cycles rebuilt from the venue's own fills
  own,         // `own`
};

template <class Out>
struct Read {
  Course course = Course::nothing;
  Request request{};
  Reader<Out> reader = nullptr;
  const Paging* paging = nullptr;
  Own<Out> own = nullptr;
};

struct VenueReads {
  Read<Fills> fills{};
  Read<IncomeSummary> income{};
};

// The row of the venue; none for an id without a futures reader of its own,
// which is refused before anything is sent (a KuCoin request would carry
// another venue's keys).
const VenueReads* venue_reads(Venue venue);

// A reader of the table made from a venue's reader of any of the forms
// (payload, out), (payload, since, out), (session, payload, out).
template <auto F, class Out>
void reader_of(const FuturesSession& session, const json::value& payload, std::int64_t since, Out& out) {
  if constexpr (std::is_invocable_v<decltype(F), const FuturesSession&, const json::value&, Out&>) {
    F(session, payload, out);
  } else if constexpr (std::is_invocable_v<decltype(F), const json::value&, std::int64_t, Out&>) {
    F(payload, since, out);
  } else {
    (void)session;
    (void)since;
    F(payload, out);
  }
}
template <auto F>
inline constexpr Reader<Fills> fills_by = &reader_of<F, Fills>;
template <auto F>
inline constexpr Reader<IncomeSummary> income_by = &reader_of<F, IncomeSummary>;

// ---- The shared courses -----------------------------------------------------------

// One request, its payload through `reader`; the request's own failure text.
template <class Out>
net::awaitable<Result<Out>> fetch_rows(SessionPtr session, Request request, Reader<Out> reader, std::int64_t since,
                                       std::int64_t now);

// `request` page by page; each page's rows that were not counted before go
// through `reader` (as the payload's list, or under `rows_key`). The first
// failing page's text, unchanged.
net::awaitable<Result<Fills>> fetch_pages(SessionPtr session, Request request, const Paging& paging,
                                          Reader<Fills> reader, std::int64_t since, std::int64_t now);

// The row's course for the venue of the session.
template <class Out>
net::awaitable<Result<Out>> run_read(SessionPtr session, const Read<Out>& read, std::int64_t since, std::int64_t now);

// "fills: no session": a course given no session sends nothing.
Error no_session();

// ---- The venues' own steps -----------------------------------------------------------

net::awaitable<Result<Fills>> bitget_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> bitget_income(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<Fills>> htx_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> coinw_income(SessionPtr session, std::int64_t since, std::int64_t now);
// The info list asked for; the venue's refusal as a failure.
net::awaitable<Result<json::value>> hyperliquid_fills_info(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> hyperliquid_income(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<Fills>> lighter_fills(SessionPtr session, std::int64_t since, std::int64_t now);
// The account id first: nothing is sent without it.
net::awaitable<Result<json::value>> grvt_fill_history(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<Fills>> edgex_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> edgex_income(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<Fills>> apex_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> apex_income(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<Fills>> coinm_fills(SessionPtr session, std::int64_t since, std::int64_t now);
net::awaitable<Result<IncomeSummary>> coinm_income(SessionPtr session, std::int64_t since, std::int64_t now);

}  // namespace venue_reads
