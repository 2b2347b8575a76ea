#include "borvex/symbols.h"

#include "borvex_test_support.h"
#include "net/proxy.h"
#include "venues/instrument_cases.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace borvex_test;

namespace {

const std::string kUsdt = R"({"code":200,"data":{"futuresSymbol":[
  {"symbolId":"ETH-SWAP-USDT","symbolName":"ETHUSDT","digitMerge":"0.01,0.1,1","minTradeQuantity":"0.001",
   "maxTradeQuantity":"500","baseTokenFutures":{"contractMultiplier":"0.01","maxLeverage":"125","riskLimits":[
     {"riskLimitAmount":"200000","maxLeverage":"50"},{"riskLimitAmount":"100000","maxLeverage":"125"},
     {"riskLimitAmount":"100000","maxLeverage":"75"},{"riskLimitAmount":"x","maxLeverage":"5"}]}},
  {"symbolId":"BTC-SWAP-USDT","symbolName":"BTCUSDT","maxTradeQuantity":"0",
   "baseTokenFutures":{"contractMultiplier":"0","maxLeverage":"0"}},
  5,
  {"symbolId":"A-SWAP","minTradeQuantity":2,"baseTokenFutures":{"contractMultiplier":"-2","maxLeverage":125}}
]}})";
const std::string kUsdc = R"({"data":{"futuresSymbol":[
  {"symbolId":"BTC-SWAP-USDT","symbolName":"second copy"},
  {"symbolId":"ZZ-USDC","digitMerge":"","baseTokenFutures":{"maxLeverage":"9999999999.5"}}]}})";

BorvexSymbol symbol(std::string id, std::string name, std::vector<std::string> steps, std::string step, double min,
                    double mult, std::uint32_t lev) {
  return BorvexSymbol{std::move(id), std::move(name), std::move(steps), std::move(step), "borvex", min, mult, lev};
}

const std::vector<BorvexSymbol> kLoaded = {
    symbol("A-SWAP", "", {""}, "1", 0, 1, 20),
    symbol("BTC-SWAP-USDT", "BTCUSDT", {""}, "1", 0, 1, 20),
    symbol("ETH-SWAP-USDT", "ETHUSDT", {"0.01", "0.1", "1"}, "0.01", 0.001, 0.01, 125),
    symbol("ZZ-USDC", "", {""}, "1", 0, 1, 4294967295u),
};

BorvexSymbol other_venue() { return BorvexSymbol{"BTCUSDT", "BTC", {"0.1"}, "0.001", "okx_usdt", 0.001, 1, 100}; }

TEST(BorvexSymbols, AReplyGivesItsContractsWithTheDefaultsAndRiskLimits) {
  std::vector<BorvexSymbol> out;
  read_borvex_symbols(kUsdt, out);
  ASSERT_EQ(out.size(), 3u);  // the element that is no object is left out
  EXPECT_EQ(out[0], kLoaded[2]);
  EXPECT_EQ(out[1], kLoaded[1]);
  EXPECT_EQ(out[2], kLoaded[0]);

  std::optional<BorvexRiskLimits> eth = borvex_risk_limits("ETH-SWAP-USDT");
  ASSERT_TRUE(eth);
  ASSERT_EQ(eth->tiers.size(), 2u);
  EXPECT_EQ(eth->tiers[0].notional, 100000);
  EXPECT_EQ(eth->tiers[0].max_leverage, 125u);  // the first of two equal amounts
  EXPECT_EQ(eth->tiers[1].notional, 200000);
  EXPECT_EQ(eth->max_trade_quantity, 500);
  std::optional<BorvexRiskLimits> btc = borvex_risk_limits("BTC-SWAP-USDT");
  ASSERT_TRUE(btc);
  EXPECT_TRUE(btc->tiers.empty());
  EXPECT_EQ(btc->max_trade_quantity, DBL_MAX);
  EXPECT_FALSE(borvex_risk_limits("NOPE"));

  // Not JSON, or no list where it belongs: nothing appended.
  for (const char* body : {"", "<html>", "{\"data\":5}", "{\"data\":{\"futuresSymbol\":{}}}", "[1]"}) {
    read_borvex_symbols(body, out);
    EXPECT_EQ(out.size(), 3u) << body;
  }
}

TEST(BorvexSymbols, DamagedRepliesNeverCrashAndKeepTheDefaults) {
  std::size_t tried = 0;
  instrument_cases::for_each_mutation(json::parse(kUsdt), [&](const json::value& damaged) {
    std::vector<BorvexSymbol> out;
    read_borvex_symbols(write_json(damaged), out);
    ++tried;
    ASSERT_LE(out.size(), 4u);
    for (const BorvexSymbol& s : out) {
      EXPECT_FALSE(s.price_steps.empty());
      EXPECT_GT(s.contract_multiplier, 0);
      EXPECT_GE(s.max_leverage, 1u);
      EXPECT_TRUE(std::isfinite(s.min_trade_quantity));
    }
  });
  EXPECT_GT(tried, 20u);
  for (std::size_t cut = 0; cut < kUsdt.size(); cut += 7) {
    std::vector<BorvexSymbol> out;
    read_borvex_symbols(std::string_view(kUsdt).substr(0, cut), out);
    EXPECT_TRUE(out.empty());
  }
}

TEST(BorvexSymbols, TheScreenListTakesTheBorvexEntries) {
  const std::vector<Instrument> got = borvex_instruments({kLoaded[2], other_venue()});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Instrument{"ETH-SWAP-USDT", "ETHUSDT", "0.01", "0.01", 0.001, 0.01, 125}));
}

class BorvexSymbolLoad : public testing::Test {
 protected:
  void SetUp() override {
    point_borvex(m_);
    replace_venue_symbols("borvex", {});
    replace_venue_symbols("okx_usdt", {other_venue()});
    before_ = borvex_symbols();
  }
  void TearDown() override {
    set_endpoints(Endpoints{});
    install_proxy_registry({});
  }
  void answer(int session_status) {
    m_.on("GET", "/capi/v3/basic/symbol/futures", [session_status](const mock::Request& r) {
      const bool usdc = r.query.find("business_type=USDC") != std::string::npos;
      const bool with_session = r.query.find("c_token=") != std::string::npos;
      if (with_session && session_status != 200) return mock::Reply{.status = session_status, .body = "{}"};
      return mock::Reply{.body = usdc ? kUsdc : kUsdt};
    });
  }
  std::vector<BorvexSymbol> borvex_entries() const {
    std::vector<BorvexSymbol> out;
    for (const BorvexSymbol& s : *borvex_symbols())
      if (s.venue == "borvex") out.push_back(s);
    return out;
  }
  std::vector<std::string> log_texts() const {
    std::vector<std::string> out;
    for (const std::string& l : log_.lines()) out.push_back(l.substr(l.find("] ") + 2));
    return out;
  }
  mock::MockVenue m_;
  Runtime rt_{2};
  AppLog log_;
  BorvexSymbolList before_;
};

TEST_F(BorvexSymbolLoad, TheSessionPathAsksUsdtThenUsdcWithTheBrowserHeaders) {
  answer(200);
  BorvexSessionPtr s = stopped_session("c_token=a/b; d=dev1");
  block_on(rt_, load_borvex_symbols(s, &log_));
  EXPECT_EQ(log_texts(), std::vector<std::string>{"инструменты Borvex: 4"});
  EXPECT_EQ(borvex_entries(), kLoaded);
  ASSERT_EQ(borvex_symbols()->size(), 5u);
  EXPECT_EQ(borvex_symbols()->front(), other_venue());  // other venues' entries stay, first
  EXPECT_EQ(before_->size(), 1u);                       // an older copy never changes
  EXPECT_EQ(find_borvex_symbol("ETH-SWAP-USDT"), kLoaded[2]);
  EXPECT_FALSE(find_borvex_symbol("BTCUSDT"));

  std::vector<mock::Request> r = m_.requests();
  ASSERT_EQ(r.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string business = i == 0 ? "USDT" : "USDC";
    EXPECT_EQ(r[i].method, "GET");
    EXPECT_EQ(r[i].target, "/capi/v3/basic/symbol/futures?r=1700000000000&c_token=a%2Fb&Platform=&business_type=" +
                               business);
    std::vector<std::string> names;
    for (const auto& [name, value] : r[i].headers)
      if (name != "Host") names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"platformId", "d", "channel", "tz", "osLanguage", "Accept",
                                               "Accept-Language", "device_brand", "User-Agent", "traceId", "Origin",
                                               "Referer", "Cookie"}));
    EXPECT_EQ(r[i].header("Cookie"), "c_token=a/b; d=dev1");
  }
}

TEST_F(BorvexSymbolLoad, WithoutASessionOrAfterAFailureThePlainRequestHasItsFiveHeaders) {
  answer(401);
  BorvexSessionPtr s = stopped_session("c_token=tok");
  for (BorvexSessionPtr session : {BorvexSessionPtr(), stopped_session(""), s}) {
    replace_venue_symbols("borvex", {});
    const std::size_t seen = m_.requests().size();
    block_on(rt_, load_borvex_symbols(session, &log_));
    EXPECT_EQ(borvex_entries(), kLoaded);
    std::vector<mock::Request> r = m_.requests();
    r.erase(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(seen));
    // With the session: its request first, then the plain one, per type.
    std::vector<mock::Request> plain;
    for (const mock::Request& q : r)
      if (q.query.find("c_token") == std::string::npos) plain.push_back(q);
    EXPECT_EQ(r.size(), session == s ? 4u : 2u);
    ASSERT_EQ(plain.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(plain[i].target,
                std::string("/capi/v3/basic/symbol/futures?business_type=") + (i == 0 ? "USDT" : "USDC") + "&Platform=");
      mock::Headers headers;
      for (const auto& [name, value] : plain[i].headers)
        if (name != "Host" && !(name == "Accept" && value == "*/*")) headers.emplace_back(name, value);
      EXPECT_EQ(headers, (mock::Headers{{"Origin", "https://www.borvex.example"},
                                        {"Referer", "https://www.borvex.example/"},
                                        {"platformId", "30"},
                                        {"channel", "official"},
                                        {"User-Agent", std::string(kBorvexUserAgent)}}));
    }
  }
}

TEST_F(BorvexSymbolLoad, NothingLoadedLogsOneLineAndKeepsTheList) {
  replace_venue_symbols("borvex", {kLoaded[0]});
  m_.on("GET", "/capi/v3/basic/symbol/futures", mock::Reply{.status = 503, .body = "down"});
  block_on(rt_, load_borvex_symbols(stopped_session("c_token=t"), &log_));
  // The host nobody set: nothing is sent at all.
  point_borvex(m_, /*with_api=*/false);
  block_on(rt_, load_borvex_symbols(nullptr, &log_));
  // Without a Borvex connection the same failure is a quiet notice.
  block_on(rt_, load_borvex_symbols(nullptr, &log_, /*quiet=*/true));
  EXPECT_EQ(log_texts(), (std::vector<std::string>{"Borvex symbol list ERROR: could not load",
                                                   "Borvex symbol list ERROR: could not load",
                                                   "инструменты Borvex не загрузились"}));
  EXPECT_EQ(m_.requests().size(), 4u);
  EXPECT_EQ(borvex_entries(), std::vector<BorvexSymbol>{kLoaded[0]});
}

TEST_F(BorvexSymbolLoad, ThePlainRequestGoesThroughTheBorvexProxyNeverDirect) {
  answer(200);
  // A proxy nobody listens on: a request through it fails; one sent direct
  // would reach the mock.
  install_proxy_registry({{"borvex", dead_proxy(ProxyKind::http)}});
  block_on(rt_, load_borvex_symbols(nullptr, &log_));
  auto proxied = std::make_shared<BorvexSession>();
  proxied->client = borvex_http_client();
  block_on(rt_, load_borvex_symbols(proxied, &log_));
  EXPECT_EQ(m_.accepts(), 0u);
  EXPECT_EQ(log_texts().size(), 2u);
  EXPECT_TRUE(borvex_entries().empty());
}

}  // namespace
