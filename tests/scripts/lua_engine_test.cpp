// The Lua engine as a script meets it: the sandbox and each limit stopping
// the script with its own text, state across runs, the runner's grid and
// its wake-ups, and the API reading the script's book.
#include "scripts/lua_engine.h"

#include "scripts/examples.h"
#include "scripts/reference_feed.h"
#include "shell/lang.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using clock_type = std::chrono::steady_clock;

// One started script on its own thread, its commands and log lines taken
// in order through the dry-run hooks (or its queue with `queued`).
class Started {
 public:
  // The market values set bounds that the tests rely on: a maximum leverage of 20 makes 21 the
  // first refused, and the tick of 0.1 and lot of 0.001 drive the rounding. The run refers to
  // slots and a book that a test may fill before start().
  explicit Started(std::string code, std::int64_t interval_ms = 100, bool queued = false) {
    record_.id = 7;
    record_.name = "t";
    record_.sym = "BTCUSDT";
    record_.code = std::move(code);
    run_.record = record_;
    run_.market.venue_id = "binance_usdm";
    run_.market.tick = 0.1;
    run_.market.lot = 0.001;
    run_.market.tick_decimals = 1;
    run_.market.lot_decimals = 3;
    run_.market.max_leverage = 20;
    run_.interval_ms = interval_ms;
    run_.book = new_book();
    run_.open_orders = make_shared_slot<std::vector<OpenOrder>>();
    run_.positions = make_shared_slot<std::vector<Position>>();
    runtime_.connection = 1;
    runtime_.symbol = "BTCUSDT";
    // Without these hooks commands go to the runtime's queue and log lines to its log, where a
    // queued test reads them. wait_logs() and logs() see hooked lines only, so they are of no use
    // with queued set.
    if (!queued) {
      // The hooks run on the script's thread while the test reads from its own, hence the lock.
      // They hold this, so the object must outlive the thread.
      run_.dry_command = [this](const ScriptCommand& c) {
        std::lock_guard lock(mu_);
        commands_.push_back(c);
      };
      run_.dry_log = [this](std::string_view line) {
        std::lock_guard lock(mu_);
        logs_.emplace_back(line);
      };
    }
  }
  // Stops and joins before the members go: the thread uses run_ and runtime_, and destroying a
  // joinable std::thread ends the process. After a successful wait_end() there is nothing left to
  // join.
  ~Started() {
    runtime_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

  ScriptRun& run() { return run_; }
  ScriptRuntime& runtime() { return runtime_; }

  // The compile's error, or "" once the thread runs.
  std::string start() {
    LuaScriptEngine engine;
    Result<std::shared_ptr<CompiledScript>> compiled = engine.compile(record_);
    if (!compiled.ok()) return compiled.error();
    started_ = clock_type::now();
    // The lambda holds its own share of the compiled script, since the local result is gone once
    // start() returns. run_ is passed by reference, so a test must finish setting it up before
    // this point.
    thread_ = std::thread([this, script = compiled.value()] {
      script->run(runtime_, run_);
      ended_ = clock_type::now();
    });
    return {};
  }
  // Joins the thread if it ends within `limit`; how long it ran.
  std::optional<clock_type::duration> wait_end(clock_type::duration limit = 5s) {
    const auto deadline = clock_type::now() + limit;
    while (clock_type::now() < deadline) {
      // The flag is polled, and the limit bounds only the wait for it. If the test itself asked
      // for the stop, the flag is already set and join() blocks until the runner returns.
      if (runtime_.stop->load()) {
        thread_.join();
        // ended_ is written by the script's thread without a lock; the join just above is what
        // makes reading it valid.
        return ended_ - started_;
      }
      std::this_thread::sleep_for(2ms);
    }
    // The thread is still running in this case, and the destructor will stop it.
    return std::nullopt;
  }
  bool wait_logs(std::size_t n, clock_type::duration limit = 3s) {
    const auto deadline = clock_type::now() + limit;
    while (clock_type::now() < deadline) {
      if (logs().size() >= n) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  std::vector<std::string> logs() {
    std::lock_guard lock(mu_);
    // Returns a copy, so the caller can walk the lines while the script goes on adding more.
    return logs_;
  }
  std::vector<ScriptCommand> commands() {
    std::lock_guard lock(mu_);
    return commands_;
  }

 private:
  ScriptRecord record_;
  ScriptRun run_;
  ScriptRuntime runtime_;
  std::thread thread_;
  clock_type::time_point started_, ended_;
  // Guards commands_ and logs_, the two members that both threads touch while the script runs.
  std::mutex mu_;
  std::vector<ScriptCommand> commands_;
  std::vector<std::string> logs_;
};

TEST(LuaLimits, EachStopsTheScriptWithItsOwnTextWithinASecond) {
  struct Case {
    const char* name;
    std::string code;
    const char* text;  // in the status's error, or the compile's refusal
    bool at_compile = false;
  };
  // 300 nested brackets around a 1 are valid Lua, so the refusal can come only from the nesting
  // limit and not from a syntax error.
  std::string deep = "return ";
  for (int i = 0; i < 300; ++i) deep += "(";
  deep += "1";
  for (int i = 0; i < 300; ++i) deep += ")";
  const Case cases[] = {
      {"an endless loop", "while true do end", "превышен предел операций: 1000000 за запуск"},
      {"an endless loop that pcall guards",
       "while true do pcall(function() while true do end end) end", "превышен предел операций"},
      {"deep recursion", "local function f(n) return 1 + f(n + 1) end f(1)", "превышен предел глубины вызовов: 100"},
      {"recursion under pcall", "local function f() pcall(f) end f() while true do end",
       "превышен предел глубины вызовов: 100"},
      {"a memory bomb", "local t = {} for i = 1, 1e9 do t[i] = ('x'):rep(1024) .. i end",
       "превышен предел памяти: 16 МиБ"},
      {"a string doubled past the bound", "local s = 'x' for i = 1, 40 do s = s .. s end",
       "превышен предел памяти: 16 МиБ"},
      {"string.rep of a gigabyte", "local s = string.rep('x', 1e9)",
       "строка 1: превышен предел размера строки: string.rep больше 64 КиБ"},
      {"a binary chunk", std::string("\x1bLua\x54\x00", 6) + "junk",
       "двоичный код не принимается: скрипт загружается только как текст", true},
      {"os.execute", "os.execute('touch /tmp/x')", "строка 1: os.execute недоступна: модуль os в скриптах не открыт"},
      {"io.open", "io.open('/etc/passwd')", "io.open недоступна"},
      {"require", "local x = require('os')", "строка 1: require недоступна в скриптах"},
      {"load", "load('return 1')()", "load недоступна в скриптах"},
      {"dofile", "dofile('/etc/passwd')", "dofile недоступна в скриптах"},
      {"collectgarbage", "collectgarbage()", "collectgarbage недоступна в скриптах"},
      {"debug", "debug.sethook()", "debug.sethook недоступна"},
      {"coroutine", "coroutine.wrap(function() end)()", "coroutine.wrap недоступна"},
      {"string.dump", "string.dump(print)", "string.dump недоступна в скриптах"},
      {"a pattern function", "local a = string.match('abc', 'b')",
       "строка 1: string.match: поиск по шаблону в скриптах запрещён"},
      {"gsub through a string's method", "local s = ('abc'):gsub('b', 'c')", "string.gsub: поиск по шаблону"},
      {"a __gc metatable", "setmetatable({}, {__gc = function() end})",
       "строка 1: setmetatable: метаметод __gc в скриптах запрещён"},
      {"21 actions in one run", "for i = 1, 21 do cancel('x' .. i) end", "превышен предел действий: 20 за запуск"},
      {"code over 64 KiB", "-- " + std::string(65 * 1024, 'x'), "превышен предел размера кода", true},
      {"brackets past the parser's limit", deep, "превышен предел вложенности выражения", true},
      {"a syntax error", "x = = 1", "строка 1: unexpected symbol near '='", true},
      {"a run-time error", "\nlocal t = nil\nt.x = 1", "строка 3: attempt to index a nil value (local 't')"},
      {"a price that is no number", "buy(0/0, 1)", "строка 1: buy: цена должна быть конечным числом больше 0"},
      {"a size at zero", "sell(100, 0)", "sell: величина должна быть конечным числом больше 0"},
      {"a leverage past the maximum", "set_leverage(21)", "set_leverage: плечо — целое число от 1 до 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Started s(c.code, 100);
    // Refusals at compile time are returned here with no thread started, so those cases have no
    // status to look at and end at the continue.
    const std::string refused = s.start();
    if (c.at_compile) {
      EXPECT_THAT(refused, HasSubstr(c.text));
      continue;
    }
    ASSERT_EQ(refused, "");
    std::optional<clock_type::duration> took = s.wait_end();
    ASSERT_TRUE(took) << "the script did not stop";
    EXPECT_LT(*took, 1s);
    const ScriptStatus status = s.runtime().status->get();
    EXPECT_EQ(status.state, ScriptState::failed);
    EXPECT_THAT(status.error, HasSubstr(c.text));
    // The same text has to reach three places: the status, the end reason and the last line of the
    // runtime's log, which is filled even though this script's own lines go to the hook.
    EXPECT_EQ(s.runtime().end_reason->get(), status.error);
    ASSERT_FALSE(s.runtime().log->lines().empty());
    EXPECT_THAT(s.runtime().log->lines().back(), HasSubstr("скрипт остановлен: " + status.error));
  }
}

TEST(LuaSandbox, FindIsAPlainSearchAndPcallStillWorks) {
  // As a pattern, the first search would retry a huge number of splits of 160 letters before
  // failing; as plain text it is simply not found. In the second line an explicit false for the
  // plain argument changes nothing: '.' is found at 2. string.rep of 'ab' 32768 times is exactly
  // 64 KiB, the largest size allowed. os exists as a table even though its functions are refused.
  Started s(R"(
log(string.find(('a'):rep(160), '.-.-.-.-b'))
log(string.find('a.b', '.', 1, false), ('x'):rep(3, ','), #string.rep('ab', 32768))
log(pcall(error, 'caught'))
log(type(os), type(_G), getmetatable(_ENV))
stop())");
  ASSERT_EQ(s.start(), "");
  ASSERT_TRUE(s.wait_end());
  EXPECT_THAT(s.logs(), ElementsAre("nil", "2 x,x,x 65536", "false caught", "table nil false"));
  EXPECT_EQ(s.runtime().status->get().state, ScriptState::ended);
}

TEST(LuaRuns, StatePersistsGlobalsDoNot) {
  // state.n is 1, 2, 3 over the runs, while g, set at the end of each run, reads nil at the start
  // of the next. The log comes before stop(), so the third run still leaves its line.
  Started s(R"(
state.n = (state.n or 0) + 1
log(tostring(first), state.n, tostring(g))
g = state.n
if state.n == 3 then stop() end)");
  ASSERT_EQ(s.start(), "");
  ASSERT_TRUE(s.wait_end());
  EXPECT_THAT(s.logs(), ElementsAre("true 1 nil", "false 2 nil", "false 3 nil"));
  EXPECT_EQ(s.runtime().runs.load(), 3u);
  // A script that ends itself with stop() leaves no reason; the limit tests above expect the error
  // text here.
  EXPECT_EQ(s.runtime().end_reason->get(), "");
}

TEST(LuaRuns, AFiftyMillisecondIntervalRunsEveryHundred) {
  // The interval asked for is under the minimum, which raises it to 100 ms. The lower bound of 90
  // is what tells the two apart; the upper one leaves room for scheduling delays.
  Started s("log(now())", 50);
  ASSERT_EQ(s.start(), "");
  ASSERT_TRUE(s.wait_logs(6));
  const std::vector<std::string> lines = s.logs();
  for (std::size_t i = 1; i < 6; ++i) {
    const std::int64_t gap = std::stoll(lines[i]) - std::stoll(lines[i - 1]);
    EXPECT_GE(gap, 90) << i;
    EXPECT_LE(gap, 160) << i;
  }
}

TEST(LuaRuns, AStopWakesTheRunnerAndNoRunFollows) {
  // With a minute between runs, ending within 200 ms is possible only if the stop interrupts the
  // runner's sleep.
  Started s("log('run')", 60'000);
  ASSERT_EQ(s.start(), "");
  ASSERT_TRUE(s.wait_logs(1));
  const auto asked = clock_type::now();
  s.runtime().request_stop();
  ASSERT_TRUE(s.wait_end());
  EXPECT_LT(clock_type::now() - asked, 200ms);
  // Read after the join, so no later line can slip in: the stop must not trigger one last run.
  EXPECT_EQ(s.logs().size(), 1u);
  EXPECT_EQ(s.runtime().status->get().state, ScriptState::stopped);
  EXPECT_EQ(s.runtime().end_reason->get(), "");
}

TEST(LuaRuns, AReferenceChangeRunsTheScriptAtOnce) {
  Started s("log(binance_bid(), binance_ask(), tostring(binance_changed()), binance_age() >= 0)", 60'000);
  // The slot is set before start(), as the thread reads run_ from then on.
  s.run().reference = make_shared_slot<ScriptReference>();
  ASSERT_EQ(s.start(), "");
  ASSERT_TRUE(s.wait_logs(1));
  FrameParser parser;
  const auto changed = clock_type::now();
  // The edit changes the slot's content in place; the parser's true says that the quote did
  // change, which binance_changed() then reports to the script.
  s.run().reference->edit([&](ScriptReference& ref) {
    Result<bool> r = apply_book_ticker(parser,
                                       R"({"stream":"btcusdt@bookTicker","data":{"e":"bookTicker","s":"BTCUSDT",)"
                                       R"("b":"65000.10","B":"1.5","a":"65000.20","A":"2"}})",
                                       ref, 1);
    EXPECT_TRUE(r.ok() && r.value());
    return 0;
  });
  // The second run comes from this wake-up, as the grid's next one is a minute away. Before the
  // update the prices are 0 and the age is negative, hence the false that ends the first line.
  s.runtime().wake->notify();
  ASSERT_TRUE(s.wait_logs(2, 500ms));
  EXPECT_LT(clock_type::now() - changed, 200ms);
  EXPECT_THAT(s.logs(), ElementsAre("0.0 0.0 false false", "65000.1 65000.2 true true"));
}

TEST(LuaApi, ReadsTheBookTheCoinAndTheAccountAndSendsInOrder) {
  // Queued, so that the order across different kinds of command can be checked in one list. The
  // alert of 400 letters is there to be cut, and stop() comes last because commands already given
  // must survive it.
  Started s(R"(
local bids, asks = book(2)
log(price(), bid(), ask(), bid_qty(), ask_qty(), mark(), #bids, asks[1].price, bids[2].qty)
local t = trades(5)
log(#t, t[1].price, tostring(t[1].buy), t[2].qty, volume(3600), tostring(online()))
log(symbol(), venue(), tick(), lot(), round_price(100.26), round_qty(0.0029), max_leverage(), leverage(), balance())
local o = orders()
local q, entry = position()
log(#o, o[1].id, o[1].side, o[1].qty, tostring(o[1].pending), q, entry)
buy(100.1, 0.002) sell(100.2, 1) buy_ioc(100, 1) sell_ioc(101, 2) cancel('a1') cancel_all() close()
alert(('я'):rep(400)) set_leverage(5)
stop())",
            100, true);
  {
    // The scope releases the book's mutex before the script starts reading. The trades are pushed
    // oldest first, while trades() returns the newest first, so t[1] is the one at 100.4.
    std::lock_guard lock(s.run().book->mutex);
    OrderBook& b = s.run().book->book;
    const BookLevel bids[] = {{price_key(100.0), 1.5}, {price_key(99.5), 2}};
    const BookLevel asks[] = {{price_key(100.5), 3}};
    apply_snapshot(b.bids, bids);
    apply_snapshot(b.asks, asks);
    b.mark_price = 100.25;
    b.connected = true;
    push_trade(b, now_ms() - 1000, 100.3, 0.5, false);
    push_trade(b, now_ms(), 100.4, 0.25, true);
  }
  // The ETHUSDT order must be left out, so #o is 1. The pending- prefix of the id is what the
  // script sees as pending.
  s.run().open_orders->set({OpenOrder{"pending-1-1", "BTCUSDT", "BUY", "0.002", 99, 1},
                            OpenOrder{"x", "ETHUSDT", "BUY", "1", 1, 1}});
  // A short position reaches the script as a negative size: 0.5 coins become -0.5.
  s.run().positions->set({Position{.symbol = "BTCUSDT", .quantity_coins = 0.5, .entry_price = 98, .connection = 1,
                                   .is_long = false}});
  ASSERT_EQ(s.start(), "");
  ASSERT_TRUE(s.wait_end());
  std::vector<std::string> lines;
  // Each log line opens with a prefix ending in "] ", which varies from run to run and is cut off
  // before comparing.
  for (const std::string& l : s.runtime().log->lines()) lines.push_back(l.substr(l.find("] ") + 2));
  // price() is the last trade, 100.4, and volume adds 0.5 + 0.25. A price of 100.26 rounds to the
  // nearest tick, 100.3, while a size of 0.0029 goes down to the lot, 0.002, so an order never
  // grows. A balance that is not known reads as -1.
  EXPECT_THAT(lines, ElementsAre("100.4 100.0 100.5 1.5 3.0 100.25 2 100.5 2.0",
                                 "2 100.4 true 0.5 0.75 true",
                                 "BTCUSDT binance_usdm 0.1 0.001 100.3 0.002 20 1 -1.0",
                                 "1 pending-1-1 BUY 0.002 true -0.5 98.0",
                                 "скрипт остановлен: скрипт вызвал stop()"));
  std::string alert;
  // The cut is at 300 characters, not bytes: each of these letters takes two bytes in UTF-8, and a
  // cut by bytes would keep half as many.
  for (int i = 0; i < 300; ++i) alert += "я";
  EXPECT_THAT(s.runtime().take_queue(),
              ElementsAre(ScriptCommand{ScriptOrder{.buy = true, .price = 100.1, .size = 0.002}},
                          ScriptCommand{ScriptOrder{.buy = false, .price = 100.2, .size = 1}},
                          ScriptCommand{ScriptOrder{.buy = true, .ioc = true, .price = 100, .size = 1}},
                          ScriptCommand{ScriptOrder{.buy = false, .ioc = true, .price = 101, .size = 2}},
                          ScriptCommand{ScriptCancel{"a1"}}, ScriptCommand{ScriptCancelAll{}},
                          ScriptCommand{ScriptClose{}}, ScriptCommand{ScriptAlert{alert}},
                          ScriptCommand{ScriptSetLeverage{5}}));
}

TEST(LuaExamples, EachCompilesAndRunsOnAnEmptyBook) {
  for (const ScriptExample& e : script_examples()) {
    SCOPED_TRACE(std::string(e.name));
    Started s(std::string(e.code), 100);
    ASSERT_EQ(s.start(), "");
    // At 100 ms a run, 250 ms covers the starts at about 0, 100 and 200, so asking for two leaves
    // a margin. No quotes are set up, so each example has to cope with an empty book without
    // failing.
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(s.runtime().status->get().state, ScriptState::running) << s.runtime().status->get().error;
    EXPECT_GE(s.runtime().runs.load(), 2u);
  }
}

}  // namespace
