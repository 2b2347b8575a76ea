// The console modes as a user runs them: build/vantrel with an option, its
// settings folder in a temporary place whose endpoints.json points every venue
// host at the loopback mock venue, the standard output captured.
#include "cli/console.h"

#include "cli/console_run.h"
#include "support/mock_venue.h"
#include "support/real_proxy.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

TEST(ConsoleMode, RecognisesExactlyTheFifteenOptions) {
  const std::pair<const char*, ConsoleMode> known[] = {
      {"--book", ConsoleMode::book},         {"--chat", ConsoleMode::chat},
      {"--feeds", ConsoleMode::feeds},       {"--check", ConsoleMode::check},
      {"--trades", ConsoleMode::trades},     {"--bnsyms", ConsoleMode::bnsyms},
      {"--bvuser", ConsoleMode::bvuser},     {"--bvbook", ConsoleMode::bvbook},
      {"--sprobe", ConsoleMode::sprobe},     {"--vprobe", ConsoleMode::vprobe},
      {"--wsprobe", ConsoleMode::wsprobe},   {"--account", ConsoleMode::account},
      {"--lbank-check", ConsoleMode::lbank_check},
      {"--self-update", ConsoleMode::self_update},
      {"--proxy-check", ConsoleMode::proxy_check},
  };
  for (const auto& [option, mode] : known) {
    EXPECT_EQ(console_mode(option), mode) << option;
  }
  // Case, appended text, halves of options, other lengths: the window opens.
  for (const char* other : {"", "-", "--", "--BOOK", "--Book", "--book=", "--bookx", "--wsprob", "--feeds ",
                            "BTCUSDT", "--proxy-chec", "--proxy-checks", "--lbank-check2", "--wsprobe1",
                            "--selfupdate", "--self-updat"}) {
    EXPECT_FALSE(console_mode(other)) << '"' << other << '"';
  }
}

using namespace console_run;


TEST_F(ConsoleRun, AnOptionThatIsNoModeOpensTheWindowInstead) {
  // Without a display the window cannot open: the one line naming DISPLAY and
  // status 1 show that the dispatch let the argument through.
  RunResult r = run({"--BNSYMS"}, {}, 10s);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("DISPLAY"));
  EXPECT_EQ(r.out, "");
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ConsoleRun, WsprobeReportsCountAndSummaryPerArgument) {
  mock::MockVenue venue;
  const std::string long_text(200, 'z');
  venue.on_ws("/x", {.on_open = {"first", "two \"quoted\"\n", long_text, "fourth"}});
  venue.on_ws("/y", {.on_message = [](const std::string& m) { return std::vector<std::string>{"echo:" + m}; }});
  const std::string x = venue.ws_base() + "/x";
  const std::string y = venue.ws_base() + "/y SEND hello";
  const fs::path dump = dir_.path() / "frames.txt";
  RunResult r = run({"--wsprobe", x, y}, {{"WSDUMP", dump.string()}});
  EXPECT_EQ(r.status, 0);
  // Three texts in the summary, each cut to 160 characters; the count has all four.
  const std::string summary = "first || two \\\"quoted\\\"\\n || " + std::string(160, 'z') + " || ";
  EXPECT_EQ(r.out, x + "\n   -> Ok(Ok((4, \"" + summary + "\")))\n" +  //
                       y + "\n   -> Ok(Ok((1, \"echo:hello || \")))\n");
  EXPECT_THAT(venue.received_ws("/y"), testing::ElementsAre("hello"));
  // Every text of every argument goes to the WSDUMP file, a line each.
  EXPECT_EQ(read_file(dump), "first\ntwo \"quoted\"\n\n" + long_text + "\nfourth\necho:hello\n");
}

TEST_F(ConsoleRun, WsprobeFailuresAndSilenceAreOutcomesNotStops) {
  mock::MockVenue quiet;   // accepts the upgrade and never sends
  quiet.on_ws("/q", {});
  mock::MockVenue mute({.silent = true});  // accepts TCP, never answers the handshake
  const std::string refused = "ws://127.0.0.1:1/none";
  const std::string q = quiet.ws_base() + "/q";
  const std::string m = mute.ws_base() + "/m";
  RunResult r = run({"--wsprobe", refused, q, m}, {}, 40s);
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, MatchesRegex(refused + "\n   -> Ok\\(Err\\(\"[^\n]+\"\\)\\)\n" +  //
                                  q + "\n   -> Ok\\(Ok\\(\\(0, \"\"\\)\\)\\)\n" +       //
                                  m + "\n   -> Err\\(Elapsed\\(\\(\\)\\)\\)\n"));
}

TEST_F(ConsoleRun, WsprobeWithoutArgumentsPrintsNothing) {
  RunResult r = run({"--wsprobe"}, {}, 10s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

constexpr const char* kExchangeInfo = R"({"symbols":[
  {"symbol":"ETHUSDT","contractType":"PERPETUAL","status":"TRADING","quoteAsset":"USDT","baseAsset":"ETH",
   "filters":[{"filterType":"PRICE_FILTER","tickSize":"0.01"},{"filterType":"LOT_SIZE","stepSize":"0.001","minQty":"0.001"}]},
  {"symbol":"XRPUSDT","contractType":"PERPETUAL","status":"TRADING","quoteAsset":"USDT","baseAsset":"XRP",
   "filters":[{"filterType":"PRICE_FILTER","tickSize":"0.0001"},{"filterType":"LOT_SIZE","stepSize":"0.1","minQty":"0.1"}]},
  {"symbol":"BTCUSDT","contractType":"PERPETUAL","status":"TRADING","quoteAsset":"USDT","baseAsset":"BTC",
   "filters":[{"filterType":"PRICE_FILTER","tickSize":"0.10"},{"filterType":"LOT_SIZE","stepSize":"0.001","minQty":"0.001"}]},
  {"symbol":"1000PEPEUSDT","contractType":"PERPETUAL","status":"TRADING","quoteAsset":"USDT","baseAsset":"1000PEPE",
   "filters":[{"filterType":"PRICE_FILTER","tickSize":"0.0000001"},{"filterType":"LOT_SIZE","stepSize":"1","minQty":"1"}]},
  {"symbol":"SOLUSDT","contractType":"CURRENT_QUARTER","status":"TRADING","quoteAsset":"USDT","baseAsset":"SOL",
   "filters":[{"filterType":"PRICE_FILTER","tickSize":"0.01"},{"filterType":"LOT_SIZE","stepSize":"1","minQty":"1"}]}
]})";

TEST_F(ConsoleRun, BnsymsPrintsTheProbeMarketsInReplyOrder) {
  mock::MockVenue venue;
  venue.on("GET", "/fapi/v1/exchangeInfo", mock::Reply{.body = kExchangeInfo});
  point({{"https://fapi.binance.com", venue.http_base()}});
  RunResult r = run({"--bnsyms"});
  EXPECT_EQ(r.status, 0);
  // The quarterly SOL contract is no perpetual: not kept, so not printed.
  EXPECT_EQ(r.out,
            "4 symbols\n"
            "ETHUSDT tick 0.01 step 0.001 min 0.001\n"
            "BTCUSDT tick 0.1 step 0.001 min 0.001\n"
            "1000PEPEUSDT tick 0.0000001 step 1 min 1\n");
  ASSERT_EQ(venue.requests().size(), 1u);
  EXPECT_EQ(venue.requests()[0].target, "/fapi/v1/exchangeInfo");
}

TEST_F(ConsoleRun, BnsymsPrintsOneErrorLine) {
  mock::MockVenue venue;
  venue.on("GET", "/fapi/v1/exchangeInfo", mock::Reply{.body = R"({"code":-1,"msg":"busy"})"});
  point({{"https://fapi.binance.com", venue.http_base()}});
  EXPECT_EQ(run({"--bnsyms"}).out, "ERROR exchangeInfo: no symbols\n");
  venue.on("GET", "/fapi/v1/exchangeInfo", mock::Reply{.status = 502, .body = "<html>bad gateway</html>"});
  RunResult r = run({"--bnsyms"});
  EXPECT_THAT(r.out, MatchesRegex("ERROR [^\n]+: <html>bad gateway</html>\n"));
}

// A venue that plays the IP echo service, Binance USD-M REST and both
// Binance stream hosts.
struct ProxyCheckVenue {
  ProxyCheckVenue() {
    venue.on("GET", "/", mock::Reply{.body = R"({"ip":"203.0.113.7"})"});
    venue.on("GET", "/fapi/v1/exchangeInfo", mock::Reply{.body = kExchangeInfo});
    std::vector<std::string> trades(7, R"({"e":"aggTrade","s":"BTCUSDT","p":"63000.1","q":"0.01"})");
    venue.on_ws("/market/stream", {.on_open = trades});
  }
  std::map<std::string, std::string> endpoints() const {
    return {{"https://api.ipify.org", venue.http_base()},
            {"https://fapi.binance.com", venue.http_base()},
            {"wss://fstream.binance.com", venue.ws_base()},
            {"wss://stream.binance.com:9443", venue.ws_base()}};
  }
  mock::MockVenue venue;
};

TEST_F(ConsoleRun, ProxyCheckRoutesEveryStepThroughTheProxy) {
  ProxyCheckVenue v;
  point(v.endpoints());
  auto proxy = mock::start_microsocks("u", "p");
  const std::string url = "socks5://u:p@127.0.0.1:" + std::to_string(proxy->port());

  RunResult ru = run({"--proxy-check", url});
  EXPECT_EQ(ru.status, 0);
  EXPECT_THAT(ru.out, MatchesRegex("check: работает · внешний IP 203\\.0\\.113\\.7 · [0-9]+ мс\n"
                                   "binance REST via proxy: 4 symbols\n"
                                   "binance WebSocket via proxy: 5 messages\n"));
  bool echo = false, rest = false, stream = false;
  for (const mock::Request& q : v.venue.requests()) {
    echo |= q.path == "/" && q.query == "format=json";
    rest |= q.path == "/fapi/v1/exchangeInfo";
    stream |= q.path == "/market/stream" && q.query == "streams=btcusdt@aggTrade";
  }
  EXPECT_TRUE(echo && rest && stream);

  english();
  RunResult re = run({"--proxy-check", url});
  EXPECT_THAT(re.out, StartsWith("check: working · external IP 203.0.113.7 · "));
}

TEST_F(ConsoleRun, ProxyCheckWithADeadProxyReachesNothing) {
  ProxyCheckVenue v;
  point(v.endpoints());
  english();
  RunResult r = run({"--proxy-check", "socks5://127.0.0.1:1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, MatchesRegex("check: not working: [^\n]+\n"
                                  "binance REST: [^\n]+\n"
                                  "binance WebSocket: [^\n]+\n"));
  // Nothing went around the proxy.
  EXPECT_EQ(v.venue.accepts(), 0u);
}

TEST_F(ConsoleRun, ProxyCheckWithoutAReadableUrlPrintsUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"--proxy-check"}, "usage: --proxy-check socks5://host:port\n"},
      {{"--proxy-check", "socks5://"}, "usage: --proxy-check socks5://host:port\n"},
      {{"--proxy-check", "https://u:p@127.0.0.1:3128"},
       "https proxies are not supported: use http or socks5\nusage: --proxy-check socks5://host:port\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunResult r = run(c.args, {}, 10s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
  }
}

// One venue playing Binance spot, Bybit spot and OKX: REST lists, depth
// snapshot and streams.
struct FeedsVenue {
  FeedsVenue() {
    venue.on("GET", "/api/v3/depth",
             mock::Reply{.body = R"({"lastUpdateId":100,"bids":[["63000.5","1"],["63000","2"]],"asks":[["63001","1.5"]]})"});
    venue.on("GET", "/api/v3/exchangeInfo", mock::Reply{.body = R"({"symbols":[
      {"symbol":"ETHUSDT","status":"TRADING","quoteAsset":"USDT","baseAsset":"ETH",
       "filters":[{"filterType":"PRICE_FILTER","tickSize":"0.01"},{"filterType":"LOT_SIZE","stepSize":"0.0001","minQty":"0.0001"}]},
      {"symbol":"BTCUSDT","status":"TRADING","quoteAsset":"USDT","baseAsset":"BTC",
       "filters":[{"filterType":"PRICE_FILTER","tickSize":"0.01000000"},{"filterType":"LOT_SIZE","stepSize":"0.00001000","minQty":"0.00001000"}]}]})"});
    // Depth and trade streams share the path: each reader skips the other's events.
    venue.on_ws("/stream",
                {.on_open = {R"({"stream":"btcusdt@depth@100ms","data":{"e":"depthUpdate","E":1,"s":"BTCUSDT","U":101,"u":101,"b":[["62999","4"]],"a":[]}})",
                             R"({"stream":"btcusdt@aggTrade","data":{"e":"aggTrade","E":1,"s":"BTCUSDT","p":"63000.5","q":"0.1","T":1,"m":false}})"}});
    venue.on("GET", "/v5/market/instruments-info", mock::Reply{.body = R"({"retCode":0,"result":{"list":[
      {"symbol":"BTCUSDT","status":"Trading","quoteCoin":"USDT","baseCoin":"BTC","priceFilter":{"tickSize":"0.01"},
       "lotSizeFilter":{"basePrecision":"0.000001","minOrderQty":"0.000048"}}]}})"});
    venue.on_ws("/v5/public/spot", {.on_message = [](const std::string& m) {
      if (m.find("subscribe") == std::string::npos) return std::vector<std::string>{};
      return std::vector<std::string>{
          R"({"topic":"orderbook.200.BTCUSDT","type":"snapshot","ts":1,"data":{"s":"BTCUSDT","b":[["62990","1"]],"a":[["63010","2"],["63020","1"]],"u":1,"seq":1}})"};
    }});
    venue.on("GET", "/api/v5/public/instruments", mock::Reply{.body = R"({"code":"0","data":[
      {"instId":"BTC-USDT","instType":"SPOT","state":"live","baseCcy":"BTC","quoteCcy":"USDT","tickSz":"0.1","lotSz":"0.00000001","minSz":"0.00001","lever":"10"}]})"});
  }
  std::map<std::string, std::string> endpoints() const {
    return {{"https://api.binance.com", venue.http_base()}, {"wss://stream.binance.com:9443", venue.ws_base()},
            {"https://api.bybit.com", venue.http_base()},   {"wss://stream.bybit.com", venue.ws_base()},
            {"https://www.okx.com", venue.http_base()}};
  }
  mock::MockVenue venue;
};

TEST_F(ConsoleRun, FeedsReportsEachSelectedBookInTableOrder) {
  FeedsVenue v;
  point(v.endpoints());
  // Any order, repeats and ids without a probe market: table order, once each.
  RunResult r = run({"--feeds", "okx_spot", "bybit_spot", "binance_spot", "binance_usdm", "binance_spot"}, {}, 60s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "binance_spot  BTCUSDT        bid Some(63000.5) ask Some(63001.0) lv 3/1 trades    1 last Some(63000.5) "
            "| 2 instr, BTC: tick 0.01 step 0.00001 mult 1\n"
            "bybit_spot    BTCUSDT        bid Some(62990.0) ask Some(63010.0) lv 1/2 trades    0 last None "
            "| 1 instr, BTC: tick 0.01 step 0.000001 mult 1\n"
            // OKX's stream host is not pointed at this mock: an empty book beside its instrument.
            "okx_spot      BTC-USDT       bid None ask None lv 0/0 trades    0 last None "
            "| 1 instr, BTC: tick 0.1 step 0.00000001 mult 1\n");
}

TEST_F(ConsoleRun, FeedsTurnsAFailedListIntoItsLine) {
  FeedsVenue v;
  v.venue.on("GET", "/api/v3/exchangeInfo", mock::Reply{.body = R"({"code":-1})"});
  point(v.endpoints());
  RunResult r = run({"--feeds", "binance_spot"}, {}, 60s);
  EXPECT_THAT(r.out, testing::EndsWith("| symbols ERROR exchangeInfo: no symbols\n"));
}

TEST_F(ConsoleRun, BookPrintsTenLinesOfTheBinanceBook) {
  mock::MockVenue venue;
  venue.on("GET", "/fapi/v1/depth",
           mock::Reply{.body = R"({"lastUpdateId":100,"bids":[["100.0","1.5"],["99.5","2"]],"asks":[["100.5","3"]]})"});
  venue.on_ws("/public/stream", {});
  venue.on_ws("/market/stream",
              {.on_open = {R"({"stream":"btcusdt@aggTrade","data":{"e":"aggTrade","E":1,"s":"BTCUSDT","p":"100.25","q":"2","T":1,"m":true}})"}});
  point({{"https://fapi.binance.com", venue.http_base()}, {"wss://fstream.binance.com", venue.ws_base()}});
  RunResult r = run({"--book", "binance:BTCUSDT"}, {}, 60s);
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 10u) << r.out;
  // The trade's event time (1 ms after 1970) sets the lag.
  EXPECT_THAT(lines.back(),
              MatchesRegex("ask Some\\(100\\.5\\) bid Some\\(100\\.0\\) last Some\\(100\\.25\\) \\| levels a=1 b=2 \\| "
                           "asks at/below best bid: 0 \\| trades 1 \\| lag Some\\([0-9]+\\) ms"));
}

}  // namespace
