// Every one-node damage of every reply fixture of the OKX to KuCoin fills
// and results readers, read twice: no crash, the same records both times,
// every record and sum finite, no negative quantity.
#include "results/fill_rows.h"
#include "results/results_support.h"
#include "results/venue_readers.h"
#include "venues/instrument_cases.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace results_test;
using instrument_cases::for_each_mutation;

// Epoch milliseconds, equal to 2023-11-03 08:26:40 UTC. The okx income fixture has one row stamped
// exactly at this bound and one 5 ms past it, and the coinw rows lie 1 and 2 ms past it, so moving
// this value also moves which side of the bound those rows fall on.
constexpr std::int64_t kSince = 1699000000000;

// Ties one reply to the reader it belongs to. The readers differ in signature, so each is wrapped
// in a lambda of one common shape; those that need no session leave that parameter unnamed. The
// name is used only to label failures.
struct FillFixture {
  const char* name;
  const char* payload;
  std::function<void(const FuturesSession&, const json::value&, Fills&)> read;
};

// Same idea for the readers that add up results. None of them takes a session, and the two that
// need a start time get kSince inside their lambda.
struct IncomeFixture {
  const char* name;
  const char* payload;
  std::function<void(const json::value&, IncomeSummary&)> read;
};

// Gives a view into v without copying, so v must outlive the span. When damage has turned the root
// into something other than an array, the result is an empty span, and callers then see no rows
// instead of having to check the type themselves.
std::span<const json::value> as_rows(const json::value& v) {
  const json::array* a = v.if_array();
  return a ? std::span<const json::value>(a->data(), a->size()) : std::span<const json::value>();
}

// Each payload must parse and must yield at least one record undamaged, or the test stops at that
// entry. Many mix quoted and bare numbers so that both forms get damaged. Time units differ as
// well: bingx gives the same instant as ISO text and as 1699000000 seconds, gate uses fractional
// seconds, and the phemex value in nanoseconds equals 1699000000004.5 ms. The gate and bitfinex
// rows carry negative sizes, which must still come out as non-negative quantities. The htx row has
// no symbol, so its lambda passes one in.
const FillFixture kFills[] = {
    {"okx",
     R"([{"instId":"BTC-USDT-SWAP","billId":"1","fillPx":"60000.5","fillSz":"3","side":"buy","fee":"-0.12",)"
     R"("ts":"1699000000001"},{"instId":"ETH-USDT-SWAP","fillPx":3000,"fillSz":2,"side":"sell","fee":0.05,"ts":1699000000002}])",
     [](const FuturesSession& s, const json::value& p, Fills& out) { read_okx_fills(s, p, out); }},
    {"bitget classic",
     R"({"fillList":[{"tradeId":"7","symbol":"ETHUSDT","price":"3000","baseVolume":"0.2","side":"sell",)"
     R"("feeDetail":[{"totalFee":"-0.02"},{"totalFee":-0.01}],"cTime":"1699000000001"}],"endId":"7"})",
     [](const FuturesSession&, const json::value& p, Fills& out) { read_bitget_fills(p, out); }},
    {"bitget unified",
     R"([{"symbol":"BTCUSDT","side":"buy","execPrice":"61000","execQty":"0.01","feeDetail":[{"fee":"0.02"}],)"
     R"("createdTime":"1699000000001"}])",
     [](const FuturesSession&, const json::value& p, Fills& out) { read_bitget_uta_fills(as_rows(p), out); }},
    {"gate",
     R"([{"contract":"BTC_USDT","size":-3,"price":"50000","fee":"0.75","create_time":1699000001.5},)"
     R"({"contract":"ETH_USDT","size":"2","price":3000,"fee":-0.1,"create_time":"1699000002"}])",
     [](const FuturesSession& s, const json::value& p, Fills& out) { read_gate_fills(s, p, out); }},
    {"blofin",
     R"([{"instId":"BTC-USDT","fillPrice":"60000","fillSize":"5","side":"sell","fee":"-0.3","fillPnl":"1",)"
     R"("ts":"1699000000007"}])",
     [](const FuturesSession& s, const json::value& p, Fills& out) { read_blofin_fills(s, p, out); }},
    {"bingx",
     R"({"fill_orders":[{"symbol":"BTC-USDT","side":"BUY","volume":"0.5","price":"60000","commission":"-0.02",)"
     R"("filledTm":"2023-11-03T08:26:40Z"},{"symbol":"BTC-USDT","side":"sell","volume":1,"price":1,"filledTm":1699000000}]})",
     [](const FuturesSession&, const json::value& p, Fills& out) { read_bingx_fills(p, out); }},
    {"mexc",
     R"([{"symbol":"BTC_USDT","side":2.5,"vol":3,"price":60000,"fee":-0.1,"timestamp":1699000000001},)"
     R"({"symbol":"BTC_USDT","side":"4","vol":"1","price":"60000","fee":"0.1","timestamp":"1699000000002"}])",
     [](const FuturesSession& s, const json::value& p, Fills& out) { read_mexc_fills(s, p, out); }},
    {"weex",
     R"([{"symbol":"cmt_btcusdt","side":"BUY","qty":"0.5","price":"60000","commission":"-0.05","time":1699000000002}])",
     [](const FuturesSession&, const json::value& p, Fills& out) { read_weex_fills(p, out); }},
    {"htx",
     R"([{"direction":"buy","trade_volume":2,"trade_price":"35000","trade_fee":"-0.004","create_date":1699000000003}])",
     [](const FuturesSession& s, const json::value& p, Fills& out) { read_htx_fills(s, p, "BTC-USDT", out); }},
    {"xt",
     R"({"page":1,"items":[{"symbol":"btc_usdt","orderSide":"BUY","quantity":"12","price":"60000","fee":"-0.2",)"
     R"("timestamp":1699000000003}]})",
     [](const FuturesSession& s, const json::value& p, Fills& out) { read_xt_fills(s, p, out); }},
    {"phemex",
     R"({"total":1,"rows":[{"symbol":"BTCUSDT","side":"Buy","execQtyRq":"0.01","execPriceRp":"60000",)"
     R"("execFeeRv":"-0.01","transactTimeNs":1699000000004500000}]})",
     [](const FuturesSession&, const json::value& p, Fills& out) { read_phemex_fills(p, out); }},
    {"kraken",
     R"({"result":"success","fills":[{"symbol":"pf_xbtusd","side":"buy","size":2,"price":42000,)"
     R"("fillTime":"2023-11-14T12:00:00.000Z"}]})",
     [](const FuturesSession&, const json::value& p, Fills& out) { read_kraken_fills(p, out); }},
    {"bitfinex",
     R"([[1,"tBTCF0:USTF0",1699000000006,7,-0.5,35000,"LIMIT",35000,-1,-0.7,"USTF0"],[2,"tBTCUSD",1,8,1,2]])",
     [](const FuturesSession&, const json::value& p, Fills& out) { read_bitfinex_fills(p, out); }},
    {"kucoin",
     R"({"currentPage":1,"items":[{"symbol":"XBTUSDTM","side":"buy","price":"42000","size":3,"fee":"-0.5",)"
     R"("createdAt":1699000000000}]})",
     [](const FuturesSession& s, const json::value& p, Fills& out) { read_kucoin_fills(s, p, out); }},
};

// Rows that leave out some of the fields their neighbours have, such as the second okx and gate
// rows, exercise the absent-field path even before any damage is done.
const IncomeFixture kIncome[] = {
    {"okx", R"([{"pnl":"12.5","fundingFee":"-0.5","fee":"-0.3","uTime":"1699000000000"},{"pnl":-2,"uTime":1699000000005}])",
     [](const json::value& p, IncomeSummary& s) { add_okx_income(p, kSince, s); }},
    {"bitget classic", R"({"list":[{"pnl":"-5","totalFunding":"0.2","openFee":"-0.4","closeFee":"-0.6"}]})",
     [](const json::value& p, IncomeSummary& s) { add_bitget_income(p, s); }},
    {"bitget unified", R"([{"cumRealisedPnl":"3","totalFunding":"-0.5","openFeeTotal":"-0.1","closeFeeTotal":"-0.2"}])",
     [](const json::value& p, IncomeSummary& s) { add_bitget_uta_income(as_rows(p), s); }},
    {"gate", R"([{"pnl_pnl":"4","pnl_fund":"-0.1","pnl_fee":"-0.2"},{"pnl_pnl":-1,"pnl_fee":0.05}])",
     [](const json::value& p, IncomeSummary& s) { add_gate_income(p, s); }},
    {"blofin", R"([{"fillPnl":"0","fee":"-0.3"},{"fillPnl":"2.5","fee":"-0.2"}])",
     [](const json::value& p, IncomeSummary& s) { add_blofin_income(p, s); }},
    {"bingx",
     R"([{"incomeType":"REALIZED_PNL","income":"12.5"},{"incomeType":"FUNDING_FEE","income":"-0.4"},)"
     R"({"incomeType":"TRADING_FEE","income":"-0.6"}])",
     [](const json::value& p, IncomeSummary& s) { add_bingx_income(p, s); }},
    {"weex", R"([{"realizedPnl":"3.2","commission":"-0.07"},{"realizedPnl":0,"commission":-0.05}])",
     [](const json::value& p, IncomeSummary& s) { add_weex_income(p, s); }},
    {"coinw", R"({"rows":[{"netProfit":"5","fee":"-0.5","updatedDate":1699000000001},{"netProfit":0,"fee":0.2,"updatedDate":"1699000000002"}]})",
     [](const json::value& p, IncomeSummary& s) { add_coinw_income(p, kSince, s); }},
    {"kucoin", R"({"items":[{"pnl":4,"realisedPnl":"5","tradeFee":"-1"},{"pnl":"-5","tradeFee":"1"}]})",
     [](const json::value& p, IncomeSummary& s) { add_kucoin_income(p, s); }},
};

// An empty list passes, so a reader may drop a damaged row but may not emit a broken one. Price
// and fee need only be finite, and a fee may have either sign.
void expect_sound(const Fills& fills) {
  for (const Fill& f : fills) {
    // The isfinite test is needed beside the sign test because positive infinity is also >= 0.
    EXPECT_TRUE(std::isfinite(f.qty) && f.qty >= 0) << describe(f);
    EXPECT_TRUE(std::isfinite(f.price)) << describe(f);
    EXPECT_TRUE(std::isfinite(f.fee)) << describe(f);
  }
}

// One session serves all fill fixtures and both reads of each damaged reply, so anything a read
// left behind in it that altered the next read would show up as a difference.
TEST(VenueFillsFuzz, EveryDamagedReplyReadsTheSameTwiceAndStaysFinite) {
  SessionPtr session = fills_session("okx_swap");
  ASSERT_TRUE(session);
  // Keys follow each venue's own spelling. The 1e300 entry sits near the top of the double range,
  // about 1.8e308: a size of 1e9 multiplied by it would overflow to infinity, which expect_sound
  // would report.
  set_contracts(*session, {{"BTC-USDT-SWAP", 0.01}, {"BTC_USDT", 0.001}, {"BTC-USDT", 1e300}, {"btc_usdt", 0.01},
                           {"XBTUSDTM", 0.001}});
  for (const FillFixture& f : kFills) {
    SCOPED_TRACE(f.name);
    const json::value root = json::parse(f.payload);
    Fills whole;
    f.read(*session, root, whole);
    // Without this, a reader that returned nothing for its own fixture would pass all the checks
    // below on empty lists.
    ASSERT_FALSE(whole.empty()) << "the fixture itself gives records";
    std::size_t visits = 0;
    for_each_mutation(root, [&](const json::value& damaged) {
      ++visits;
      // Fresh lists for each damaged reply, so records from one variant cannot mix with those of
      // another.
      Fills first, second;
      f.read(*session, damaged, first);
      f.read(*session, damaged, second);
      EXPECT_EQ(describe(first), describe(second)) << json::serialize(damaged);
      expect_sound(first);
    });
    // Guards against a mutation walk that calls back rarely or not at all, which would leave the
    // checks inside it unexercised.
    EXPECT_GT(visits, 10u);
  }
  for (const IncomeFixture& f : kIncome) {
    SCOPED_TRACE(f.name);
    const json::value root = json::parse(f.payload);
    for_each_mutation(root, [&](const json::value& damaged) {
      IncomeSummary first, second;
      f.read(damaged, first);
      f.read(damaged, second);
      // Applied before both the comparison and the finite check, so what is tested is the reader
      // together with finite_summary, not the raw sums.
      first = finite_summary(first);
      second = finite_summary(second);
      EXPECT_EQ(describe(first), describe(second)) << json::serialize(damaged);
      EXPECT_TRUE(std::isfinite(first.realized_pnl) && std::isfinite(first.fees)) << json::serialize(damaged);
    });
  }
}

// Pairs an object row with an array row because the helpers must take either shape. The object
// holds time, execTime and createdTime, one key for each comparator sorted with below.
TEST(VenueFillsFuzz, RowHelpersTakeEveryDamagedRow) {
  const json::value root = json::parse(
      R"([{"instrument_name":"BTCUSD-PERP","uTime":"1699000000000","symbol":"BTCUSD_PERP","time":5,)"
      R"("execTime":"6","createdTime":7},[1,"tBTCF0:USTF0",3]])");
  // The whole damaged value goes to read_symbol_fill_row and its result is dropped, since that
  // call only has to return without crashing.
  for_each_mutation(root, [&](const json::value& damaged) {
    (void)read_symbol_fill_row(damaged);
    for (const json::value& row : as_rows(damaged)) {
      // Comparing a call with itself checks that the answer is repeatable, not that it is right.
      EXPECT_EQ(is_perp_instrument(row), is_perp_instrument(row));
      EXPECT_EQ(is_bitfinex_deriv_row(row), is_bitfinex_deriv_row(row));
      EXPECT_EQ(row_since(row, kSince), row_since(row, kSince));
    }
    if (const json::array* a = damaged.if_array()) {
      // The damaged value is const, so the sorts work on a copy. Each later sort starts from the
      // order the previous one left.
      json::array rows = *a;
      // A strict weak order under any keys: the sort must not run wild.
      std::stable_sort(rows.begin(), rows.end(), fill_time_key_time);
      std::stable_sort(rows.begin(), rows.end(), fill_time_key_exec_time);
      std::stable_sort(rows.begin(), rows.end(), fill_time_key_created_time);
      EXPECT_EQ(rows.size(), a->size());
    }
  });
}

}  // namespace
