// --feeds over every probe market at once: each venue family plays its own
// loopback mock, scripted to show best bid 100, best ask 101 and a trade at
// 100.5, and every line must show exactly that book.
#include "cli/console_run.h"
#include "support/mock_venue.h"

#include "streams/apex_mock.h"
#include "streams/bingx_mock.h"
#include "streams/bitfinex_mock.h"
#include "streams/bitget_mock.h"
#include "streams/bitunix_mock.h"
#include "streams/cdc_mock.h"
#include "streams/edgex_mock.h"
#include "streams/gate_mock.h"
#include "streams/grvt_mock.h"
#include "streams/htx_mock.h"
#include "streams/hyperliquid_mock.h"
#include "streams/kraken_mock.h"
#include "streams/kucoin_mock.h"
#include "streams/lbank_mock.h"
#include "streams/lighter_mock.h"
#include "streams/mexc_ourbit_mock.h"
#include "streams/okx_blofin_mock.h"
#include "streams/orangex_mock.h"
#include "streams/phemex_mock.h"
#include "streams/upbit_bithumb_mock.h"
#include "streams/weex_coinw_mock.h"
#include "streams/whitebit_mock.h"
#include "streams/xt_mock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>

namespace {

using namespace console_run;
using Bases = std::vector<std::pair<std::string, std::string>>;

// The Binance family and Bybit: a REST snapshot of 100 / 101 and a trade at
// 100.5 on every path their feeds open.
void script_binance_bybit(mock::MockVenue& m) {
  const std::string depth = R"({"lastUpdateId":100,"E":1,"T":1,"bids":[["100","1"]],"asks":[["101","1"]]})";
  for (const char* path : {"/api/v3/depth", "/dapi/v1/depth", "/fapi/v1/depth", "/api/v1/depth"})
    m.on("GET", path, mock::Reply{.body = depth});
  mock::WsScript binance{
      .on_open = {R"({"stream":"btcusdt@depth@100ms","data":{"e":"depthUpdate","E":1,"T":1,"s":"BTCUSDT","U":101,"u":101,"pu":100,"b":[["99","1"]],"a":[]}})",
                  R"({"stream":"btcusdt@aggTrade","data":{"e":"aggTrade","E":1,"s":"BTCUSDT","p":"100.5","q":"0.1","T":1,"m":false}})"}};
  for (const char* path : {"/stream", "/public/stream", "/market/stream"}) m.on_ws(path, binance);
  m.on_ws("/v5/public/spot", {.on_message = [](const std::string& msg) {
            if (msg.find("subscribe") == std::string::npos) return std::vector<std::string>{};
            return std::vector<std::string>{
                R"({"topic":"orderbook.200.BTCUSDT","type":"snapshot","ts":1,"data":{"s":"BTCUSDT","b":[["100","1"]],"a":[["101","1"]],"u":1,"seq":1}})",
                R"({"topic":"publicTrade.BTCUSDT","type":"snapshot","ts":1,"data":[{"T":1,"s":"BTCUSDT","S":"Buy","v":"0.1","p":"100.5","i":"1"}]})"};
          }});
}
const Bases kBinanceBybitBases = {
    {"https://api.binance.com", "http"},   {"wss://stream.binance.com:9443", "ws"}, {"https://dapi.binance.com", "http"},
    {"wss://dstream.binance.com", "ws"},   {"https://fapi.asterdex.com", "http"},   {"wss://fstream.asterdex.com", "ws"},
    {"https://sapi.asterdex.com", "http"}, {"wss://sstream.asterdex.com", "ws"},    {"https://api.bybit.com", "http"},
    {"wss://stream.bybit.com", "ws"},
};

struct Family {
  const Bases& bases;
  std::function<void(mock::MockVenue&)> script;
};

TEST(FeedsConsole, EveryProbeMarketShowsTheBookItsVenueSent) {
  if (!std::getenv("VANTREL_BIN")) GTEST_SKIP() << "VANTREL_BIN is not set";
  using namespace streamtest;
  const Family families[] = {
      {kBinanceBybitBases, script_binance_bybit},
      {kOkxBlofinBases, script_okx_blofin},     {kBitgetBases, script_bitget},
      {kBitfinexBases, script_bitfinex},        {kKrakenBases, script_kraken},
      {kUpbitBithumbBases, script_upbit_bithumb}, {kGateBases, script_gate},
      {kCdcBases, script_cdc},                  {kWhitebitBases, script_whitebit},
      {kPhemexBases, script_phemex},            {kOrangexBases, script_orangex},
      {kMexcOurbitBases, script_mexc_ourbit},   {kWeexCoinwBases, script_weex_coinw},
      {kHtxBases, script_htx},                  {kBingxBases, script_bingx},
      {kKucoinBases, script_kucoin},            {kLbankBases, script_lbank},
      {kXtBases, script_xt},                    {kBitunixBases, script_bitunix},
      {kHyperliquidBases, script_hyperliquid},  {kLighterBases, script_lighter},
      {kEdgexBases, script_edgex},              {kApexBases, script_apex},
      {kGrvtBases, script_grvt},
  };
  std::vector<std::unique_ptr<mock::MockVenue>> mocks;
  std::map<std::string, std::string> table;
  for (const Family& f : families) {
    mocks.push_back(std::make_unique<mock::MockVenue>());
    f.script(*mocks.back());
    for (const auto& [base, kind] : f.bases) {
      auto [at, fresh] = table.emplace(base, kind == "ws" ? mocks.back()->ws_base() : mocks.back()->http_base());
      EXPECT_TRUE(fresh) << base << " belongs to two families";
    }
  }
  TempDir dir;
  write_file(dir.settings() / "endpoints.json", endpoints_json(table));
  RunResult r = run_vantrel({"--feeds"}, dir.path(), {}, 60s);
  EXPECT_EQ(r.status, 0);

  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 52u) << r.out;
  const std::regex live(R"([a-z_]+ +\S+ +bid Some\(100\.0\) ask Some\(101\.0\) lv \d+/\d+ trades +\d+ last Some\(100\.5\) \| .*)");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, live)) << line;
  EXPECT_EQ(r.err.find("CROSSED"), std::string::npos);
}

}  // namespace
