#include "venues/binance_family.h"

#include "net/proxy.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "support/mock_venue.h"
#include "venues/venue.h"
#include "support/temp_settings.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;


const BinanceFamilyVenue& family(std::string_view id) {
  const BinanceFamilyVenue* v = binance_family_venue(id);
  if (!v) throw std::runtime_error("no descriptor for " + std::string(id));
  return *v;
}

std::vector<std::string> symbols_of(const std::vector<SymbolRules>& rules) {
  std::vector<std::string> out;
  for (const SymbolRules& r : rules) out.push_back(r.symbol);
  return out;
}

// ---------------------------------------------------------------- descriptors

TEST(BinanceFamilyVenue, KnowsExactlyTheSixBinanceProtocolIds) {
  std::set<std::string> known;
  for (const VenueInfo& row : venue_table())
    if (const BinanceFamilyVenue* v = binance_family_venue(row.id)) {
      EXPECT_EQ(v->id, row.id);
      known.insert(std::string(row.id));
    }
  EXPECT_EQ(known, (std::set<std::string>{"binance_usdm", "binance_coinm", "binance_spot", "binance_margin",
                                          "aster_usdm", "aster_spot"}));
  for (const char* other : {"", "BINANCE_USDM", "binance", "binance_usdm ", "aster"})
    EXPECT_EQ(binance_family_venue(other), nullptr) << other;
}

TEST(BinanceFamilyVenue, FlagsPathsAndStreamBases) {
  struct Case {
    const char* id;
    bool spot, coin_margined, prev_id;
    const char *depth_path, *info_path;
  };
  const Case kCases[] = {
      {"binance_usdm", false, false, true, "/fapi/v1/depth", "/fapi/v1/exchangeInfo"},
      {"binance_coinm", false, true, true, "/dapi/v1/depth", "/dapi/v1/exchangeInfo"},
      {"binance_spot", true, false, false, "/api/v3/depth", "/api/v3/exchangeInfo"},
      {"binance_margin", true, false, false, "/api/v3/depth", "/api/v3/exchangeInfo"},
      {"aster_usdm", false, false, true, "/fapi/v1/depth", "/fapi/v1/exchangeInfo"},
      {"aster_spot", true, false, true, "/api/v1/depth", "/api/v1/exchangeInfo"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    const BinanceFamilyVenue& v = family(c.id);
    EXPECT_EQ(v.spot, c.spot);
    EXPECT_EQ(v.coin_margined, c.coin_margined);
    EXPECT_EQ(v.uses_prev_update_id, c.prev_id);
    EXPECT_EQ(v.depth_path, c.depth_path);
    EXPECT_EQ(binance_exchange_info_path(v), c.info_path);
    // The futures ids carry no exchangeInfo path of their own.
    EXPECT_EQ(v.exchange_info_path.empty(), !c.spot);
    EXPECT_THAT(std::string(v.rest_base), StartsWith("https://"));
    EXPECT_EQ(v.rest_base.find('/', 8), std::string_view::npos);  // host only
    for (std::string_view base : {v.depth_stream_base, v.trade_stream_base}) {
      EXPECT_THAT(std::string(base), StartsWith("wss://"));
      EXPECT_TRUE(base.ends_with("/stream?streams=")) << base;
    }
  }
  // Binance USD-M splits its streams by route.
  EXPECT_EQ(family("binance_usdm").depth_stream_base, "wss://fstream.binance.com/public/stream?streams=");
  EXPECT_EQ(family("binance_usdm").trade_stream_base, "wss://fstream.binance.com/market/stream?streams=");
}

// ---------------------------------------------------------------- exchangeInfo

// Trimmed from a real USD-M reply; extra fields kept.
constexpr const char* kUsdmReply = R"({
  "timezone": "UTC", "serverTime": 1719830000000,
  "symbols": [
    {"symbol": "ETHUSDT", "pair": "ETHUSDT", "contractType": "PERPETUAL", "status": "TRADING",
     "baseAsset": "ETH", "quoteAsset": "USDT", "marginAsset": "USDT", "pricePrecision": 2,
     "filters": [
       {"filterType": "PRICE_FILTER", "minPrice": "39.86", "maxPrice": "306177", "tickSize": "0.01"},
       {"filterType": "LOT_SIZE", "stepSize": "0.001", "maxQty": "10000", "minQty": "0.001"},
       {"filterType": "MARKET_LOT_SIZE", "stepSize": "1.000", "minQty": "5.000"}]},
    {"symbol": "BTCUSDT_240927", "contractType": "CURRENT_QUARTER", "status": "TRADING",
     "baseAsset": "BTC", "quoteAsset": "USDT", "filters": []},
    {"symbol": "BTCUSDC", "contractType": "PERPETUAL", "status": "TRADING",
     "baseAsset": "BTC", "quoteAsset": "USDC", "filters": []},
    {"symbol": "LUNAUSDT", "contractType": "PERPETUAL", "status": "SETTLING",
     "baseAsset": "LUNA", "quoteAsset": "USDT", "filters": []},
    7, null, "x",
    {"symbol": "BTCUSDT", "contractType": "PERPETUAL", "status": "TRADING",
     "baseAsset": "BTC", "quoteAsset": "USDT",
     "filters": [
       {"filterType": "LOT_SIZE", "stepSize": "0.00100000", "minQty": "0.00100000"},
       {"filterType": "PRICE_FILTER", "tickSize": "0.10000000"}]},
    {"symbol": "1000PEPEUSDT", "contractType": "PERPETUAL", "status": "TRADING",
     "baseAsset": "1000PEPE", "quoteAsset": "USDT",
     "filters": [{"filterType": "LOT_SIZE", "stepSize": "1", "minQty": "nonsense"}]}
  ]})";

TEST(ExchangeInfo, KeepsTradingUsdtPerpetualsInReplyOrder) {
  Result<std::vector<SymbolRules>> r = read_binance_exchange_info(family("binance_usdm"), json::parse(kUsdmReply));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_THAT(*r, ElementsAre(SymbolRules{"ETHUSDT", "ETH", "0.01", "0.001", 0.001, 125},
                              SymbolRules{"BTCUSDT", "BTC", "0.1", "0.001", 0.001, 125},
                              // no PRICE_FILTER: no price step; unreadable minQty: 0
                              SymbolRules{"1000PEPEUSDT", "1000PEPE", "", "1", 0, 125}));
}

TEST(ExchangeInfo, SpotKeepsWhatHasNoContractTypeAndMarginNeedsItsFlag) {
  constexpr const char* kSpotReply = R"({"symbols": [
    {"symbol": "BTCUSDT", "status": "TRADING", "baseAsset": "BTC", "quoteAsset": "USDT",
     "isSpotTradingAllowed": true, "isMarginTradingAllowed": true,
     "filters": [{"filterType": "PRICE_FILTER", "tickSize": "0.01000000"},
                 {"filterType": "LOT_SIZE", "minQty": "0.00001000", "stepSize": "0.00001000"}]},
    {"symbol": "ACAUSDT", "status": "TRADING", "baseAsset": "ACA", "quoteAsset": "USDT",
     "isMarginTradingAllowed": false,
     "filters": [{"filterType": "PRICE_FILTER", "tickSize": "0.00010000"},
                 {"filterType": "LOT_SIZE", "minQty": "0.10000000", "stepSize": "0.10000000"}]},
    {"symbol": "XUSDT", "status": "TRADING", "baseAsset": "X", "quoteAsset": "USDT",
     "isMarginTradingAllowed": "true", "filters": []},
    {"symbol": "ETHBTC", "status": "TRADING", "baseAsset": "ETH", "quoteAsset": "BTC",
     "isMarginTradingAllowed": true, "filters": []},
    {"symbol": "OLDUSDT", "status": "BREAK", "baseAsset": "OLD", "quoteAsset": "USDT",
     "isMarginTradingAllowed": true, "filters": []}
  ]})";
  const json::value reply = json::parse(kSpotReply);

  Result<std::vector<SymbolRules>> spot = read_binance_exchange_info(family("binance_spot"), reply);
  ASSERT_TRUE(spot.ok()) << spot.error();
  EXPECT_THAT(symbols_of(*spot), ElementsAre("BTCUSDT", "ACAUSDT", "XUSDT"));
  EXPECT_EQ(spot->at(0), (SymbolRules{"BTCUSDT", "BTC", "0.01", "0.00001", 0.00001, 1}));
  EXPECT_EQ(spot->at(1), (SymbolRules{"ACAUSDT", "ACA", "0.0001", "0.1", 0.1, 1}));

  // Only the JSON value true lets a market through for margin.
  Result<std::vector<SymbolRules>> margin = read_binance_exchange_info(family("binance_margin"), reply);
  ASSERT_TRUE(margin.ok()) << margin.error();
  EXPECT_THAT(symbols_of(*margin), ElementsAre("BTCUSDT"));
  EXPECT_EQ(margin->at(0).max_leverage, 1u);

  // A futures id reads the same markets as lacking "PERPETUAL".
  Result<std::vector<SymbolRules>> usdm = read_binance_exchange_info(family("aster_usdm"), reply);
  ASSERT_TRUE(usdm.ok());
  EXPECT_TRUE(usdm->empty());
}

TEST(ExchangeInfo, CoinMarginedUsesContractStatusAndFixedQuantities) {
  constexpr const char* kCoinmReply = R"({"symbols": [
    {"symbol": "BTCUSD_PERP", "pair": "BTCUSD", "contractType": "PERPETUAL", "contractStatus": "TRADING",
     "baseAsset": "BTC", "quoteAsset": "USD", "marginAsset": "BTC", "contractSize": 100,
     "filters": [{"filterType": "PRICE_FILTER", "tickSize": "0.1"},
                 {"filterType": "LOT_SIZE", "stepSize": "1", "minQty": "1"}]},
    {"symbol": "BTCUSD_240927", "contractType": "CURRENT_QUARTER", "contractStatus": "TRADING",
     "baseAsset": "BTC", "quoteAsset": "USD", "filters": []},
    {"symbol": "ETHUSD_PERP", "contractType": "PERPETUAL", "contractStatus": "PENDING_TRADING",
     "baseAsset": "ETH", "quoteAsset": "USD", "filters": []},
    {"symbol": "SOLUSD_PERP", "contractType": "PERPETUAL", "status": "TRADING",
     "baseAsset": "SOL", "quoteAsset": "USD", "filters": []},
    {"symbol": "ADAUSD_PERP", "contractType": "PERPETUAL", "contractStatus": "TRADING",
     "baseAsset": "ADA", "quoteAsset": "USD",
     "filters": [{"filterType": "PRICE_FILTER", "tickSize": "0.000010"}]}
  ]})";
  Result<std::vector<SymbolRules>> r =
      read_binance_exchange_info(family("binance_coinm"), json::parse(kCoinmReply));
  ASSERT_TRUE(r.ok()) << r.error();
  // Quoted in USD, not USDT, and still kept; LOT_SIZE is not read.
  EXPECT_THAT(*r, ElementsAre(SymbolRules{"BTCUSD_PERP", "BTC", "0.1", "0.00000001", 0, 125},
                              SymbolRules{"ADAUSD_PERP", "ADA", "0.00001", "0.00000001", 0, 125}));
}

TEST(ExchangeInfo, StepTextsLoseTrailingZerosOnlyAfterAPoint) {
  struct Case { const char* tick; const char* text; };
  const Case kCases[] = {
      {"0.10000000", "0.1"}, {"1.00000000", "1"}, {"10", "10"},  {"100", "100"},
      {"10.0", "10"},        {"0.00000000", "0"}, {"0.5", "0.5"}, {"0.00001000", "0.00001"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tick);
    json::value reply = {{"symbols", json::array{json::object{
        {"symbol", "BTCUSDT"}, {"contractType", "PERPETUAL"}, {"status", "TRADING"}, {"quoteAsset", "USDT"},
        {"filters", json::array{json::object{{"filterType", "PRICE_FILTER"}, {"tickSize", c.tick}},
                                json::object{{"filterType", "LOT_SIZE"}, {"stepSize", c.tick}}}}}}}};
    Result<std::vector<SymbolRules>> r = read_binance_exchange_info(family("binance_usdm"), reply);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->at(0).tick, c.text);
    EXPECT_EQ(r->at(0).step, c.text);
  }
}

TEST(ExchangeInfo, ReplyWithoutSymbolListFails) {
  for (const char* body : {R"({"code": -1003, "msg": "Too many requests"})", R"({"symbols": {}})",
                           R"({"symbols": null})", R"([{"symbol": "BTCUSDT"}])", "42"}) {
    SCOPED_TRACE(body);
    Result<std::vector<SymbolRules>> r = read_binance_exchange_info(family("binance_usdm"), json::parse(body));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "exchangeInfo: no symbols");
  }
  Result<std::vector<SymbolRules>> empty =
      read_binance_exchange_info(family("binance_usdm"), json::parse(R"({"symbols": []})"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

// ---------------------------------------------------------------- Bybit

constexpr const char* kBybitLinear = R"({"retCode": 0, "retMsg": "OK", "result": {
  "category": "linear", "nextPageCursor": "",
  "list": [
    {"symbol": "BTCUSDT", "contractType": "LinearPerpetual", "status": "Trading",
     "baseCoin": "BTC", "quoteCoin": "USDT", "priceScale": "2",
     "leverageFilter": {"minLeverage": "1", "maxLeverage": "100.00", "leverageStep": "0.01"},
     "priceFilter": {"minPrice": "0.10", "maxPrice": "1999999.80", "tickSize": "0.10"},
     "lotSizeFilter": {"maxOrderQty": "1190.000", "minOrderQty": "0.001", "qtyStep": "0.001"}},
    {"symbol": "BTC-27DEC24", "contractType": "LinearFutures", "status": "Trading",
     "baseCoin": "BTC", "quoteCoin": "USDC"},
    {"symbol": "BTCPERP", "contractType": "LinearPerpetual", "status": "Trading",
     "baseCoin": "BTC", "quoteCoin": "USDC"},
    {"symbol": "NEWUSDT", "contractType": "LinearPerpetual", "status": "PreLaunch",
     "baseCoin": "NEW", "quoteCoin": "USDT"},
    {"symbol": "ETHUSDT", "contractType": "LinearPerpetual", "status": "Trading",
     "baseCoin": "ETH", "quoteCoin": "USDT",
     "leverageFilter": {"maxLeverage": "abc"},
     "priceFilter": {"tickSize": "0.01"},
     "lotSizeFilter": {"minOrderQty": "0.01", "qtyStep": "0.01", "basePrecision": "0.0001"}}
  ]}, "time": 1719830000000})";

constexpr const char* kBybitSpot = R"({"retCode": 0, "retMsg": "OK", "result": {"category": "spot", "list": [
    {"symbol": "BTCUSDT", "baseCoin": "BTC", "quoteCoin": "USDT", "status": "Trading",
     "marginTrading": "utaOnly",
     "lotSizeFilter": {"basePrecision": "0.000001", "quotePrecision": "0.00000001",
                       "minOrderQty": "0.000048", "maxOrderQty": "71.73956243"},
     "priceFilter": {"tickSize": "0.01"}},
    {"symbol": "BTCUSDC", "baseCoin": "BTC", "quoteCoin": "USDC", "status": "Trading"},
    {"symbol": "OLDUSDT", "baseCoin": "OLD", "quoteCoin": "USDT", "status": "Closed"}
  ]}})";

TEST(BybitInstruments, LinearKeepsTradingUsdtPerpetuals) {
  Result<std::vector<SymbolRules>> r = read_bybit_instruments("linear", json::parse(kBybitLinear));
  ASSERT_TRUE(r.ok()) << r.error();
  // An unreadable leverage counts as 1x, the qty step is "qtyStep", not the
  // spot field.
  EXPECT_THAT(*r, ElementsAre(SymbolRules{"BTCUSDT", "BTC", "0.1", "0.001", 0.001, 100},
                              SymbolRules{"ETHUSDT", "ETH", "0.01", "0.01", 0.01, 1}));
}

TEST(BybitInstruments, SpotStepIsTheBasePrecision) {
  Result<std::vector<SymbolRules>> r = read_bybit_instruments("spot", json::parse(kBybitSpot));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_THAT(*r, ElementsAre(SymbolRules{"BTCUSDT", "BTC", "0.01", "0.000001", 0.000048, 1}));
}

TEST(BybitInstruments, ReplyWithoutListFails) {
  for (const char* body : {R"({"retCode": 10001, "retMsg": "params error", "result": {}})",
                           R"({"retCode": 0, "result": {"list": {}}})", R"({"list": []})", "[]"}) {
    SCOPED_TRACE(body);
    Result<std::vector<SymbolRules>> r = read_bybit_instruments("linear", json::parse(body));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "instruments-info: no list");
  }
}

// ---------------------------------------------------------------- fetches

// Points every host these fetches use at one mock venue, and puts the
// process-wide endpoint table and proxy map back afterwards.
class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = "{";
    for (const char* base : {"https://fapi.binance.com", "https://dapi.binance.com", "https://api.binance.com",
                             "https://fapi.asterdex.com", "https://sapi.asterdex.com", "https://api.bybit.com"}) {
      if (text.size() > 1) text += ",";
      text += "\"" + std::string(base) + "\":\"" + mock_.http_base() + "\"";
    }
    text += "}";
    Result<Endpoints> e = Endpoints::parse(text);
    ASSERT_TRUE(e.ok()) << e.error();
    set_endpoints(std::move(e).value());
  }
  void TearDown() override {
    set_endpoints(Endpoints{});
    install_proxy_registry({});
  }

  template <class T>
  T run(net::awaitable<T> body) {
    return block_on(runtime_, std::move(body));
  }

  // A proxy that refuses every connection: a request sent through it fails.
  static ProxySetting dead_proxy() {
    ProxySetting p;
    p.id = 99;
    p.host = "127.0.0.1";
    p.port = 1;
    p.kind = ProxyKind::http;
    return p;
  }

  Runtime runtime_{2};
  mock::MockVenue mock_;
};

TEST_F(FetchTest, ExchangeInfoAsksEachVenuesPathAndKeepsReplyOrder) {
  struct Case { const char* id; const char* path; };
  const Case kCases[] = {
      {"binance_usdm", "/fapi/v1/exchangeInfo"}, {"binance_coinm", "/dapi/v1/exchangeInfo"},
      {"binance_spot", "/api/v3/exchangeInfo"},  {"binance_margin", "/api/v3/exchangeInfo"},
      {"aster_usdm", "/fapi/v1/exchangeInfo"},   {"aster_spot", "/api/v1/exchangeInfo"},
  };
  mock_.on("GET", "/fapi/v1/exchangeInfo", mock::Reply{.body = kUsdmReply});
  for (const char* path : {"/dapi/v1/exchangeInfo", "/api/v3/exchangeInfo", "/api/v1/exchangeInfo"})
    mock_.on("GET", path, mock::Reply{.body = R"({"symbols": []})"});

  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    const std::size_t before = mock_.requests().size();
    Result<std::vector<SymbolRules>> r = run(fetch_binance_exchange_info(family(c.id)));
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<mock::Request> seen = mock_.requests();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().method, "GET");
    EXPECT_EQ(seen.back().target, c.path);  // no query
    if (std::string_view(c.id) == "binance_usdm") {
      EXPECT_THAT(symbols_of(*r), ElementsAre("ETHUSDT", "BTCUSDT", "1000PEPEUSDT"));
    }
  }
}

TEST_F(FetchTest, BybitAsksTheCategoryWithItsLimit) {
  mock_.on("GET", "/v5/market/instruments-info", [](const mock::Request& req) {
    return mock::Reply{.body = req.query.find("category=spot") == 0 ? kBybitSpot : kBybitLinear};
  });
  Result<std::vector<SymbolRules>> linear = run(fetch_bybit_instruments("linear"));
  ASSERT_TRUE(linear.ok()) << linear.error();
  EXPECT_THAT(symbols_of(*linear), ElementsAre("BTCUSDT", "ETHUSDT"));
  Result<std::vector<SymbolRules>> spot = run(fetch_bybit_instruments("spot"));
  ASSERT_TRUE(spot.ok()) << spot.error();
  EXPECT_THAT(symbols_of(*spot), ElementsAre("BTCUSDT"));

  std::vector<mock::Request> seen = mock_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/v5/market/instruments-info?category=linear&limit=1000");
  EXPECT_EQ(seen[1].target, "/v5/market/instruments-info?category=spot&limit=1000");
}

TEST_F(FetchTest, EachListGoesThroughItsOwnVenuesProxy) {
  mock_.on("GET", "/v5/market/instruments-info", mock::Reply{.body = kBybitLinear});
  mock_.on("GET", "/fapi/v1/exchangeInfo", mock::Reply{.body = kUsdmReply});
  mock_.on("GET", "/dapi/v1/exchangeInfo", mock::Reply{.body = R"({"symbols": []})"});

  // Spot follows bybit_spot's proxy, every other category bybit_linear's.
  install_proxy_registry({{"bybit_spot", dead_proxy()}});
  EXPECT_FALSE(run(fetch_bybit_instruments("spot")).ok());
  EXPECT_TRUE(run(fetch_bybit_instruments("linear")).ok());
  install_proxy_registry({{"bybit_linear", dead_proxy()}});
  EXPECT_TRUE(run(fetch_bybit_instruments("spot")).ok());
  EXPECT_FALSE(run(fetch_bybit_instruments("linear")).ok());

  // The exchangeInfo fetch takes the proxy of the descriptor's own id.
  install_proxy_registry({{"binance_usdm", dead_proxy()}});
  EXPECT_FALSE(run(fetch_binance_exchange_info(family("binance_usdm"))).ok());
  EXPECT_TRUE(run(fetch_binance_exchange_info(family("binance_coinm"))).ok());
}

TEST_F(FetchTest, FailuresCarryTheReadersText) {
  // Rate-limited: JSON, but no list.
  mock_.on("GET", "/fapi/v1/exchangeInfo",
           mock::Reply{.status = 429, .body = R"({"code": -1003, "msg": "Too many requests"})"});
  Result<std::vector<SymbolRules>> limited = run(fetch_binance_exchange_info(family("binance_usdm")));
  ASSERT_FALSE(limited.ok());
  EXPECT_EQ(limited.error(), "exchangeInfo: no symbols");

  // Not JSON at all: the JSON reader's text with the start of the body.
  mock_.on("GET", "/v5/market/instruments-info",
           mock::Reply{.status = 403, .body = "<html>blocked</html>", .content_type = "text/html"});
  Result<std::vector<SymbolRules>> html = run(fetch_bybit_instruments("linear"));
  ASSERT_FALSE(html.ok());
  EXPECT_THAT(html.error(), HasSubstr(": <html>blocked</html>"));
}

}  // namespace
