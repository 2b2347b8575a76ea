// --script as a trader tries a script before it trades: build/vantrel runs
// the script against the loopback mock's Binance USD-M book and prints each
// action instead of sending it.
#include "cli/script_console.h"

#include "console_run.h"
#include "scripts/examples.h"
#include "support/mock_venue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace console_run;
using testing::HasSubstr;
using testing::StartsWith;

// The only instrument the mock lists: the order prices and sizes expected below follow its tick of
// 0.10 and step of 0.001, and the unknown-symbol case relies on DOGEUSDT being absent.
constexpr const char* kExchangeInfo = R"({"symbols":[
  {"symbol":"BTCUSDT","contractType":"PERPETUAL","status":"TRADING","quoteAsset":"USDT","baseAsset":"BTC",
   "filters":[{"filterType":"PRICE_FILTER","tickSize":"0.10"},{"filterType":"LOT_SIZE","stepSize":"0.001","minQty":"0.001"}]}
]})";

// The price is pasted between the quotes of a JSON string, so it must be plain number text such as
// "64900.0".
std::string trade_frame(const char* price) {
  return std::string(R"({"stream":"btcusdt@aggTrade","data":{"e":"aggTrade","E":1,"s":"BTCUSDT","p":")") + price +
         R"(","q":"0.010","T":1,"m":false}})";
}

// Binance USD-M on loopback: its instruments, a depth snapshot of bid
// 65000 and ask 65100.5, and the streams.
class ScriptConsole : public ConsoleRun {
 protected:
  ScriptConsole() {
    venue.on("GET", "/fapi/v1/exchangeInfo", mock::Reply{.body = kExchangeInfo});
    venue.on("GET", "/fapi/v1/depth",
             mock::Reply{.body = R"({"lastUpdateId":100,"bids":[["65000.0","1"]],"asks":[["65100.5","2"]]})"});
    venue.on_ws("/public/stream", {});
    // Each connection gets a trade at 64900 as soon as it opens, so a script has a last price
    // without any push from the test.
    venue.on_ws("/market/stream", {.on_open = {trade_frame("64900.0")}});
    point({{"wss://fstream.binance.com", venue.ws_base()}, {"https://fapi.binance.com", venue.http_base()}});
  }
  std::string file(const std::string& name, std::string_view code) {
    const fs::path path = dir_.path() / name;
    write_file(path, std::string(code));
    return path.string();
  }

  mock::MockVenue venue;
};

TEST(ScriptConsoleLines, ActionsInTheInstrumentsDecimals) {
  EXPECT_EQ(dry_run_line(ScriptOrder{.buy = true, .price = 65100.46, .size = 0.0012}, "0.1", "0.001"),
            "order BUY 65100.5 0.001 GTC");
  EXPECT_EQ(dry_run_line(ScriptOrder{.buy = false, .ioc = true, .price = 0.123456789, .size = 2}, "", "1"),
            "order SELL 0.12345679 2 IOC");
  EXPECT_EQ(dry_run_line(ScriptCancel{"42"}, "0.1", "1"), "cancel 42");
  EXPECT_EQ(dry_run_line(ScriptSetLeverage{7}, "0.1", "1"), "leverage 7");
  EXPECT_EQ(dry_run_line(ScriptAlert{"hi"}, "0.1", "1"), "alert hi");
}

TEST_F(ScriptConsole, TheExamplesPrintTheirActions) {
  const std::span<const ScriptExample> examples = script_examples();
  // Asserted, because the examples are taken by index 0 to 2 below.
  ASSERT_EQ(examples.size(), 3u);
  // The breakout sees 64900 first, then the pushed 65100.
  std::thread later([this] {
    // Gives up after 10 seconds, so the join below cannot hang when the program fails before it
    // connects.
    if (!venue.wait_for_ws("/market/stream", 1, 10s)) return;
    // Leaves the script time to run at 64900 first. If 65100 came too early, it would see no move
    // across 65000 and place no order.
    std::this_thread::sleep_for(600ms);
    venue.push_ws("/market/stream", trade_frame("65100.0"));
  });
  RunResult breakout = run({"--script", file("breakout.lua", examples[0].code), "binance:BTCUSDT", "2", "100"});
  // The thread uses the fixture's mock and must end before the fixture does; a std::thread
  // destroyed while still joinable would also end the process.
  later.join();
  EXPECT_EQ(breakout.status, 0) << breakout.err;
  // The order goes at the ask of 65100.5, not at the trade price of 65100. The number of runs
  // depends on timing, so the expected text stops before it.
  EXPECT_THAT(breakout.out, HasSubstr("order BUY 65100.5 0.001 GTC\nlog пробой 65000: покупка по 65100.5\nruns: "));

  // Without an account there is no position: the trailing stop only runs.
  RunResult trailing = run({"--script", file("trailing.lua", examples[1].code), "binance:BTCUSDT", "1", "100"});
  EXPECT_EQ(trailing.status, 0) << trailing.err;
  EXPECT_THAT(trailing.out, StartsWith("runs: "));

  RunResult spread = run({"--script", file("spread.lua", examples[2].code), "binance:BTCUSDT", "1", "100"});
  EXPECT_EQ(spread.status, 0) << spread.err;
  // The gap is 65100.5 - 65000 = 100.5, which is 0.1546 % of the bid and prints as 0.155.
  EXPECT_THAT(spread.out, StartsWith("alert спред 0.155 % (65000 / 65100.5)\nruns: "));
}

// Status 0 means the script ended normally, 1 that it failed to compile or run, and 2 that the
// arguments, file, venue or symbol were refused before any run. Script errors go to standard
// output, refusals to standard error.
TEST_F(ScriptConsole, StopAFailureAndBadArguments) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;  // the whole output, or its start for a count of runs
    const char* err = "";
  };
  // The calls are printed in the order they are made, and the count of one run shows that nothing
  // was started after stop().
  const std::string stop = file("stop.lua", "log('a', 1) set_leverage(3) cancel_all() close() stop()");
  const std::string loop = file("loop.lua", "while true do end");
  const std::string bad = file("bad.lua", "x = = 1");
  const Case cases[] = {
      {"stop() ends it at once", {"--script", stop, "binance:BTCUSDT", "30"}, 0,
       "log a 1\nleverage 3\ncancel_all\nclose\nruns: 1\n"},
      {"a broken limit", {"--script", loop, "binance:BTCUSDT", "30"}, 1,
       "error: превышен предел операций: 1000000 за запуск\n"},
      {"a compile error", {"--script", bad, "binance:BTCUSDT"}, 1, "error: строка 1: unexpected symbol near '='\n"},
      {"no file", {"--script", (dir_.path() / "none.lua").string(), "binance:BTCUSDT"}, 2, "", "none.lua"},
      {"no symbol argument", {"--script", stop}, 2, "", "usage: vantrel --script FILE VENUE:SYMBOL"},
      {"an unknown venue", {"--script", stop, "nowhere:BTCUSDT"}, 2, "", "nowhere: unknown venue"},
      {"an unknown symbol", {"--script", stop, "binance:DOGEUSDT"}, 2, "", "binance_usdm: no symbol DOGEUSDT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto began = std::chrono::steady_clock::now();
    RunResult r = run(c.args, {}, 20s);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    // A case without an err text passes here whatever was printed, since every string contains the
    // empty one.
    EXPECT_THAT(r.err, HasSubstr(c.err));
    // Far below the 30 given to the first two cases, so a script that only ended when its time ran
    // out would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  }
}

}  // namespace
