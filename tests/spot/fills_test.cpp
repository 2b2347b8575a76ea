// Spot fills: the sixteen row shapes and their filters, every one-node damage
// of each reply, then the fill read of every spot id at the loopback mock
// (its request, newest first, the venues that send nothing, the failures).
#include "spot/spot_fills.h"

#include "shell/json.h"
#include "spot_support.h"
#include "venues/instrument_cases.h"
#include "venues/venue.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace spot_test;
namespace json = boost::json;

// "price qty B|S time;" per fill, in list order.
std::string describe(const std::vector<SpotFill>& fills) {
  std::string out;
  // Whole numbers print without a decimal part, so a price of 100.0 gives "100", while
  // 1700000000000.125 keeps its fraction. An empty list gives an empty string, which is how the
  // tables write "no fills".
  for (const SpotFill& f : fills) out += fmt::format("{} {} {} {};", f.price, f.qty, f.is_buy ? "B" : "S", f.time);
  return out;
}

// Kraken's pair list names the pair "XXBTZUSD", its alternate name "XBTUSD".
const SpotPair kKrakenBtc{"BTC/USD", "XBTUSD", "XXBTZUSD", "XXBT", "BTC"};

// Kraken and Hyperliquid name a pair differently in their trade rows than in the symbol, so their
// sessions need a pair table before fills can be matched. Each gets a single pair, which leaves
// ETH/USD and PURR/USDC to serve as the unknown pairs in the cases below.
SpotSessionPtr fill_session(std::string_view id) {
  SpotSessionPtr s = spot_session(id);
  // A null session is handed back as it is, before the setters below dereference it, so that the
  // calling test can fail with its own message.
  if (!s) return s;
  if (id == "kraken_spot") set_spot_pairs(*s, {kKrakenBtc});
  // "@107" is the coin name the fill rows carry. 10107 is the asset number that orders and cancels
  // use, 10000 plus the pair's index.
  if (id == "hl_spot") set_hl_spot_pairs(*s, {{"HYPE/USDC", HlSpotPair{"@107", 10107, 2}}});
  return s;
}

struct ShapeCase {
  // Names the case in a failure, as one venue can have several. The leading letter groups venues
  // that share a row layout: the A cases all read price, qty, isBuyer and time.
  const char* name;
  const char* venue;
  const char* symbol;
  // The payload is what remains once the venue's envelope is taken off. Bybit's starts at
  // {"list":...} here, while the reply in the fetch table still has retCode and result around it.
  const char* payload;
  // Written in describe's format and in the order of the rows, because reading does not sort; the
  // newest-first order comes with the fetch.
  const char* want;
};

// The side is matched exactly, and what does not match is a sell: Bybit's "buy", OKX's "Buy" and
// Binance's isBuyer given as the text "true" all read as S. Bitfinex takes the side from the sign,
// so -0.5 is a sale of 0.5. Phemex divides by 1e8: 2500000000000 is 25000 and 150000000 is 1.5,
// and its nanoseconds become milliseconds. CoinW's date is read as UTC, and its seconds are
// multiplied by 1000, while "1700000000000" is left alone as milliseconds already.
const ShapeCase kShapes[] = {
    {"A binance", "binance_spot", "BTCUSDT",
     R"([{"price":"100","qty":"2","isBuyer":true,"time":1700000000000},)"
     R"({"price":101,"qty":"1","isBuyer":"true","time":"1700000000001"}])",
     "100 2 B 1700000000000;101 1 S 1700000000001;"},
    {"A lbank", "lbank_spot", "btc_usdt", R"([{"price":"1","qty":"2","isBuyer":false,"time":5}])", "1 2 S 5;"},
    {"A weex", "weex_spot", "BTCUSDT", R"([{"price":"1","qty":"2","isBuyer":true,"time":5}])", "1 2 B 5;"},
    {"A bingx fills", "bingx_spot", "BTC-USDT", R"({"fills":[{"price":"1","qty":"2","isBuyer":true,"time":5}]})",
     "1 2 B 5;"},
    {"B bybit", "bybit_spot", "BTCUSDT",
     R"({"list":[{"execPrice":"10","execQty":"1","side":"Buy","execTime":"7"},)"
     R"({"execPrice":"11","execQty":"2","side":"buy","execTime":"8"}]})",
     "10 1 B 7;11 2 S 8;"},
    {"C okx", "okx_spot", "BTC-USDT",
     R"([{"fillPx":"1","fillSz":"2","side":"buy","ts":"5"},{"fillPx":"3","fillSz":"4","side":"Buy","ts":"6"}])",
     "1 2 B 5;3 4 S 6;"},
    {"D bitget", "bitget_spot", "BTCUSDT", R"([{"priceAvg":"1","size":"2","side":"buy","cTime":"5"}])", "1 2 B 5;"},
    {"E gate", "gate_spot", "BTC_USDT",
     R"([{"price":"1","amount":"2","side":"buy","create_time_ms":"1700000000000.125"}])",
     "1 2 B 1700000000000.125;"},
    {"F kucoin", "kucoin_spot", "BTC-USDT",
     R"({"items":[{"price":"1","size":"2","side":"sell","createdAt":1700000000000}]})", "1 2 S 1700000000000;"},
    {"G htx", "htx_spot", "btcusdt",
     R"([{"price":"1","filled-amount":"2","type":"buy-limit","created-at":5},)"
     R"({"price":"3","filled-amount":"4","type":"sell-market","created-at":6},)"
     R"({"price":"5","filled-amount":"6","type":"Buy-limit","created-at":7}])",
     "1 2 B 5;3 4 S 6;5 6 S 7;"},
    {"H xt", "xt_spot", "btc_usdt",
     R"({"items":[{"price":"1","quantity":"2","orderSide":"BUY","time":5},)"
     R"({"price":"1","quantity":"2","orderSide":"buy","time":6}]})",
     "1 2 B 5;1 2 S 6;"},
    // WhiteBIT's and Kraken's times stay in seconds.
    {"I whitebit list", "whitebit_spot", "BTC_USDT",
     R"([{"price":"1","amount":"2","side":"buy","time":1700000000.5}])", "1 2 B 1700000000.5;"},
    {"I whitebit keyed by market", "whitebit_spot", "BTC_USDT",
     R"({"ETH_USDT":[{"price":"9","amount":"9","side":"buy","time":1}],)"
     R"("BTC_USDT":[{"price":"1","amount":"2","side":"sell","time":2}]})",
     "1 2 S 2;"},
    {"J bitfinex signed amount", "bitfinex_spot", "tBTCUSD",
     R"([[1,"tBTCUSD",1700000000000,2,-0.5,30000],[2,"tBTCUSD",1700000000001,3,0.25,30001,"EXCHANGE LIMIT"],[3]])",
     "30000 0.5 S 1700000000000;30001 0.25 B 1700000000001;0 0 S 0;"},
    {"K hyperliquid rows of its pair", "hl_spot", "HYPE/USDC",
     R"([{"coin":"@107","px":"20","sz":"1","side":"B","time":5},{"coin":"PURR/USDC","px":"1","sz":"1","side":"B","time":6},)"
     R"({"coin":"@107","px":"21","sz":"2","side":"A","time":7}])",
     "20 1 B 5;21 2 S 7;"},
    {"K hyperliquid without the pair", "hl_spot", "PURR/USDC", R"([{"coin":"PURR/USDC","px":"1","sz":"1"}])", ""},
    {"L coinw date and seconds", "coinw_spot", "BTC_USDT",
     R"([{"price":"1","size":"2","side":"BUY","time":"2023-11-14 22:13:20"},)"
     R"({"price":"3","size":"4","side":"Sell","time":1700000001}])",
     "1 2 B 1700000000000;3 4 S 1700000001000;"},
    {"L coinw list", "coinw_spot", "BTC_USDT", R"({"list":[{"price":"1","size":"2","side":"buy","time":"1700000000000"}]})",
     "1 2 B 1700000000000;"},
    {"M bitunix filled rows only", "bitunix_spot", "BTCUSDT",
     R"({"data":[{"avgPrice":"1","dealVolume":"2","side":2,"utime":"1700000000"},)"
     R"({"avgPrice":"9","dealVolume":"0","side":2,"utime":"1700000000"},)"
     R"({"avgPrice":"3","dealVolume":"4","side":1,"utime":1700000000000}]})",
     "1 2 B 1700000000000;3 4 S 1700000000000;"},
    {"N phemex scaled", "phemex_spot", "sVTZUSDT",
     R"({"rows":[{"execPriceEp":2500000000000,"execBaseQtyEv":"150000000","side":"Buy","transactTimeNs":1700000000000000000}]})",
     "25000 1.5 B 1700000000000;"},
    {"N phemex with the symbol's scale", "phemex_spot", "sVTQUSDT",
     R"({"rows":[{"execPriceEp":100000000,"execBaseQtyEv":25000,"side":"Sell","transactTimeNs":"1700000000000000000"}]})",
     "1 2.5 S 1700000000000;"},
    {"O crypto.com", "cdc_spot", "BTC_USDT",
     R"({"data":[{"traded_price":"1","traded_quantity":"2","side":"BUY","create_time":5}]})", "1 2 B 5;"},
    // The trade list names the pair by its key, "XXBTZUSD".
    {"P kraken rows of its pair", "kraken_spot", "BTC/USD",
     R"({"trades":{"T1":{"pair":"XXBTZUSD","price":"1","vol":"2","type":"buy","time":1700000000.25},)"
     R"("T2":{"pair":"XBTUSD","price":"3","vol":"4","type":"buy","time":1},)"
     R"("T3":{"pair":"XXBTZUSD","price":"5","vol":"6","type":"sell","time":2}}})",
     "1 2 B 1700000000.25;5 6 S 2;"},
    {"P kraken without the pair", "kraken_spot", "ETH/USD",
     R"({"trades":{"T1":{"pair":"XETHZUSD","price":"1","vol":"2","type":"buy","time":1}}})", ""},
    {"upbit lists nothing", "upbit_krw", "KRW-BTC", R"([{"price":"1"}])", ""},
    // Numbers that do not read, or overflow, are 0.
    {"unreadable numbers", "okx_spot", "BTC-USDT", R"([{"fillPx":"abc","fillSz":"1e999","side":"buy","ts":null}])",
     "0 0 B 0;"},
    {"rows in the wrong place", "kucoin_spot", "BTC-USDT", R"([{"price":"1"}])", ""},
};

class SpotFills : public ::testing::Test {
 protected:
  // Gives sVTQUSDT its own quantity scale, so 25000 reads as 25000 / 1e4 = 2.5. The other Phemex
  // symbol, sVTZUSDT, gets no entry here and its cases expect 1e8. The table is not tied to a
  // session, so setting it once before the suite's first test is enough. The fetch fixture
  // inherits this step.
  static void SetUpTestSuite() { set_symbol_table_value("sVTQUSDT", 1e4); }
};

// Calls the row reader directly on parsed JSON, with no runtime or mock venue, so a failure here
// lies in the reading and not in the request or the envelope.
TEST_F(SpotFills, EveryShapeReadsItsRows) {
  for (const ShapeCase& c : kShapes) {
    SCOPED_TRACE(c.name);
    SpotSessionPtr s = fill_session(c.venue);
    // The session is dereferenced on the next line, so a null one has to end the test here.
    ASSERT_TRUE(s);
    // This form of parse throws on bad JSON, so a slip in a table payload shows up as a failed
    // test and not as an empty list.
    EXPECT_EQ(describe(read_spot_fill_rows(*s, c.venue, c.symbol, json::parse(c.payload))), c.want);
  }
}

// What a damaged reply yields is left open, including how many fills come back; the numbers just
// have to be finite. The fetch orders fills by time, and a NaN compares false with everything,
// which would leave a sort without a valid order.
TEST_F(SpotFills, DamagedRepliesNeverCrashNorGiveNonFiniteNumbers) {
  for (const ShapeCase& c : kShapes) {
    SCOPED_TRACE(c.name);
    SpotSessionPtr s = fill_session(c.venue);
    ASSERT_TRUE(s);
    // Counts the damaged variants so that the check after the loop can tell a passed case from one
    // in which nothing was tried.
    std::size_t tried = 0;
    // An ASSERT returns from the function it stands in, here the lambda, so a bad variant ends its
    // own check and the next variants still run. It also needs that function to return void, so
    // the lambda must not return a value.
    instrument_cases::for_each_mutation(json::parse(c.payload), [&](const json::value& damaged) {
      ++tried;
      for (const SpotFill& f : read_spot_fill_rows(*s, c.venue, c.symbol, damaged)) {
        ASSERT_TRUE(std::isfinite(f.price) && std::isfinite(f.qty) && std::isfinite(f.time))
            << json::serialize(damaged);
      }
    });
    // Without this, a generator that produced no variants would make the whole test pass without
    // having read anything.
    EXPECT_GT(tried, 0u);
  }
}

struct FetchCase {
  const char* venue;
  const char* symbol;
  const char* method;
  // Written without the prefix that Gate's and Crypto.com's base adds; wire_path puts it in front
  // both when the reply is registered and when the request is compared.
  const char* path;
  const char* params;  // "k=v&..." items of the query, or members of the JSON body
  // The full reply with the venue's envelope, so this table also covers the unwrapping that the
  // shape cases skip.
  const char* reply;
  const char* want;  // newest first
};

// Two rows, the older first, so the sort shows.
const FetchCase kFetches[] = {
    {"binance_spot", "BTCUSDT", "GET", "/api/v3/myTrades", "symbol=BTCUSDT&limit=1000",
     R"([{"price":"1","qty":"1","isBuyer":true,"time":1},{"price":"2","qty":"1","isBuyer":false,"time":2}])",
     "2 1 S 2;1 1 B 1;"},
    {"binance_margin", "BTCUSDT", "GET", "/sapi/v1/margin/myTrades", "symbol=BTCUSDT&limit=1000",
     R"([{"price":"1","qty":"1","isBuyer":true,"time":1}])", "1 1 B 1;"},
    {"aster_spot", "BTCUSDT", "GET", "/api/v1/myTrades", "symbol=BTCUSDT&limit=1000",
     R"([{"price":"1","qty":"1","isBuyer":true,"time":1}])", "1 1 B 1;"},
    {"mexc_spot", "BTCUSDT", "GET", "/api/v3/myTrades", "symbol=BTCUSDT&limit=100",
     R"([{"price":"1","qty":"1","isBuyer":true,"time":1}])", "1 1 B 1;"},
    {"ourbit_spot", "BTCUSDT", "GET", "/api/v3/myTrades", "symbol=BTCUSDT&limit=100",
     R"([{"price":"1","qty":"1","isBuyer":true,"time":1}])", "1 1 B 1;"},
    {"bybit_spot", "BTCUSDT", "GET", "/v5/execution/list", "category=spot&symbol=BTCUSDT&limit=100",
     R"({"retCode":0,"retMsg":"OK","result":{"list":[{"execPrice":"1","execQty":"1","side":"Buy","execTime":"1"},)"
     R"({"execPrice":"2","execQty":"1","side":"Sell","execTime":"2"}]}})",
     "2 1 S 2;1 1 B 1;"},
    {"okx_spot", "BTC-USDT", "GET", "/api/v5/trade/fills", "instType=SPOT&instId=BTC-USDT&limit=100",
     R"({"code":"0","data":[{"fillPx":"1","fillSz":"1","side":"buy","ts":"1"},{"fillPx":"2","fillSz":"1","side":"sell","ts":"2"}]})",
     "2 1 S 2;1 1 B 1;"},
    {"bitget_spot", "BTCUSDT", "GET", "/api/v2/spot/trade/fills", "symbol=BTCUSDT&limit=100",
     R"({"code":"00000","data":[{"priceAvg":"1","size":"1","side":"buy","cTime":"1"}]})", "1 1 B 1;"},
    {"gate_spot", "BTC_USDT", "GET", "/spot/my_trades", "currency_pair=BTC_USDT&limit=100",
     R"([{"price":"1","amount":"1","side":"buy","create_time_ms":"1"},{"price":"2","amount":"1","side":"buy","create_time_ms":"2"}])",
     "2 1 B 2;1 1 B 1;"},
    {"kucoin_spot", "BTC-USDT", "GET", "/api/v1/fills", "symbol=BTC-USDT&pageSize=100",
     R"({"code":"200000","data":{"items":[{"price":"1","size":"1","side":"buy","createdAt":1}]}})", "1 1 B 1;"},
    {"htx_spot", "btcusdt", "GET", "/v1/order/matchresults", "symbol=btcusdt&size=100",
     R"({"status":"ok","data":[{"price":"1","filled-amount":"1","type":"buy-limit","created-at":1}]})", "1 1 B 1;"},
    {"xt_spot", "btc_usdt", "GET", "/v4/trade", "symbol=btc_usdt&bizType=SPOT&limit=100",
     R"({"rc":0,"result":{"items":[{"price":"1","quantity":"1","orderSide":"BUY","time":1}]}})", "1 1 B 1;"},
    {"whitebit_spot", "BTC_USDT", "POST", "/api/v4/trade-account/executed-history", "market=BTC_USDT&limit=100",
     R"({"BTC_USDT":[{"price":"1","amount":"1","side":"buy","time":1.5},{"price":"2","amount":"1","side":"buy","time":2.5}]})",
     "2 1 B 2.5;1 1 B 1.5;"},
    {"bitfinex_spot", "tBTCUSD", "POST", "/v2/auth/r/trades/tBTCUSD/hist", "limit=100",
     R"([[1,"tBTCUSD",1,2,-0.5,30000],[2,"tBTCUSD",2,3,0.25,30001]])", "30001 0.25 B 2;30000 0.5 S 1;"},
    {"hl_spot", "HYPE/USDC", "POST", "/info", "",
     R"([{"coin":"@107","px":"20","sz":"1","side":"B","time":1},{"coin":"@107","px":"21","sz":"1","side":"A","time":2}])",
     "21 1 S 2;20 1 B 1;"},
    {"lbank_spot", "btc_usdt", "POST", "/v2/supplement/transaction_history.do", "symbol=btc_usdt&limit=100",
     R"({"result":"true","data":[{"price":"1","qty":"1","isBuyer":true,"time":1}]})", "1 1 B 1;"},
    {"coinw_spot", "BTC_USDT", "POST", "/api/v1/private", "command=getUserTrades&symbol=BTC_USDT&limit=100",
     R"({"code":"200","data":{"list":[{"price":"1","size":"1","side":"buy","time":1700000000}]}})",
     "1 1 B 1700000000000;"},
    {"bitunix_spot", "BTCUSDT", "POST", "/api/spot/v1/order/history/page", "symbol=BTCUSDT&page=1&pageSize=100",
     R"({"code":0,"data":{"data":[{"avgPrice":"1","dealVolume":"1","side":2,"utime":1700000000000}]}})",
     "1 1 B 1700000000000;"},
    {"weex_spot", "BTCUSDT", "GET", "/api/v3/myTrades", "symbol=BTCUSDT&limit=100",
     R"([{"price":"1","qty":"1","isBuyer":true,"time":1}])", "1 1 B 1;"},
    {"phemex_spot", "sVTZUSDT", "GET", "/exchange/spot/order/trades", "symbol=sVTZUSDT&limit=100",
     R"({"code":0,"data":{"rows":[{"execPriceEp":2500000000000,"execBaseQtyEv":100000000,"side":"Buy","transactTimeNs":1000000}]}})",
     "25000 1 B 1;"},
    {"cdc_spot", "BTC_USDT", "POST", "private/get-trades", "instrument_name=BTC_USDT&limit=100",
     R"({"code":0,"result":{"data":[{"traded_price":"1","traded_quantity":"1","side":"BUY","create_time":1}]}})",
     "1 1 B 1;"},
    {"kraken_spot", "BTC/USD", "POST", "/0/private/TradesHistory", "",
     R"({"error":[],"result":{"trades":{"T1":{"pair":"XXBTZUSD","price":"1","vol":"1","type":"buy","time":1.5}}}})",
     "1 1 B 1.5;"},
    {"bingx_spot", "BTC-USDT", "GET", "/openApi/spot/v1/trade/myTrades", "symbol=BTC-USDT&limit=100",
     R"({"code":0,"data":{"fills":[{"price":"1","qty":"1","isBuyer":true,"time":1}]}})", "1 1 B 1;"},
};

// The request parameters wherever the venue's signer put them: the query
// ("k=v"), a form body, or the JSON body (at its top or in its "params").
bool sent_param(const mock::Request& r, std::string_view item) {
  // Splits at the first "=", so "limit=100" gives the key "limit" and the value "100". Each item
  // passed in must contain one.
  const std::size_t eq = item.find('=');
  const std::string key(item.substr(0, eq));
  const std::string value(item.substr(eq + 1));
  // Both the text and the item are wrapped in "&" so that whole parameters are compared:
  // "limit=100" does not match inside "limit=1000", and the first and last parameters are found
  // like the rest. Nothing is decoded, so a value that is escaped on the wire would not be found.
  for (const std::string& form : {r.query, r.body})
    if (("&" + form + "&").find("&" + std::string(item) + "&") != std::string::npos) return true;
  // The error code form does not throw, which matters because a GET has no JSON body and some
  // venues send a form. Such a body means the item was not found, as the plain text search above
  // has already failed.
  boost::system::error_code ec;
  json::value body = json::parse(r.body, ec);
  if (ec) return false;
  // Crypto.com nests its arguments under "params", the other JSON bodies keep them at the top. The
  // second entry is null when there is no such member, hence the test inside the loop.
  const json::value* holders[] = {&body, json_member(body, "params")};
  for (const json::value* holder : holders) {
    const json::value* v = holder ? json_member(*holder, key) : nullptr;
    // Comparing as text lets the table write limit=100 without saying whether the body carries a
    // number or a string.
    if (v && json_text(v) == value) return true;
  }
  return false;
}

// The path on the wire: Gate's signer puts its API prefix in front,
// Crypto.com's method follows the versioned base.
std::string wire_path(std::string_view venue, const std::string& path) {
  if (venue == "gate_spot") return "/api/v4" + path;
  // The table's path for this venue has no leading slash: "private/get-trades" becomes
  // "/exchange/v1/private/get-trades".
  if (venue == "cdc_spot") return "/exchange/v1/" + path;
  return path;
}

class SpotFillFetch : public SpotFills {
 protected:
  // Declared before the runtime and therefore destroyed after it, so the mock venue still stands
  // while the runtime shuts down. Each test gets a new fixture, so its list of recorded requests
  // starts empty.
  SpotHosts hosts_;
  Runtime rt_{2};
};

// Each case registers its reply, fetches once, then checks the fills and the request that was
// recorded. The mock is shared by all the cases in the loop, so its list of requests keeps
// growing.
TEST_F(SpotFillFetch, EachVenueAsksForItsPageAndListsNewestFirst) {
  for (const FetchCase& c : kFetches) {
    SCOPED_TRACE(c.venue);
    hosts_.venue.on(c.method, wire_path(c.venue, c.path), json_reply(c.reply));
    // Taken before the fetch because earlier cases have left their requests in the list. The later
    // comparison with before + 1 proves that this fetch sent exactly one request: no second page
    // and no retry.
    const std::size_t before = hosts_.venue.requests().size();
    Result<std::vector<SpotFill>> fills = block_on(rt_, fetch_spot_fills(fill_session(c.venue), c.symbol));
    ASSERT_TRUE(fills.ok()) << fills.error();
    EXPECT_EQ(describe(*fills), c.want);
    // Held in a local because the reference taken from it below is used until the end of the case.
    const std::vector<mock::Request> sent = hosts_.venue.requests();
    ASSERT_EQ(sent.size(), before + 1);
    const mock::Request& r = sent.back();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, wire_path(c.venue, c.path));
    const std::string params = c.params;
    // Walks the items between "&" signs. For "symbol=BTCUSDT&limit=1000" the first item spans 0 to
    // 14, the next starts at 15 and ends at the length, 25; then at is 26 and the loop stops. An
    // empty string has to be ruled out separately, since 0 <= 0 would let one empty item through.
    for (std::size_t at = 0; !params.empty() && at <= params.size();) {
      std::size_t end = params.find('&', at);
      if (end == std::string::npos) end = params.size();
      EXPECT_TRUE(sent_param(r, params.substr(at, end - at))) << params.substr(at, end - at) << " in " << r.target
                                                              << " " << r.body;
      at = end + 1;
    }
    // The request names the account and no pair, so the reply can hold fills of other coins, and
    // picking out "@107" is left to the row reader. The doubled braces are fmt's way to write a
    // single one.
    if (std::string_view(c.venue) == "hl_spot") {
      EXPECT_EQ(r.body, fmt::format(R"({{"type":"userFills","user":"{}"}})", kHlAddress));
    }
    // Kraken's history is asked for without a pair, and the rows are matched by pair key
    // afterwards. An unknown pair can therefore be answered without a request, as the test of
    // reads that send nothing shows.
    if (std::string_view(c.venue) == "kraken_spot") {
      EXPECT_EQ(r.body.find("pair"), std::string::npos) << r.body;
    }
  }
}

TEST_F(SpotFillFetch, TheSortIsStableAndKeepsAWholePage) {
  // 1000 Binance rows, times 0..499 twice over: equal times keep the
  // venue's order.
  json::array rows;
  // The price is the row's index, so it tells which of two rows with the same time came first.
  // Time 499 belongs to rows 499 and 999, time 0 to rows 0 and 500.
  for (int i = 0; i < 1000; ++i)
    rows.push_back(json::object{{"price", std::to_string(i)}, {"qty", "1"}, {"isBuyer", true}, {"time", i % 500}});
  hosts_.venue.on("GET", "/api/v3/myTrades", json_reply(json::serialize(rows)));
  Result<std::vector<SpotFill>> fills = block_on(rt_, fetch_spot_fills(fill_session("binance_spot"), "BTCUSDT"));
  ASSERT_TRUE(fills.ok()) << fills.error();
  // 1000 is also the limit the Binance request asks for, so a full page has to come through
  // without losing a row.
  ASSERT_EQ(fills->size(), 1000u);
  EXPECT_EQ(fills->front().time, 499);
  // Of the two newest rows, 499 came first in the reply and must stay ahead of 999. At the other
  // end row 500 must be last, after row 0. An unstable sort could swap either pair.
  EXPECT_EQ(fills->front().price, 499);
  EXPECT_EQ((*fills)[1].price, 999);
  EXPECT_EQ(fills->back().price, 500);
  // Neighbours may have equal times, as each time occurs twice, so the order is checked with >=
  // and not >.
  for (std::size_t i = 1; i < fills->size(); ++i) ASSERT_GE((*fills)[i - 1].time, (*fills)[i].time);
}

TEST_F(SpotFillFetch, SomeReadsSendNothing) {
  // The expected errors are in English, and the text depends on the interface language.
  LanguageScope english(true);
  // An unknown pair ends differently by venue: Kraken gives an empty list and no error,
  // Hyperliquid gives an error. A slash alone does not make a symbol invalid, as BTC/USD and
  // HYPE/USDC are fetched above, but Bitfinex puts the symbol in its path, where "tBTC/../USD"
  // would lead elsewhere.
  struct Case {
    const char* venue;
    const char* symbol;
    const char* error;  // "" = an empty list
  } cases[] = {
      {"upbit_krw", "KRW-BTC", ""},
      {"bithumb_krw", "KRW-BTC", ""},
      {"kraken_spot", "ETH/USD", ""},
      {"hl_spot", "PURR/USDC", "HyperLiquid: pair PURR/USDC not found"},
      // A symbol that would add a parameter or leave the path.
      {"binance_spot", "BTCUSDT&limit=1", "symbol: invalid value"},
      {"bybit_spot", "BTC USDT", "symbol: invalid value"},
      {"okx_spot", "BTC-USDT#", "symbol: invalid value"},
      {"bitfinex_spot", "tBTC/../USD", "symbol: invalid value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    Result<std::vector<SpotFill>> fills = block_on(rt_, fetch_spot_fills(fill_session(c.venue), c.symbol));
    if (*c.error) {
      ASSERT_FALSE(fills.ok());
      EXPECT_EQ(fills.error(), c.error);
    } else {
      ASSERT_TRUE(fills.ok()) << fills.error();
      EXPECT_TRUE(fills->empty());
    }
  }
  // Checked once after the loop, so it covers all the cases together. The streamed part is
  // evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(hosts_.venue.requests().empty()) << hosts_.seen().front();
}

// Covers refusals signalled by the HTTP status as well as those inside a 200 reply. Bybit's shows
// in a retCode other than 0, Kraken's in a filled "error" array. Hyperliquid's 422 body is plain
// text and not JSON, and it must come through word for word.
TEST_F(SpotFillFetch, AFailedRequestIsReturnedAsTheVenueSaidIt) {
  struct Case {
    const char* venue;
    const char* symbol;
    const char* method;
    const char* path;
    mock::Reply reply;
    // The wording differs by venue: Gate, Hyperliquid and Kraken errors end with the HTTP status,
    // while Bybit's is code and message alone.
    const char* error;
  } cases[] = {
      {"gate_spot", "BTC_USDT", "GET", "/spot/my_trades",
       json_reply(R"({"label":"INVALID_KEY","message":"Invalid key provided"})", 401),
       "INVALID_KEY: Invalid key provided (HTTP 401 Unauthorized)"},
      {"bybit_spot", "BTCUSDT", "GET", "/v5/execution/list",
       json_reply(R"({"retCode":10003,"retMsg":"API key is invalid.","result":{}})"), "10003: API key is invalid."},
      {"hl_spot", "HYPE/USDC", "POST", "/info", json_reply("Failed to deserialize", 422),
       "Failed to deserialize (HTTP 422)"},
      {"kraken_spot", "BTC/USD", "POST", "/0/private/TradesHistory",
       json_reply(R"({"error":["EGeneral:Permission denied"]})"), "EGeneral:Permission denied (HTTP 200 OK)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    hosts_.venue.on(c.method, wire_path(c.venue, c.path), c.reply);
    Result<std::vector<SpotFill>> fills = block_on(rt_, fetch_spot_fills(fill_session(c.venue), c.symbol));
    ASSERT_FALSE(fills.ok());
    EXPECT_EQ(fills.error(), c.error);
    // The error text is meant for the user, so none of the test credentials may appear in it. The
    // comparison above does not stop the test, so a leak is still reported here on its own when
    // the text differs.
    for (std::string_view secret : {kKey, kSecret, kPass, kHlKey})
      EXPECT_EQ(fills.error().find(secret), std::string::npos);
  }
}

}  // namespace
