// The results query of OKX, Bitget, Gate, BloFin, BingX, MEXC, WEEX, HTX,
// XT, CoinW, Phemex, Kraken, Bitfinex and KuCoin against the loopback venue:
// each venue's request and the sums of rows shaped as the venue sends them,
// and for the venues without results of their own the fills read, the
// positions read and the closed cycles counted from the start.
#include "results/fill_rows.h"
#include "results/income.h"
#include "results/results_support.h"
#include "trade/session/reply.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace results_test;

// Ten days back falls within the 14 days of fills read for XT, Phemex and Bitfinex below, so their
// requests start at kNow - 14 * kDayMs and not here. BloFin, BingX, WEEX and KuCoin get kSince
// itself, and Gate gets it in seconds.
constexpr std::int64_t kSince = kNow - 10 * kDayMs;

// Designated initialisers must follow declaration order in C++20, so a new member has to be placed
// where the cases still name theirs in sequence. Members a case leaves out keep the defaults given
// here.
struct Case {
  std::string name;
  const char* id;
  std::int64_t since = kSince;
  std::function<void(FuturesSession&)> seed{};
  std::vector<Script> scripts{};
  std::vector<Sent> sent{};
  // In order: realised profit before trading fees, the fees as a cost (positive when paid), and
  // the number of closings. {10, 1, 1} is one closing that left 9 net.
  IncomeSummary want{};
  std::string error{};  // when set: the read fails with exactly this text
};

// Both ends are part of the expected text, in this parameter order, whereas the classic account's
// request carries a start and no end.
std::string uta_query(std::int64_t start, std::int64_t end) {
  return fmt::format("category=USDT-FUTURES&limit=100&startTime={}&endTime={}", start, end);
}

// One MEXC deal: vol contracts at price, fee 0.5, at time t.
std::string mexc_deal(int side, double price, std::int64_t t) {
  // The time doubles as the id, so deals at different times stay distinct. The profit field is "0"
  // throughout, so a cycle's result can come only from the prices: side 1 at 100 and side 4 at 110
  // give 10 before two fees of 0.5.
  return fmt::format(R"({{"id":"{}","symbol":"BTC_USDT","side":{},"vol":"1","price":"{}","fee":"-0.5",)"
                     R"("feeCurrency":"USDT","profit":"0","timestamp":{}}})",
                     t, side, price, t);
}

constexpr const char* kMexcDeals = "/api/v1/private/order/list/order_deals";
constexpr const char* kMexcPositions = "/api/v1/private/position/open_positions";
constexpr const char* kNoMexcPositions = R"({"success":true,"code":0,"data":[]})";

// A function and not a static table, because some expected errors come from check_venue_reply
// while the list is built. The caller has to choose the language before calling it.
std::vector<Case> cases() {
  std::vector<Case> out;
  // The first row is exactly at the start and counts: 12.5 - 0.5 = 12. The second adds -2 + 0.1 =
  // -1.9, for 10.1 in total. Fees go in by size whatever their sign, 0.3 + 0.2 = 0.5. The time is
  // accepted as a string and as a bare number. The request carries no start, so the rows have to
  // be filtered after the reply: the one a millisecond early and the one without a time would each
  // add 100.
  out.push_back(Case{
      .name = "OKX: rows updated before the start, or never, are left out",
      .id = "okx_swap",
      .scripts = {{"GET", "/api/v5/account/positions-history",
                   {fmt::format(R"({{"code":"0","msg":"","data":[)"
                                R"({{"instId":"BTC-USDT-SWAP","pnl":"12.5","fundingFee":"-0.5","fee":"-0.3","uTime":"{}"}},)"
                                R"({{"instId":"ETH-USDT-SWAP","pnl":"-2","fundingFee":"0.1","fee":"0.2","uTime":{}}},)"
                                R"({{"instId":"BTC-USDT-SWAP","pnl":"100","fee":"-9","uTime":"{}"}},)"
                                R"({{"instId":"BTC-USDT-SWAP","pnl":"100","fee":"-9"}}]}})",
                                kSince, kSince + 5, kSince - 1)}}},
      .sent = {{"GET", "/api/v5/account/positions-history", "instType=SWAP&limit=100"}},
      .want = {10.1, 0.5, 2},
  });
  // -5 + 0.2 gives -4.8, and 0.4 + 0.6 gives fees of 1. The venue's own netProfit of -5.8 already
  // has the fees taken off; using it would count them twice.
  out.push_back(Case{
      .name = "Bitget classic: funding in the profit, both fees as costs",
      .id = "bitget_usdt",
      .scripts = {{"GET", "/api/v2/mix/position/history-position",
                   {R"({"code":"00000","msg":"success","data":{"list":[{"symbol":"BTCUSDT","pnl":"-5",)"
                    R"("totalFunding":"0.2","openFee":"-0.4","closeFee":"-0.6","netProfit":"-5.8"}],"endId":"1"}})"}}},
      .sent = {{"GET", "/api/v2/mix/position/history-position",
                fmt::format("productType=USDT-FUTURES&startTime={}&limit=100", kSince)}},
      .want = {-4.8, 1.0, 1},
  });
  // The seed switches the session to the unified account, which has its own path and field names.
  // 3 - 0.5 is the profit and 0.1 + 0.2 the fees; the empty cursor ends the paging after one
  // request.
  out.push_back(Case{
      .name = "Bitget unified: the pager's rows",
      .id = "bitget_usdt",
      .seed = [](FuturesSession& s) { set_bitget_mode(s, BitgetMode::Unified); },
      .scripts = {{"GET", "/api/v3/position/history-position",
                   {R"({"code":"00000","msg":"success","data":{"list":[{"symbol":"BTCUSDT","cumRealisedPnl":"3",)"
                    R"("totalFunding":"-0.5","openFeeTotal":"-0.1","closeFeeTotal":"-0.2"}],"cursor":""}})"}}},
      .sent = {{"GET", "/api/v3/position/history-position", uta_query(kSince, kNow)}},
      .want = {2.5, 0.3, 1},
  });
  // 4 - 0.1 - 1 = 2.9, with the absent pnl_fund of the second row counting as 0. Fees are added by
  // size, 0.2 + 0.05. The first row's time of 1 does not exclude it: here the start is applied
  // through the request.
  out.push_back(Case{
      .name = "Gate: the start in seconds, profit and funding, the fee as a cost",
      .id = "gate_usdt",
      .scripts = {{"GET", "/api/v4/futures/usdt/position_close",
                   {R"([{"contract":"BTC_USDT","pnl_pnl":"4","pnl_fund":"-0.1","pnl_fee":"-0.2","time":1},)"
                    R"({"contract":"ETH_USDT","pnl_pnl":"-1","pnl_fee":"0.05"}])"}}},
      .sent = {{"GET", "/api/v4/futures/usdt/position_close", fmt::format("from={}&limit=100", kSince / 1000)}},
      .want = {2.9, 0.25, 2},
  });
  // The three fees add up by size to 0.6 though just one row is a closing. A fillPnl that is not a
  // number behaves like 0: its fee counts, its profit and closing do not.
  out.push_back(Case{
      .name = "BloFin: only a fill that realised something counts as a closing",
      .id = "blofin_usdt",
      .scripts = {{"GET", "/api/v1/trade/fills-history",
                   {R"({"code":"0","msg":"success","data":[{"instId":"BTC-USDT","fillPnl":"0","fee":"-0.3"},)"
                    R"({"instId":"BTC-USDT","fillPnl":"2.5","fee":"-0.2"},{"instId":"BTC-USDT","fillPnl":"x","fee":"0.1"}]})"}}},
      .sent = {{"GET", "/api/v1/trade/fills-history", fmt::format("begin={}&limit=100", kSince)}},
      .want = {2.5, 0.6, 1},
  });
  // 12.5 - 0.4 = 12.1, and the single REALIZED_PNL row is the one closing; funding moves the
  // profit without adding to the count. The type is matched by exact case, so the lower-case row
  // of 9 is ignored, as is the row with no type.
  out.push_back(Case{
      .name = "BingX: profit and funding, trading fees negated, other types ignored",
      .id = "bingx_swap",
      .scripts = {{"GET", "/openApi/swap/v2/user/income",
                   {R"({"code":0,"msg":"","data":[{"symbol":"BTC-USDT","incomeType":"REALIZED_PNL","income":"12.5"},)"
                    R"({"incomeType":"FUNDING_FEE","income":"-0.4"},{"incomeType":"TRADING_FEE","income":"-0.6"},)"
                    R"({"incomeType":"INSURANCE_CLEAR","income":"5"},{"income":"7"},)"
                    R"({"incomeType":"realized_pnl","income":"9"}]})"}}},
      .sent = {{"GET", "/openApi/swap/v2/user/income", fmt::format("startTime={}&limit=1000", kSince), "",
                Check::prefix}},
      .want = {12.1, 0.6, 1},
  });
  // The fee of the opening fill is still a cost of the period, so the sum is 0.05 + 0.07 = 0.12
  // while the count stays at 1.
  out.push_back(Case{
      .name = "WEEX: a zero profit adds its fee and no closing",
      .id = "weex_usdt",
      .scripts = {{"GET", "/capi/v3/userTrades",
                   {R"([{"symbol":"cmt_btcusdt","realizedPnl":"0","commission":"-0.05"},)"
                    R"({"symbol":"cmt_btcusdt","realizedPnl":"3.2","commission":"-0.07"}])"}}},
      .sent = {{"GET", "/capi/v3/userTrades", fmt::format("startTime={}&limit=100", kSince)}},
      .want = {3.2, 0.12, 1},
  });
  {
    // "BTC" sorts before "a&b=c": the set's order is the request order.
    const std::string btc = fmt::format(
        R"({{"code":0,"msg":"ok","data":[{{"instrument":"BTC","netProfit":"100","fee":"1","updatedDate":{}}},)"
        R"({{"instrument":"BTC","netProfit":"5","fee":"-0.5","updatedDate":{}}},)"
        R"({{"instrument":"BTC","netProfit":0,"fee":"0.2","updatedDate":{}}},)"
        R"({{"instrument":"BTC","netProfit":"x","fee":0.1,"updatedDate":"{}"}},)"
        R"({{"instrument":"BTC","netProfit":"9","fee":"1"}}]}})",
        kSince - 1, kSince, kSince + 1, kSince + 2);
    // The second symbol's reply wraps its rows in an object, where the first has a plain array;
    // both shapes must be read.
    const std::string odd = fmt::format(
        R"({{"code":0,"data":{{"rows":[{{"netProfit":"-1","fee":"0.3","updatedDate":{}}}],"total":1}}}})", kSince + 3);
    // Shared by the next two cases: the failing one must still have asked for both symbols. The
    // encoding keeps the & and = of a symbol from splitting the query into extra parameters.
    const std::vector<Sent> sent = {{"GET", "/v1/perpum/orders/deals", "instrument=BTC&pageSize=100"},
                                    {"GET", "/v1/perpum/orders/deals", "instrument=a%26b%3Dc&pageSize=100"}};
    // netProfit is after the fee, so the fee's size is added back for each row in range: 5.5 + 0.2
    // + 0.1 - 0.7 = 5.1, with fees of 0.5 + 0.2 + 0.1 + 0.3 = 1.1. The rows with a profit of 0 and
    // of "x" add their fees and no closing. The row before the start and the one without a date
    // add nothing.
    out.push_back(Case{
        .name = "CoinW: per watched symbol, encoded; deals after the start; a zero profit is no closing",
        .id = "coinw_usdt",
        .seed = [](FuturesSession& s) { set_watched(s, {"BTC", "a&b=c"}); },
        .scripts = {{"GET", "/v1/perpum/orders/deals", {btc, odd}}},
        .sent = sent,
        .want = {5.1, 1.1, 2},
    });
    const std::string refusal = R"({"code":9004,"msg":"instrument not found"})";
    // The first symbol's reply is good, yet its sums must not be returned: a partial total would
    // look like a complete one. The expected text is built from the same refusal, so it follows
    // the wording of check_venue_reply.
    out.push_back(Case{
        .name = "CoinW: a failure on the second symbol fails the results",
        .id = "coinw_usdt",
        .seed = [](FuturesSession& s) { set_watched(s, {"BTC", "a&b=c"}); },
        .scripts = {{"GET", "/v1/perpum/orders/deals", {btc, refusal}}},
        .sent = sent,
        .error = check_venue_reply("coinw_usdt", Venue::coinw_usdt, 200, refusal).error(),
    });
  }
  // With no seed, scripts or sent entries, the case expects success with the default summary, not
  // an error.
  out.push_back(Case{
      .name = "CoinW: no watched symbol sends nothing",
      .id = "coinw_usdt",
  });
  // The first row takes 5 and ignores pnl 4. Profits are net, so fees go back in by size: (5 + 1)
  // + (-5 + 1) = 2, with fees of 1 + 1. The item that is no object adds nothing to either sum.
  out.push_back(Case{
      .name = "KuCoin: the first present of realisedPnl and pnl, a loss sent only as pnl kept",
      .id = "kucoin_usdt",
      .scripts = {{"GET", "/api/v1/history-positions",
                   {R"({"code":"200000","data":{"currentPage":1,"pageSize":200,"totalNum":3,"items":[)"
                    R"({"symbol":"XBTUSDTM","pnl":4,"realisedPnl":"5","tradeFee":"-1"},)"
                    R"({"symbol":"XBTUSDTM","pnl":"-5","tradeFee":"1"},"x"]}})"}}},
      .sent = {{"GET", "/api/v1/history-positions", fmt::format("from={}&limit=200", kSince)}},
      .want = {2, 2, 3},
  });

  {
    // Opened three days before the start, closed at it: net 9 after 1 of
    // fees. The cycle closed four days before the start counts nowhere.
    const std::int64_t since = kNow - kDayMs;
    // The later cycle is listed ahead of the earlier one, so pairing fills in reply order instead
    // of time order would be wrong. The earlier cycle would add 90 if it counted.
    const std::string deals = fmt::format(
        R"({{"success":true,"code":0,"data":[{},{},{},{}]}})", mexc_deal(1, 100, since - 3 * kDayMs),
        mexc_deal(4, 110, since), mexc_deal(1, 100, since - 5 * kDayMs), mexc_deal(4, 190, since - 4 * kDayMs));
    // The fills request reaches further back than the start because a position closed inside the
    // period may have been opened before it. The cycle counts whole by its closing time, including
    // the opening fee paid before the start: 9 net + 1 of fees = 10.
    out.push_back(Case{
        .name = "MEXC: fills from 14 days back, positions, the cycles closed from the start",
        .id = "mexc_usdt",
        .since = since,
        .scripts = {{"GET", kMexcDeals, {deals}}, {"GET", kMexcPositions, {kNoMexcPositions}}},
        .sent = {{"GET", kMexcDeals,
                  fmt::format("page_num=1&page_size=100&start_time={}&end_time={}", kNow - 14 * kDayMs, kNow), "",
                  Check::items},
                 {"GET", kMexcPositions, "", "", Check::path}},
        .want = {10, 1, 1},
    });
  }
  {
    // A reset point 30 days back reads from there: the cycle closed 20 days
    // ago counts.
    const std::int64_t since = kNow - 30 * kDayMs;
    const std::string deals =
        fmt::format(R"({{"success":true,"code":0,"data":[{},{}]}})", mexc_deal(1, 100, kNow - 21 * kDayMs),
                    mexc_deal(4, 110, kNow - 20 * kDayMs));
    // The look back is the longer of 14 days and the distance to the start. With a fixed 14 days
    // both fills of this cycle would be missed and the sums would be 0.
    out.push_back(Case{
        .name = "MEXC: a start 30 days back reads 30 days of fills",
        .id = "mexc_usdt",
        .since = since,
        .scripts = {{"GET", kMexcDeals, {deals}}, {"GET", kMexcPositions, {kNoMexcPositions}}},
        .sent = {{"GET", kMexcDeals,
                  fmt::format("page_num=1&page_size=100&start_time={}&end_time={}", since, kNow), "", Check::items},
                 {"GET", kMexcPositions, "", "", Check::path}},
        .want = {10, 1, 1},
    });
    const std::string refusal = R"({"success":false,"code":1002,"message":"Contract not allow"})";
    // Without the positions the cycles cannot be vouched for, so the refusal is returned in place
    // of the 10 that the fills alone would give.
    out.push_back(Case{
        .name = "MEXC: a failed positions read fails the results though the fills were read",
        .id = "mexc_usdt",
        .since = since,
        .scripts = {{"GET", kMexcDeals, {deals}}, {"GET", kMexcPositions, {refusal}}},
        .sent = {{"GET", kMexcDeals,
                  fmt::format("page_num=1&page_size=100&start_time={}&end_time={}", since, kNow), "", Check::items},
                 {"GET", kMexcPositions, "", "", Check::path}},
        .error = check_venue_reply("mexc_usdt", Venue::mexc_usdt, 200, refusal).error(),
    });
  }
  {
    const std::string refusal = R"({"returnCode":1,"msgInfo":"failure","error":{"code":"invalid_signature","msg":"bad"}})";
    // The sent list ends at the fills request: the first failure stops the read before positions
    // are asked for.
    out.push_back(Case{
        .name = "XT: a failed fills read fails the results and reads no positions",
        .id = "xt_usdt",
        .scripts = {{"GET", "/future/trade/v1/order/trade-list", {refusal}}},
        .sent = {{"GET", "/future/trade/v1/order/trade-list",
                  fmt::format("size=100&startTime={}", kNow - 14 * kDayMs), "", Check::items}},
        .error = check_venue_reply("xt_usdt", Venue::xt_usdt, 200, refusal).error(),
    });
  }
  // The rows carry no fee, which counts as 0. The profit is 2 * (105 - 100) = 10. The fills
  // request has no query, so the start is applied to the closed cycles afterwards.
  out.push_back(Case{
      .name = "Kraken: fee 0, flat positions, one cycle",
      .id = "kraken_perp",
      .scripts = {{"GET", "/derivatives/api/v3/fills",
                   {R"({"result":"success","fills":[{"symbol":"pf_xbtusd","side":"buy","size":2,"price":100,)"
                    R"("fillTime":"2023-11-13T00:00:00Z"},{"symbol":"pf_xbtusd","side":"sell","size":2,"price":105,)"
                    R"("fillTime":"2023-11-14T00:00:00Z"}]})"}},
                  {"GET", "/derivatives/api/v3/openpositions",
                   {R"({"result":"success","openPositions":[],"serverTime":"2023-11-14T22:13:20.000Z"})"}}},
      .sent = {{"GET", "/derivatives/api/v3/fills", ""}, {"GET", "/derivatives/api/v3/openpositions", "", "", Check::path}},
      .want = {10, 0, 1},
  });
  // Fees are summed with their sign, 0.1 - 0.05 = 0.05, unlike the OKX and Gate rows, where the
  // size counts. Six zeros after the millisecond value make the nanoseconds this venue sends.
  out.push_back(Case{
      .name = "Phemex: a rebate keeps its sign and lowers the fees",
      .id = "phemex_usdt",
      .scripts = {{"GET", "/exchange/order/v2/tradingList",
                   {fmt::format(R"({{"code":0,"msg":"OK","data":{{"total":2,"rows":[)"
                                R"({{"symbol":"BTCUSDT","side":"Buy","execQtyRq":"1","execPriceRp":"100",)"
                                R"("execFeeRv":"0.1","transactTimeNs":{}000000}},)"
                                R"({{"symbol":"BTCUSDT","side":"Sell","execQtyRq":"1","execPriceRp":"110",)"
                                R"("execFeeRv":"-0.05","transactTimeNs":{}000000}}]}}}})",
                                kSince + 1, kSince + 2)}},
                  {"GET", "/g-accounts/accountPositions", {R"({"code":0,"msg":"","data":{"account":{},"positions":[]}})"}}},
      .sent = {{"GET", "/exchange/order/v2/tradingList",
                fmt::format("currency=USDT&start={}&offset=0&limit=200&withCount=true", kNow - 14 * kDayMs)},
               {"GET", "/g-accounts/accountPositions", "", "", Check::path}},
      .want = {10, 0.05, 1},
  });
  // Rows are positional arrays with the newest first, so the sell precedes the buy it closes and
  // the fills need putting in time order. Fees of -0.1 on each side become a cost of 0.2. The
  // start travels in the POST body, leaving the query empty.
  out.push_back(Case{
      .name = "Bitfinex: derivative fills, fees as costs",
      .id = "bitfinex_perp",
      .scripts = {{"POST", "/v2/auth/r/trades/hist",
                   {fmt::format(R"([[2,"tBTCF0:USTF0",{},8,-1,110,"LIMIT",110,-1,-0.1,"USTF0"],)"
                                R"([1,"tBTCF0:USTF0",{},7,1,100,"LIMIT",100,-1,-0.1,"USTF0"]])",
                                kSince + 2, kSince + 1)}},
                  {"POST", "/v2/auth/r/positions", {"[]"}}},
      .sent = {{"POST", "/v2/auth/r/trades/hist", "",
                fmt::format(R"({{"limit":1000,"start":{}}})", kNow - 14 * kDayMs)},
               {"POST", "/v2/auth/r/positions", "", "", Check::path}},
      .want = {10, 0.2, 1},
  });
  {
    // 30 days of 48-hour windows: the cost of the longer look back.
    Case c{.name = "HTX: 15 windows per watched symbol for a start 30 days back",
           .id = "htx_linear",
           .since = kNow - 30 * kDayMs,
           .seed = [](FuturesSession& s) { set_watched(s, {"BTC-USDT"}); },
           .scripts = {{"POST", "/linear-swap-api/v3/swap_cross_matchresults", {R"({"code":200,"data":[]})"}},
                       {"POST", "/linear-swap-api/v1/swap_cross_position_info", {R"({"status":"ok","data":[]})"}}}};
    // 30 days / 2 days = 15 requests for the one watched symbol, and a second symbol would double
    // that. The entries hold no window bounds; what they pin down is the number of requests and
    // that the positions read comes last.
    for (int i = 0; i < 15; ++i) {
      c.sent.push_back({"POST", "/linear-swap-api/v3/swap_cross_matchresults", "", "", Check::path});
    }
    c.sent.push_back({"POST", "/linear-swap-api/v1/swap_cross_position_info", "", "", Check::path});
    out.push_back(std::move(c));
  }
  // The refusal must come before any request, so sent stays empty. The text is the Russian one,
  // which ties this case to the language scope in the test below.
  out.push_back(Case{
      .name = "A venue without a results reader sends nothing",
      .id = "okx_spot",
      .error = "OKX Spot: финрез этой площадки не читается",
  });
  return out;
}

TEST(VenueIncome, EachVenueSumsItsFixtures) {
  ResultsHosts hosts;
  Runtime rt(2);
  // Must stand before cases() is called: the expected errors and those of read_income then form
  // their text in the same language.
  LanguageScope russian(false);
  std::set<std::string> ids;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ids.insert(c.id);
    SessionPtr session = fills_session(c.id);
    ASSERT_TRUE(session);
    if (c.seed) c.seed(*session);
    install(hosts.venue, c.scripts);
    // The venue host serves the whole loop and keeps its request log, so the mark taken here
    // separates this case's requests from those of earlier cases.
    const std::size_t before = hosts.venue.requests().size();
    Result<IncomeSummary> got = read_income(rt, session, c.since);
    // Compared ahead of the outcome, so the failing cases also have their requests checked.
    expect_sent(hosts.since(before), c.sent);
    if (!c.error.empty()) {
      // The message is evaluated only when the assertion fails, which is when a value exists, so
      // dereferencing got here is valid.
      ASSERT_FALSE(got.ok()) << describe(*got);
      EXPECT_EQ(got.error(), c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error();
    // Sums of decimals such as 12.5 - 0.4 are not exact in binary, hence the tolerance; the count
    // is compared exactly.
    EXPECT_NEAR(got->realized_pnl, c.want.realized_pnl, 1e-9);
    EXPECT_NEAR(got->fees, c.want.fees, 1e-9);
    EXPECT_EQ(got->closed_count, c.want.closed_count);
  }
  // Distinct ids, not cases: several venues appear more than once. A venue added to or dropped
  // from cases() must change this number.
  EXPECT_EQ(ids.size(), 15u) << "the venues with rows here, KuCoin's id and one without a reader";
}

TEST(VenueIncome, ClosedTradesCountFromTheStartWithFiniteFigures) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto trade = [](std::int64_t close_ms, double net, double fee) {
    ClosedTrade t;
    t.close_ms = close_ms;
    t.net_pnl = net;
    t.fee = fee;
    return t;
  };
  struct Row {
    const char* name;
    std::vector<ClosedTrade> trades;
    IncomeSummary want;
  };
  // The net profit gets the fee added back, so -2 with a fee of 0.5 becomes -1.5. A figure that is
  // not finite is replaced by 0 on its own: the trade is still counted and its other figure kept,
  // as with the infinite profit that leaves 0 + 1 = 1. One such value would otherwise spoil the
  // whole sum.
  const Row rows[] = {
      {"net 9 and fee 1 after the start", {trade(1000, 9, 1)}, {10, 1, 1}},
      {"closed at the start counts, a millisecond before does not",
       {trade(999, 50, 5), trade(1000, -2, 0.5)},
       {-1.5, 0.5, 1}},
      {"a NaN fee counts 0", {trade(1000, 9, nan)}, {9, 0, 1}},
      {"an infinite profit counts 0", {trade(1000, inf, 1)}, {1, 1, 1}},
      {"no trades", {}, {0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const IncomeSummary got = sum_closed_trades(r.trades, 1000);
    // The values chosen, such as 10 and -1.5, are exact in binary, so no wider tolerance is needed
    // here.
    EXPECT_DOUBLE_EQ(got.realized_pnl, r.want.realized_pnl);
    EXPECT_DOUBLE_EQ(got.fees, r.want.fees);
    EXPECT_EQ(got.closed_count, r.want.closed_count);
  }
}

}  // namespace
