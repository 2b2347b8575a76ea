// The product's engine on the screen: a started Lua script's orders and
// leverage go through the queue with the screen's gates, a gate reason
// refuses a start, and the help lists exactly the engine's functions.
#include "scripts/lua_engine.h"

#include "screen_fixture.h"
#include "ui/script_help.h"
#include "ui/script_queue.h"
#include "ui/scripts_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace screentest;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::ElementsAreArray;

// The names of the help's entries: an entry is two spaces, then the call.
std::vector<std::string> help_names(std::string_view text) {
  std::vector<std::string> names;
  // Cuts the text at newlines. A last line without one is still read, since substr accepts npos as
  // a length, and the text then becomes empty and ends the loop.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.starts_with("  ")) continue;
    line.remove_prefix(2);
    const std::size_t paren = line.find('(');
    const std::size_t blank = line.find(' ');
    // A blank before the parenthesis means prose, not a call. "  price()   ..." gives "price",
    // while "  see also (this)" is skipped.
    if (paren == std::string_view::npos || (blank != std::string_view::npos && blank < paren)) continue;
    names.emplace_back(line.substr(0, paren));
  }
  return names;
}

TEST(ScriptHelpApi, TheHelpNamesEqualTheEnginesInBothLanguages) {
  const std::span<const std::string_view> api = script_api_names();
  const std::vector<std::string> registered(api.begin(), api.end());
  for (bool english : {false, true}) {
    SCOPED_TRACE(english ? "en" : "ru");
    // The match is by order as well as by content, so a function added to the engine must stand at
    // the same place in both help texts.
    EXPECT_THAT(help_names(script_help_text(english)), ElementsAreArray(registered));
    // The call form stands in 19 columns.
    for (std::string_view name : {"price()", "binance_changed()"}) {
      const std::string_view text = script_help_text(english);
      // The match begins at the newline, so the name starts at at + 3, after two spaces. "price()"
      // takes 7 columns and 12 blanks, "binance_changed()" 17 and 2; either way column 18 is blank
      // and column 19 starts the description.
      const std::size_t at = text.find(std::string("\n  ") + std::string(name));
      ASSERT_NE(at, std::string_view::npos) << name;
      EXPECT_NE(text[at + 3 + 19], ' ');
      EXPECT_EQ(text[at + 3 + 18], ' ');
    }
  }
  EXPECT_NE(script_help_text(false).find("\n  price()            последняя цена\n"), std::string_view::npos);
}

class EngineScreen : public ScreenFixture {
 public:
  EngineScreen() {
    s.tz_hours = 3;
    s.script_engine = std::make_shared<LuaScriptEngine>();
    // The hook captures the shared pointer and not the fixture, so a send that is still running
    // can record its call without touching a destroyed object.
    s.account_jobs.hooks.set_leverage = [sends = sends](AccountClient, std::string symbol, std::uint32_t leverage) {
      return record(sends, std::move(symbol), leverage);
    };
    add_connection(1, "binance_usdm");
    add_instrument("binance_usdm", "BTCUSDT", "0.1", "0.001", 0.001);
  }
  // The runner threads must let go of their runtimes before the base fixture and its screen state
  // are destroyed. The map's references are dropped first, then each weak pointer gets up to two
  // seconds to expire. A test's own runtime pointer has to be declared after the fixture, so that
  // it is gone by then.
  ~EngineScreen() {
    std::vector<std::weak_ptr<ScriptRuntime>> gone;
    for (auto& [id, runtime] : s.scripts.running) {
      runtime->request_stop();
      gone.emplace_back(runtime);
    }
    s.scripts.running.clear();
    for (const auto& w : gone)
      for (int i = 0; i < 1000 && !w.expired(); ++i) std::this_thread::sleep_for(2ms);
  }
  ScriptRecord& add_script(std::uint64_t id, std::uint32_t conn, std::string code) {
    s.scripts.records.push_back(
        ScriptRecord{.id = id, .name = "bot", .code = std::move(code), .conn = conn, .sym = "BTCUSDT", .lev = 2});
    return s.scripts.records.back();
  }

  struct Sends {
    std::mutex mu;
    std::vector<std::pair<std::string, std::uint32_t>> sent;
  };
  // The arguments come by value because they live in the coroutine's frame. The lock is not held
  // across a suspension, as there is no co_await in the body.
  static net::awaitable<Result<>> record(std::shared_ptr<Sends> sends, std::string symbol, std::uint32_t leverage) {
    std::lock_guard lock(sends->mu);
    sends->sent.emplace_back(std::move(symbol), leverage);
    co_return Result<>{};
  }
  // Returns a copy taken under the lock, since sends may be added from another thread while a test
  // polls.
  std::vector<std::pair<std::string, std::uint32_t>> sent() {
    std::lock_guard lock(sends->mu);
    return sends->sent;
  }
  std::shared_ptr<Sends> sends = std::make_shared<Sends>();
};

TEST(ScriptEngineStart, AStartedScriptsOrdersAndLeverageGoThroughTheQueue) {
  EngineScreen f;
  // The script is run again and again, so the "first" guard keeps later runs from adding more
  // orders.
  ScriptRecord& r = f.add_script(3, 1, "if first then buy(100.26, 0.002) sell_ioc(101, 1) set_leverage(4) end");
  ASSERT_TRUE(start_confirmed_script(f.s, r)) << f.s.scripts_window.status;
  ScriptRuntimePtr rt = f.s.scripts.running.at(3);
  for (int i = 0; i < 500 && rt->runs.load() == 0; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_GE(rt->runs.load(), 1u);
  drain_script_commands(f.s, f.mono);

  ASSERT_EQ(f.sink->placed.size(), 1u);
  // 100.26 goes to the nearest multiple of the 0.1 tick. The IOC sell is refused on this venue,
  // which leaves a single placed order.
  EXPECT_EQ(f.sink->placed[0].price, "100.3");
  EXPECT_EQ(f.sink->placed[0].quantity, "0.002");
  EXPECT_TRUE(f.sink->placed[0].is_buy);
  EXPECT_EQ(rt->leverage.load(), 4);
  for (int i = 0; i < 500 && f.sent().size() < 2; ++i) std::this_thread::sleep_for(2ms);
  // The start's leverage, then the script's.
  EXPECT_THAT(f.sent(), ElementsAre(std::pair<std::string, std::uint32_t>{"BTCUSDT", 2},
                                    std::pair<std::string, std::uint32_t>{"BTCUSDT", 4}));
  std::vector<std::string> lines;
  for (const std::string& l : rt->log->lines()) lines.push_back(l.substr(l.find("] ") + 2));
  EXPECT_THAT(lines, testing::IsSupersetOf({std::string("BUY GTC 100.3 x 0.002"),
                                            std::string("SELL IOC не отправлена: IOC пока только для Borvex"),
                                            std::string("плечо 4x")}));

  // F12: every runner wakes and no run follows.
  stop_screen_scripts(f.s);
  // A run already under way may still end and raise the counter, so it gets 50 ms before the count
  // is taken. The 300 ms after that would show any new run.
  std::this_thread::sleep_for(50ms);
  const std::uint64_t runs = rt->runs.load();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(rt->runs.load(), runs);
  EXPECT_EQ(rt->status->get().state, ScriptState::stopped);
}

TEST(ScriptEngineStart, AFailureStopsTheScriptAndSaysWhyInBothLogs) {
  EngineScreen f;
  // The loop does not end by itself; the engine's limit of 1000000 operations breaks it, and the
  // wait below allows two seconds for that.
  ScriptRecord& r = f.add_script(4, 1, "while true do end");
  ASSERT_TRUE(start_confirmed_script(f.s, r));
  ScriptRuntimePtr rt = f.s.scripts.running.at(4);
  for (int i = 0; i < 1000 && !rt->stop->load(); ++i) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(rt->stop->load());
  const std::string reason = "превышен предел операций: 1000000 за запуск";
  EXPECT_EQ(rt->end_reason->get(), reason);
  EXPECT_THAT(rt->log->lines().back(), testing::EndsWith("скрипт остановлен: " + reason));
  EXPECT_THAT(f.log.lines().back(), testing::EndsWith("скрипт «bot» остановлен: " + reason));
}

TEST(ScriptEngineStart, AGateReasonOrACompileErrorRefusesTheStart) {
  EngineScreen f;
  f.add_connection(2, "binance_usdm", false);
  ScriptRecord& blocked = f.add_script(5, 2, "log(1)");
  // The gate is asked directly first, so the check below proves that the start shows the gate's
  // own words and not a text of its own.
  const std::optional<std::string> gate = script_start_gate(f.s, 2);
  ASSERT_TRUE(gate);
  EXPECT_FALSE(start_confirmed_script(f.s, blocked));
  EXPECT_EQ(f.s.scripts_window.status, *gate);

  // A connection without a running client cannot trade either.
  f.s.clients.erase(2);
  f.add_connection(3, "binance_usdm");
  f.s.clients.erase(3);
  ScriptRecord& keyless = f.add_script(7, 3, "log(1)");
  EXPECT_FALSE(start_confirmed_script(f.s, keyless));
  EXPECT_EQ(f.s.scripts_window.status, "нет API-ключей: Настройки → Подключения");

  // A compile error is reported with the line of the script before Lua's own message. Neither this
  // refusal nor the two before it may leave a runtime among the running ones.
  ScriptRecord& broken = f.add_script(6, 1, "x = = 1");
  EXPECT_FALSE(start_confirmed_script(f.s, broken));
  EXPECT_EQ(f.s.scripts_window.status, "строка 1: unexpected symbol near '='");
  EXPECT_TRUE(f.s.scripts.running.empty());
}

}  // namespace
