// Which requests each venue id sends for its fills and its results, how it
// pages and which reader reads the replies: one row per venue. The ids
// without a row are refused by the dispatch.
#include "results/venue_reads.h"

#include "results/fill_rows.h"
#include "results/venue_readers.h"
#include "shell/text.h"
#include "trade/session/request.h"
#include "trade/sign/venue_cases.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <string>
#include <type_traits>
#include <utility>

namespace venue_reads {

namespace {

using enum Course;
using I = std::int64_t;

// clang-format off
// method, path, query, body (or the venue's own send).
constexpr Request kOkxFills{"GET", "/api/v5/trade/fills-history",
    [](I since, I) { return fmt::format("instType=SWAP&begin={}&limit=100", since); }};
// The query carries no start, so this one request asks for up to 100 rows whatever the period; the
// start still reaches the reader wrapper through fetch_rows.
constexpr Request kOkxIncome{"GET", "/api/v5/account/positions-history",
    [](I, I) { return std::string("instType=SWAP&limit=100"); }};
// Gate's fills are asked in seconds.
constexpr Request kGateFills{"GET", "/futures/usdt/my_trades_timerange",
    [](I since, I now) { return fmt::format("from={}&to={}&limit=1000&offset=", since / 1000, now / 1000); }};
// Seconds again, cut by integer division: a start of 1700000000999 ms is sent as 1700000000, so
// the list begins up to 999 ms early and not late.
constexpr Request kGateIncome{"GET", "/futures/usdt/position_close",
    [](I since, I) { return fmt::format("from={}&limit=100", since / 1000); }};
// BloFin's fills carry their profit: the results read the same list.
constexpr Request kBlofinFills{"GET", "/api/v1/trade/fills-history",
    [](I since, I) { return fmt::format("begin={}&limit=100", since); }};
// Both ends of the period are sent, in the milliseconds the dispatch gives them.
constexpr Request kBingxFills{"GET", "/openApi/swap/v2/trade/allFillOrders",
    [](I since, I now) { return fmt::format("startTs={}&endTs={}&tradingUnit=COIN", since, now); }};
constexpr Request kBingxIncome{"GET", "/openApi/swap/v2/user/income",
    [](I since, I) { return fmt::format("startTime={}&limit=1000", since); }};
constexpr Request kMexcFills{"GET", "/api/v1/private/order/list/order_deals",
    [](I since, I now) { return fmt::format("page_num=1&page_size=100&start_time={}&end_time={}", since, now); }};
// WEEX's trades carry their profit: the results read the same list.
constexpr Request kWeexFills{"GET", "/capi/v3/userTrades",
    [](I since, I) { return fmt::format("startTime={}&limit=100", since); }};
constexpr Request kXtFills{"GET", "/future/trade/v1/order/trade-list",
    [](I since, I) { return fmt::format("startTime={}&size=100", since); }};
constexpr Request kPhemexFills{"GET", "/exchange/order/v2/tradingList",
    [](I since, I) { return fmt::format("currency=USDT&start={}&offset=0&limit=200&withCount=true", since); }};
// Kraken takes no start: the older fills are left to the time filter.
constexpr Request kKrakenFills{"GET", "/api/v3/fills"};
// The null query leaves the address bare; the start travels in the JSON body, which send() makes
// through this function.
constexpr Request kBitfinexFills{"POST", "/v2/auth/r/trades/hist", nullptr,
    [](I since, I) {
      json::object body;
      body["limit"] = 1000;
      body["start"] = since;
      return body_text(std::move(body));
    }};
// The text ends in "currentPage=" on purpose: fetch_pages appends the page number to it. A
// parameter added after it would swallow that number.
constexpr Request kKucoinFills{"GET", "/api/v1/fills",
    [](I since, I) { return fmt::format("startAt={}&pageSize=100&currentPage=", since); }};
constexpr Request kKucoinIncome{"GET", "/api/v1/history-positions",
    [](I since, I) { return fmt::format("from={}&limit=200", since); }};
// WhiteBIT sends no start: the signer adds the path and its nonce to the
// body, and older executions leave through the time filter.
constexpr Request kWhitebitFills{"POST", "/api/v4/trade-account/executed-history", nullptr,
    [](I, I) { return venue_rows::whitebit_fills_body(); }};
// Crypto.com's path is its method name; the body travels as its "params".
constexpr Request kCdcFills{"POST", "private/get-trades", nullptr, &venue_rows::cdc_fills_body};
// The lambda fits a builder that takes the start alone to the two-argument form of Text.
constexpr Request kBitunixFills{"GET", "/api/v1/futures/trade/get_history_trades",
    [](I since, I) { return venue_rows::bitunix_fills_query(since); }};
constexpr Request kBitunixIncome{"GET", "/api/v1/futures/position/get_history_positions",
    [](I since, I) { return venue_rows::bitunix_positions_query(since); }};
// OrangeX is a JSON-RPC call: the signer fetches the access token first.
constexpr Request kOrangexFills{"POST", "/private/get_user_trades_by_currency", nullptr,
    [](I since, I) { return venue_rows::orangex_fills_body(since); }};
// With `send` set, the method and path stay empty: send() hands over before it looks at them.
constexpr Request kHyperliquidFills{.send = &hyperliquid_fills_info};
// GRVT's fills carry their profit: the results read the same list.
constexpr Request kGrvtFills{.send = &grvt_fill_history};
// clang-format on

// pages, page rows, rows member, id, id scope; cursor parameter and member,
// or the first page number and its step.
// The cursor pager of OKX stops at 20 requests, full pages or not.
constexpr Paging kOkxPaging{20, 100, "", "tradeId", "instId", "&after=", "billId"};
// The two empty cursor texts make the pages numbered. The number is an offset here: first 0, then
// 1000, up to 9000 on the tenth page. The step must stay equal to the limit in the query and to
// the page size, or rows would be skipped or asked twice.
constexpr Paging kGatePaging{10, 1000, "", "trade_id", "", "", "", 0, 1000};
// Numbered from 1 in steps of 1, so ten pages take the numbers 1 to 10. The page size must match
// pageSize in the query: a smaller limit there would make the first page look like the last one.
constexpr Paging kKucoinPaging{10, 100, "items", "tradeId", "symbol", "", "", 1, 1};

template <class Out>
constexpr Read<Out> one(Request request, Reader<Out> reader) {
  return Read<Out>{.course = one_request, .request = request, .reader = reader};
}
// The row keeps the address of `paging`, not a copy, so it must be given a constant that lives as
// long as the table, as the ones above do.
constexpr Read<Fills> paged(Request request, const Paging& paging, Reader<Fills> reader) {
  return Read<Fills>{.course = pages, .request = request, .reader = reader, .paging = &paging};
}
// Request and reader stay empty: the venue's function does its own sending and reading and returns
// the finished output.
template <class Out>
constexpr Read<Out> own_steps(Own<Out> steps) {
  return Read<Out>{.course = own, .own = steps};
}
// Shared by the rows without a results list of their own here: run_read sends them to
// income_from_fills, so there is no request to name.
constexpr Read<IncomeSummary> kFromFills{.course = from_fills};

// clang-format off
// The fills, then the results.
constexpr VenueReads kOkx{paged(kOkxFills, kOkxPaging, fills_by<read_okx_fills>),
    one(kOkxIncome, income_by<add_okx_income>)};
constexpr VenueReads kBitget{own_steps<Fills>(&bitget_fills), own_steps<IncomeSummary>(&bitget_income)};
constexpr VenueReads kGate{paged(kGateFills, kGatePaging, fills_by<read_gate_fills>),
    one(kGateIncome, income_by<add_gate_income>)};
// Both reads name the same request but run apart, so asking for fills and for results sends it
// twice, with a different reader each time.
constexpr VenueReads kBlofin{one(kBlofinFills, fills_by<read_blofin_fills>),
    one(kBlofinFills, income_by<add_blofin_income>)};
constexpr VenueReads kBingx{one(kBingxFills, fills_by<read_bingx_fills>),
    one(kBingxIncome, income_by<add_bingx_income>)};
constexpr VenueReads kMexc{one(kMexcFills, fills_by<read_mexc_fills>), kFromFills};
constexpr VenueReads kWeex{one(kWeexFills, fills_by<read_weex_fills>),
    one(kWeexFills, income_by<add_weex_income>)};
constexpr VenueReads kHtx{own_steps<Fills>(&htx_fills), kFromFills};
constexpr VenueReads kXt{one(kXtFills, fills_by<read_xt_fills>), kFromFills};
// CoinW's fills are not read: its results come from its deals.
constexpr VenueReads kCoinw{Read<Fills>{}, own_steps<IncomeSummary>(&coinw_income)};
constexpr VenueReads kPhemex{one(kPhemexFills, fills_by<read_phemex_fills>), kFromFills};
constexpr VenueReads kKraken{one(kKrakenFills, fills_by<read_kraken_fills>), kFromFills};
constexpr VenueReads kBitfinex{one(kBitfinexFills, fills_by<read_bitfinex_fills>), kFromFills};
constexpr VenueReads kKucoin{paged(kKucoinFills, kKucoinPaging, fills_by<read_kucoin_fills>),
    one(kKucoinIncome, income_by<add_kucoin_income>)};
constexpr VenueReads kWhitebit{one(kWhitebitFills, fills_by<venue_rows::read_whitebit_fills>), kFromFills};
constexpr VenueReads kCdc{one(kCdcFills, fills_by<venue_rows::read_cdc_fills>), kFromFills};
constexpr VenueReads kBitunix{one(kBitunixFills, fills_by<venue_rows::read_bitunix_fills>),
    one(kBitunixIncome, income_by<venue_rows::add_bitunix_positions>)};
constexpr VenueReads kOrangex{one(kOrangexFills, fills_by<venue_rows::read_orangex_fills>), kFromFills};
// The fills use the common one-request course although their request has its own send; the results
// go by their own steps.
constexpr VenueReads kHyperliquid{one(kHyperliquidFills, fills_by<venue_rows::read_hyperliquid_fills>),
    own_steps<IncomeSummary>(&hyperliquid_income)};
constexpr VenueReads kLighter{own_steps<Fills>(&lighter_fills), kFromFills};
constexpr VenueReads kGrvt{one(kGrvtFills, fills_by<venue_rows::read_grvt_fills>),
    one(kGrvtFills, income_by<venue_rows::add_grvt_fills>)};
constexpr VenueReads kEdgex{own_steps<Fills>(&edgex_fills), own_steps<IncomeSummary>(&edgex_income)};
constexpr VenueReads kApex{own_steps<Fills>(&apex_fills), own_steps<IncomeSummary>(&apex_income)};
constexpr VenueReads kCoinm{own_steps<Fills>(&coinm_fills), own_steps<IncomeSummary>(&coinm_income)};
// clang-format on

// The request of a row as it goes out.
net::awaitable<Result<json::value>> send(SessionPtr session, const Request& request, std::string query,
                                         std::int64_t since, std::int64_t now) {
  // The request's own send gets the session and the two times; the query made by the caller is
  // dropped on this road.
  if (request.send) {
    net::awaitable<Result<json::value>> sending = request.send(std::move(session), since, now);
    co_return co_await std::move(sending);
  }
  // The body is made anew for each call from the same two times, so the pages of one read carry
  // the same body and differ in the query alone.
  std::string body = request.body ? request.body(since, now) : std::string();
  net::awaitable<Result<json::value>> sending = send_venue_request(
      std::move(session), std::string(request.method), std::string(request.path), std::move(query), std::move(body));
  co_return co_await std::move(sending);
}

// A null query gives an empty text, so Kraken's fills go out with no parameters at all.
std::string query_of(const Request& request, std::int64_t since, std::int64_t now) {
  return request.query ? request.query(since, now) : std::string();
}

}  // namespace

const VenueReads* venue_reads(Venue venue) {
  // There is no default label, so a compiler that checks enum switches can point at a venue id
  // added without a row here. The pointers lead to constants of static storage, so callers may
  // keep them across a suspended read.
  switch (venue) {
    case Venue::okx_swap: return &kOkx;
    case Venue::bitget_usdt: return &kBitget;
    case Venue::gate_usdt: return &kGate;
    case Venue::blofin_usdt: return &kBlofin;
    case Venue::bingx_swap: return &kBingx;
    case Venue::mexc_usdt: return &kMexc;
    case Venue::weex_usdt: return &kWeex;
    case Venue::htx_linear: return &kHtx;
    case Venue::xt_usdt: return &kXt;
    case Venue::coinw_usdt: return &kCoinw;
    case Venue::phemex_usdt: return &kPhemex;
    case Venue::kraken_perp: return &kKraken;
    case Venue::bitfinex_perp: return &kBitfinex;
    case Venue::kucoin_usdt: return &kKucoin;
    case Venue::whitebit_usdt: return &kWhitebit;
    case Venue::cdc_perp: return &kCdc;
    case Venue::bitunix_usdt: return &kBitunix;
    case Venue::orangex_usdt: return &kOrangex;
    case Venue::hyperliquid: return &kHyperliquid;
    case Venue::lighter_perp: return &kLighter;
    case Venue::grvt_perp: return &kGrvt;
    case Venue::edgex_perp: return &kEdgex;
    case Venue::apex_usdt: return &kApex;
    case Venue::binance_coinm: return &kCoinm;
    VT_CASE_VENUES_WITHOUT_FUTURES_FAMILY: return nullptr;
  }
  // Reached for a value that matches no label, such as a number cast to Venue; it is refused like
  // an id without a row.
  return nullptr;
}

Error no_session() { return Error{"fills: no session"}; }

template <class Out>
net::awaitable<Result<Out>> fetch_rows(SessionPtr session, Request request, Reader<Out> reader, std::int64_t since,
                                       std::int64_t now) {
  // The session is passed as a copy because the reader needs it again after the reply. It must not
  // be null: it is dereferenced below without a check.
  net::awaitable<Result<json::value>> sending = send(session, request, query_of(request, since, now), since, now);
  Result<json::value> payload = co_await std::move(sending);
  // A failed request ends the read with its own error text, before the reader sees anything.
  if (!payload) co_return Error{payload.error()};
  Out out{};
  reader(*session, *payload, since, out);
  co_return out;
}

// The template's body stands in this file, so the two output kinds are instantiated here for other
// files to link against. A third kind would need its own line.
template net::awaitable<Result<Fills>> fetch_rows(SessionPtr, Request, Reader<Fills>, std::int64_t, std::int64_t);
template net::awaitable<Result<IncomeSummary>> fetch_rows(SessionPtr, Request, Reader<IncomeSummary>, std::int64_t,
                                                          std::int64_t);

// `paging` is a reference held across every suspended request, so it must outlive the whole read.
net::awaitable<Result<Fills>> fetch_pages(SessionPtr session, Request request, const Paging& paging,
                                          Reader<Fills> reader, std::int64_t since, std::int64_t now) {
  Fills out;
  const std::string base = query_of(request, since, now);
  const bool by_cursor = !paging.cursor_param.empty();
  std::string cursor;
  // The memory lives for one call: a row met on an earlier page of this read is not counted again,
  // while the next read starts afresh.
  PagerMemory memory;
  // A numbered query is the base plus the number: for Gate's third page (page = 2) it ends in
  // "offset=2000". A cursor query is the bare base on the first page, as no cursor is known yet.
  for (int page = 0; page < paging.pages; ++page) {
    // The cursor goes encoded: it cannot add a signed parameter.
    std::string query = !by_cursor       ? base + std::to_string(paging.first_page + paging.page_step * page)
                        : cursor.empty() ? base
                                         : base + std::string(paging.cursor_param) + percent_encode(cursor);
    net::awaitable<Result<json::value>> sending = send(session, request, std::move(query), since, now);
    Result<json::value> payload = co_await std::move(sending);
    // A failure on a later page drops the fills of the earlier ones: a partial list is not handed
    // back as if it were whole.
    if (!payload) co_return Error{payload.error()};
    // A view into `payload`, which must stay alive and unchanged until the last row's cursor has
    // been taken below.
    const std::span<const json::value> rows =
        paging.rows_key.empty() ? array_rows(&*payload) : array_rows(*payload, paging.rows_key);
    json::value fresh = memory.fresh_rows(rows, paging.id_key, paging.scope_key);
    if (paging.rows_key.empty()) {
      reader(*session, fresh, since, out);
    } else {
      // The reader looks for its rows where the venue puts them, so the fresh rows are put back
      // under the same member. The payload's other members do not reach it.
      json::object wrapped;
      wrapped[paging.rows_key] = std::move(fresh);
      reader(*session, json::value(std::move(wrapped)), since, out);
    }
    // The received rows are counted, not the fresh ones: a full page of 100 with 5 repeats is
    // still full and another may follow. An empty page stops here too, so the last row below
    // exists.
    if (rows.size() < paging.page_rows) break;
    if (!by_cursor) continue;
    cursor = row_text(rows.back(), paging.cursor_key);
    // A cursor that was met before would ask for the same page again and use up the remaining
    // requests for nothing.
    if (!memory.moves_on(cursor)) break;
  }
  co_return out;
}

// `read` is a reference used by a suspended course; the table's rows are static and so outlive it.
template <class Out>
net::awaitable<Result<Out>> run_read(SessionPtr session, const Read<Out>& read, std::int64_t since, std::int64_t now) {
  switch (read.course) {
    case nothing: co_return Out{};
    case one_request: {
      net::awaitable<Result<Out>> reading = fetch_rows(session, read.request, read.reader, since, now);
      co_return co_await std::move(reading);
    }
    case pages:
      // The pager yields fills alone, so this branch is compiled out for results; there the case
      // breaks to the error at the end.
      if constexpr (std::is_same_v<Out, Fills>) {
        net::awaitable<Result<Fills>> paging =
            fetch_pages(session, read.request, *read.paging, read.reader, since, now);
        co_return co_await std::move(paging);
      }
      break;
    case from_fills:
      // The opposite case: rebuilding from fills yields sums, so a fills row with this course ends
      // in the error below. The time is not passed on.
      if constexpr (std::is_same_v<Out, IncomeSummary>) {
        net::awaitable<Result<IncomeSummary>> counting = income_from_fills(session, since);
        co_return co_await std::move(counting);
      }
      break;
    case own: {
      net::awaitable<Result<Out>> reading = read.own(session, since, now);
      co_return co_await std::move(reading);
    }
  }
  // A course this kind of read has no road for (pages of results, fills
  // from fills): a mistake in the table, never an empty list.
  co_return Error{"results: the venue's read has no road of this kind"};
}

template net::awaitable<Result<Fills>> run_read(SessionPtr, const Read<Fills>&, std::int64_t, std::int64_t);
template net::awaitable<Result<IncomeSummary>> run_read(SessionPtr, const Read<IncomeSummary>&, std::int64_t,
                                                        std::int64_t);

}  // namespace venue_reads
