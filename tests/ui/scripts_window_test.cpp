// The scripts window as a user meets it: the list with its running marker
// and the reason a run ended, the form, "Новый", the examples and the delete,
// the help in both languages, the confirmation before a start, and the
// start itself with a stand-in engine whose scripts push commands from
// their own thread.
#include "ui/scripts_window.h"

#include "screen_fixture.h"
#include "scripts/examples.h"
#include "scripts/script_thread.h"
#include "shell/lang.h"
#include "support/temp_dir.h"
#include "ui/headless_gui.h"
#include "ui/script_help.h"
#include "ui/script_queue.h"
#include "ui/widget_driver.h"
#include "ui/widgets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace screentest;
using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

struct EnglishScope {
  explicit EnglishScope(bool on) : old(is_english()) { set_english(on); }
  ~EnglishScope() { set_english(old); }
  bool old;
};

// What the stand-in engine saw: the compiles asked for, and of each run
// the thread's name and what the run was handed.
struct EngineProbe {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::uint64_t> compiled;
  struct Seen {
    std::string thread_name;
    std::int64_t interval_ms = 0;
    std::string reference;
    ScriptMarket market;
    bool has_book = false;
  };
  std::vector<Seen> runs;

  bool wait_runs(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 5s, [&] { return runs.size() >= n; });
  }
};

// Each run names its thread in the probe, pushes one alert, and waits
// for its stop flag as a real script loop would.
class FakeScript final : public CompiledScript {
 public:
  explicit FakeScript(std::shared_ptr<EngineProbe> probe) : probe_(std::move(probe)) {}
  void run(ScriptRuntime& runtime, const ScriptRun& run) override {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    runtime.push(ScriptAlert{"hello from " + run.record.name});
    {
      std::lock_guard lock(probe_->mu);
      probe_->runs.push_back({name, run.interval_ms, run.reference_symbol, run.market, run.book != nullptr});
    }
    probe_->cv.notify_all();
    while (!runtime.stop->load()) std::this_thread::sleep_for(1ms);
  }

 private:
  std::shared_ptr<EngineProbe> probe_;
};

class FakeEngine final : public ScriptEngine {
 public:
  explicit FakeEngine(std::shared_ptr<EngineProbe> probe) : probe_(std::move(probe)) {}
  Result<std::shared_ptr<CompiledScript>> compile(const ScriptRecord& record) override {
    {
      std::lock_guard lock(probe_->mu);
      probe_->compiled.push_back(record.id);
    }
    if (record.code.find("syntax error") != std::string::npos) return Error{"line 1: unexpected symbol"};
    return std::shared_ptr<CompiledScript>(std::make_shared<FakeScript>(probe_));
  }

 private:
  std::shared_ptr<EngineProbe> probe_;
};

// The leverage sends a test saw, in order.
struct LeverageSends {
  std::mutex mu;
  std::vector<std::pair<std::string, std::uint32_t>> sent;
};

net::awaitable<Result<>> record_leverage(std::shared_ptr<LeverageSends> sends, std::string symbol,
                                         std::uint32_t leverage) {
  std::lock_guard lock(sends->mu);
  sends->sent.emplace_back(std::move(symbol), leverage);
  co_return Result<>{};
}

class ScriptsScreen : public ScreenFixture {
 public:
  ScriptsScreen() {
    s.theme = default_theme();
    s.fonts = gui.fonts();
    s.tz_hours = 3;
    s.script_engine = std::make_shared<FakeEngine>(probe);
    // The send holds its record itself: it may still end on the runtime
    // while the fixture is being taken down.
    s.account_jobs.hooks.set_leverage = [sends = sends](AccountClient, std::string symbol, std::uint32_t leverage) {
      return record_leverage(sends, std::move(symbol), leverage);
    };
    add_connection(1, "binance_usdm");
    add_instrument("binance_usdm", "BTCUSDT", "0.1", "0.001", 0.001);
  }
  ~ScriptsScreen() { stop_and_join(); }

  ScriptRecord& add_script(std::uint64_t id, std::string name, std::string sym, std::int64_t interval_ms = 1000) {
    ScriptRecord r;
    r.id = id;
    r.name = std::move(name);
    r.code = "buy()";
    r.conn = 1;
    r.sym = std::move(sym);
    r.interval_ms = interval_ms;
    r.lev = 3;
    s.scripts.records.push_back(r);
    return s.scripts.records.back();
  }

  // Every script told to stop, and their threads waited for: a thread lets
  // go of its runtime as it ends.
  void stop_and_join() {
    std::vector<std::weak_ptr<ScriptRuntime>> gone;
    for (auto& [id, runtime] : s.scripts.running) {
      runtime->stop->store(true);
      gone.emplace_back(runtime);
    }
    s.scripts.running.clear();
    for (const auto& w : gone) join(w);
  }
  static void join(const std::weak_ptr<ScriptRuntime>& w) {
    for (int i = 0; i < 1000 && !w.expired(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(w.expired()) << "a script thread never ended";
  }

  // The script log's lines without their "[HH:MM:SS] " stamp.
  static std::vector<std::string> log_texts(const ScriptRuntime& r) {
    std::vector<std::string> out;
    for (const std::string& line : r.log->lines()) out.push_back(line.size() > 11 ? line.substr(11) : line);
    return out;
  }

  void step() { gui.frame([this] { scripts_window_step(s); }); }
  WidgetDriver& driver() {
    if (!drv) drv.emplace(gui, [this] { scripts_window_step(s); });
    return *drv;
  }

  HeadlessGui gui{1200, 700};
  std::optional<WidgetDriver> drv;
  std::shared_ptr<EngineProbe> probe = std::make_shared<EngineProbe>();
  std::shared_ptr<LeverageSends> sends = std::make_shared<LeverageSends>();
};

// ---- The list --------------------------------------------------------------------

TEST(ScriptsList, EmptyListShowsOnlyTheHint) {
  ScriptsScreen w;
  w.s.menu.open.scripts = true;
  WidgetDriver& d = w.driver();
  EXPECT_TRUE(d.shows("скриптов нет — создай новый или возьми пример")) << d.dump();
  EXPECT_FALSE(d.shows("—"));
  EXPECT_FALSE(d.shows("Запустить"));
  {
    EnglishScope en(true);
    d.frame();
    EXPECT_TRUE(d.shows("no scripts — create a new one or take an example")) << d.dump();
  }
}

TEST(ScriptsList, RowsMarkRunningScriptsAndShowTheCoin) {
  ScriptsScreen w;
  w.add_script(7, "Скальпер", "BTCUSDT");
  w.add_script(8, "Ждун", "");
  w.s.menu.open.scripts = true;

  // Both stopped: two spaces stand in for the marker (then the blank
  // before the name); a script without a coin has "—" on its second line.
  EXPECT_EQ(script_row_text(w.s.scripts, w.s.scripts.records[0]), "   Скальпер\nBTCUSDT");
  EXPECT_EQ(script_row_text(w.s.scripts, w.s.scripts.records[1]), "   Ждун\n—");
  WidgetDriver& d = w.driver();
  EXPECT_TRUE(d.shows("Скальпер")) << d.dump();
  EXPECT_TRUE(d.shows("—"));
  EXPECT_FALSE(d.shows_containing("▶"));
  EXPECT_FALSE(drew_color(w.s.theme[AppColor::buy]));

  // Running: the marker, in the theme's running colour; a script whose
  // stop flag is set is not running any more.
  auto running = std::make_shared<ScriptRuntime>();
  w.s.scripts.running[7] = running;
  d.frame();
  EXPECT_EQ(script_row_text(w.s.scripts, w.s.scripts.records[0]), "▶ Скальпер\nBTCUSDT");
  EXPECT_TRUE(d.shows("▶ Скальпер")) << d.dump();
  EXPECT_TRUE(d.shows("запущено: 1"));
  EXPECT_TRUE(drew_color(w.s.theme[AppColor::buy]));
  running->stop->store(true);
  d.frame();
  EXPECT_FALSE(d.shows_containing("▶"));
  EXPECT_TRUE(d.shows("запущено: 0"));
  w.s.scripts.running.clear();
}

TEST(ScriptsList, ClickSelectsAndClearsTheEditFlagThenStartAsksFirst) {
  ScriptsScreen w;
  w.add_script(7, "Скальпер", "BTCUSDT");
  w.add_script(8, "Ждун", "BTCUSDT");
  w.s.menu.open.scripts = true;
  w.s.scripts_window.selected = 8;
  w.s.scripts_window.confirm_delete = true;
  WidgetDriver& d = w.driver();

  d.click("Скальпер");
  EXPECT_EQ(w.s.scripts_window.selected, std::optional<std::uint64_t>(7));
  EXPECT_FALSE(w.s.scripts_window.confirm_delete);

  // The start button only asks; the dialog holds the request until the
  // user answers, and "Отмена" drops it.
  d.click("Запустить");
  EXPECT_EQ(w.s.scripts_window.start_script, std::optional<std::uint64_t>(7));
  d.frame(3);
  ASSERT_TRUE(d.shows("Запустить скрипт?")) << d.dump();
  EXPECT_TRUE(d.shows("плечо 3x"));
  if (std::optional<std::string> gate = script_start_gate(w.s, 1)) {
    EXPECT_TRUE(d.shows(*gate)) << d.dump();
  }
  EXPECT_EQ(w.s.scripts_window.start_script, std::optional<std::uint64_t>(7));
  EXPECT_TRUE(w.probe->compiled.empty());
  d.click("Отмена");
  d.frame();
  EXPECT_FALSE(w.s.scripts_window.start_script);
  EXPECT_FALSE(d.shows("Запустить скрипт?"));
  EXPECT_TRUE(w.probe->compiled.empty());

  // A column on the script's connection and coin proposes its leverage.
  LadderColumn& column = w.add_column(1, "binance_usdm", "BTCUSDT");
  column.lev = 12;
  w.s.scripts_window.start_script = 7;
  d.frame(2);
  EXPECT_TRUE(d.shows("плечо 12x")) << d.dump();

  // "Запустить" in the dialog starts it; the window then offers the stop.
  float x = 0, y = 0;
  std::vector<DrawnText> starts = w.gui.find("Запустить");
  ASSERT_FALSE(starts.empty());
  // The dialog is drawn after the window: its button is the last one.
  x = starts.back().x + 2;
  y = starts.back().y + starts.back().size / 2;
  d.click_at(x, y);
  ASSERT_TRUE(w.probe->wait_runs(1)) << w.s.scripts_window.status;
  EXPECT_FALSE(w.s.scripts_window.start_script);
  EXPECT_TRUE(script_running(w.s.scripts, 7));
  d.frame();
  EXPECT_TRUE(d.shows("Остановить")) << d.dump();
  d.click("Стоп все");
  EXPECT_FALSE(script_running(w.s.scripts, 7));
}

TEST(ScriptsList, AStoppedRunShowsWhyItEndedOnTheSecondLine) {
  struct Case {
    const char* what;
    bool has_run, stopped;
    std::string reason;
    std::string row;
  };
  const Case cases[] = {
      {"never started", false, false, "", "   bot\nBTCUSDT"},
      {"running: no reason yet", true, false, "", "▶ bot\nBTCUSDT"},
      // A reason written while the thread still winds down is not shown
      // before the stop flag is.
      {"running with a reason", true, false, "ошибка", "▶ bot\nBTCUSDT"},
      {"stopped by the trader", true, true, "", "   bot\nBTCUSDT"},
      {"ended by a limit", true, true, "больше 1000000 операций за запуск", "   bot\nбольше 1000000 операций за запуск"},
      {"a reason of two lines: the first", true, true, "строка 3: attempt to call a nil value\nstack",
       "   bot\nстрока 3: attempt to call a nil value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptsScreen w;
    w.add_script(7, "bot", "BTCUSDT");
    if (c.has_run) {
      auto runtime = std::make_shared<ScriptRuntime>();
      runtime->end_reason->set(c.reason);
      runtime->stop->store(c.stopped);
      w.s.scripts.running[7] = runtime;
    }
    EXPECT_EQ(script_row_text(w.s.scripts, w.s.scripts.records[0]), c.row);
    w.s.scripts.running.clear();
  }
}

TEST(ScriptsEdit, NewScriptsTakeAFreshIdTheColumnsCoinAndAreWrittenAtOnce) {
  ScriptsScreen w;
  test_support::TempDir dir("scripts-new");
  w.s.scripts.file = dir.path() / "scripts.json";
  w.add_connection(2, "bybit_linear");
  w.add_column(2, "bybit_linear", "");  // no coin yet: passed over
  w.add_column(1, "binance_usdm", "BTCUSDT");
  w.add_script(4, "old", "BTCUSDT");
  // A deleted script's run the screen still keeps holds id 9.
  auto gone = std::make_shared<ScriptRuntime>();
  gone->stop->store(true);
  gone->end_reason->set("ошибка");
  w.s.scripts.running[9] = gone;
  w.s.scripts_window.help_open = true;
  w.s.scripts_window.confirm_delete = true;
  w.s.menu.open.scripts = true;
  WidgetDriver& d = w.driver();

  d.click("Новый");
  ASSERT_EQ(w.s.scripts.records.size(), 2u);
  const ScriptRecord made = w.s.scripts.records.back();
  EXPECT_EQ(made.id, 10u);
  EXPECT_EQ(made.name, "Новый скрипт");
  EXPECT_EQ(made.conn, 1u);
  EXPECT_EQ(made.sym, "BTCUSDT");
  EXPECT_EQ(made.code, "");
  EXPECT_EQ(w.s.scripts_window.selected, std::optional<std::uint64_t>(10));
  EXPECT_FALSE(w.s.scripts_window.confirm_delete);
  EXPECT_FALSE(w.s.scripts_window.help_open) << "the form shows the new script";
  EXPECT_EQ(load_scripts(w.s.scripts.file).scripts, w.s.scripts.records);
  // The old run's reason stays with no script.
  EXPECT_EQ(script_row_text(w.s.scripts, made), "   Новый скрипт\nBTCUSDT");

  // Without a column that shows a coin: the first connection, no coin.
  w.s.columns.clear();
  EXPECT_EQ(add_new_script(w.s, "x", "").conn, 1u);
  EXPECT_EQ(w.s.scripts.records.back().sym, "");
  EXPECT_EQ(w.s.scripts.records.back().id, 11u);
}

TEST(ScriptsEdit, EveryExampleIsCopiedIntoANewScript) {
  ScriptsScreen w;
  test_support::TempDir dir("scripts-examples");
  w.s.scripts.file = dir.path() / "scripts.json";
  w.s.menu.open.scripts = true;
  WidgetDriver& d = w.driver();
  ASSERT_GE(script_examples().size(), 3u);
  for (const ScriptExample& example : script_examples()) {
    SCOPED_TRACE(std::string(example.name));
    const std::size_t before = w.s.scripts.records.size();
    d.click("возьми пример");
    d.frame();
    // The menu's item, drawn last (the popup is on top of the list).
    std::vector<DrawnText> items = w.gui.find(std::string(example.name));
    ASSERT_FALSE(items.empty()) << d.dump();
    d.click_at(items.back().x + 2, items.back().y + items.back().size / 2);
    ASSERT_EQ(w.s.scripts.records.size(), before + 1);
    const ScriptRecord& made = w.s.scripts.records.back();
    EXPECT_EQ(made.name, example.name);
    EXPECT_EQ(made.code, example.code);
    EXPECT_EQ(w.s.scripts_window.selected, std::optional<std::uint64_t>(made.id));
    EXPECT_EQ(load_scripts(w.s.scripts.file).scripts, w.s.scripts.records);
  }
}

TEST(ScriptsEdit, DeletingARunningScriptStopsItAndKeepsItsRunForTheWalk) {
  ScriptsScreen w;
  w.add_script(7, "bot", "BTCUSDT");
  w.add_script(8, "other", "BTCUSDT");
  ASSERT_TRUE(start_confirmed_script(w.s, w.s.scripts.records[0])) << w.s.scripts_window.status;
  ScriptRuntimePtr runtime = w.s.scripts.running.at(7);
  w.s.scripts_window.selected = 7;
  w.s.scripts_window.start_script = 7;

  delete_script(w.s, 7);
  EXPECT_TRUE(runtime->stop->load());
  EXPECT_EQ(w.s.scripts.running.count(7), 1u);
  ASSERT_EQ(w.s.scripts.records.size(), 1u);
  EXPECT_EQ(w.s.scripts.records[0].id, 8u);
  EXPECT_FALSE(w.s.scripts_window.selected);
  EXPECT_FALSE(w.s.scripts_window.start_script);
  EXPECT_TRUE(w.s.scripts_window.save);
  runtime.reset();
  w.stop_and_join();
}

TEST(ScriptsEdit, TheFormShowsTheRunsLogAndAnEditWaitsForTheNextStart) {
  ScriptsScreen w;
  ScriptRecord& r = w.add_script(7, "bot", "BTCUSDT");
  r.code = "first code";
  w.s.menu.open.scripts = true;
  w.s.scripts_window.selected = 7;
  WidgetDriver& d = w.driver();
  EXPECT_FALSE(d.shows("Лог скрипта")) << "no run, no log";
  ASSERT_TRUE(start_confirmed_script(w.s, r)) << w.s.scripts_window.status;
  ASSERT_TRUE(w.probe->wait_runs(1));
  d.frame(2);
  EXPECT_TRUE(d.shows("Лог скрипта")) << d.dump();
  EXPECT_TRUE(d.shows("[15:00:00] запуск: BTCUSDT, каждые 1000 мс")) << d.dump();
  EXPECT_TRUE(d.shows("правки вступят в силу при следующем запуске"));

  // The record edited while it runs: the run keeps what it started with,
  // the next start compiles the edit.
  w.s.scripts.records[0].code = "second code";
  d.click("Остановить");
  EXPECT_FALSE(script_running(w.s.scripts, 7));
  EXPECT_TRUE(d.shows("Лог скрипта")) << "the log stays after the stop";
  ASSERT_TRUE(start_confirmed_script(w.s, w.s.scripts.records[0]));
  std::lock_guard lock(w.probe->mu);
  EXPECT_THAT(w.probe->compiled, ElementsAre(7u, 7u));
}

TEST(ScriptsEdit, AGateReasonAnswersTheStartAndTheEngineIsNotAsked) {
  ScriptsScreen w;
  w.add_script(7, "bot", "BTCUSDT");
  w.s.clients.clear();  // the connection has no running client
  const std::optional<std::string> gate = script_start_gate(w.s, 1);
  ASSERT_TRUE(gate);
  w.s.menu.open.scripts = true;
  w.s.scripts_window.start_script = 7;
  WidgetDriver& d = w.driver();
  d.frame();
  ASSERT_TRUE(d.shows("Запустить скрипт?")) << d.dump();
  EXPECT_TRUE(d.shows(*gate)) << d.dump();
  std::vector<DrawnText> starts = w.gui.find("Запустить");
  ASSERT_FALSE(starts.empty());
  d.click_at(starts.back().x + 2, starts.back().y + starts.back().size / 2);
  EXPECT_FALSE(w.s.scripts_window.start_script);
  EXPECT_EQ(w.s.scripts_window.status, *gate);
  EXPECT_TRUE(w.s.scripts.running.empty());
  EXPECT_TRUE(w.probe->compiled.empty());
}

TEST(ScriptsList, StartRequestForAGoneScriptIsDropped) {
  ScriptsScreen w;
  w.s.scripts_window.start_script = 99;
  w.step();
  EXPECT_FALSE(w.s.scripts_window.start_script);
  EXPECT_FALSE(w.gui.shows("Запустить скрипт?"));
}

TEST(ScriptsList, ASaveRequestWritesTheListOnceAndAFailedOneIsLogged) {
  ScriptsScreen w;
  test_support::TempDir dir("scripts-window");
  w.add_script(7, "Скальпер", "BTCUSDT");
  w.s.scripts.file = dir.path() / "scripts.json";
  w.step();
  EXPECT_FALSE(std::filesystem::exists(*w.s.scripts.file));  // nothing asked, nothing written

  w.s.scripts_window.save = true;
  w.step();
  EXPECT_FALSE(w.s.scripts_window.save);
  EXPECT_EQ(load_scripts(w.s.scripts.file).scripts, w.s.scripts.records);

  // A folder where the file should be: one line, the frame goes on.
  w.s.scripts.file = dir.path();
  w.s.scripts_window.save = true;
  w.step();
  EXPECT_FALSE(w.s.scripts_window.save);
  EXPECT_THAT(w.log_text(), HasSubstr("scripts.json: "));
}

// ---- The help --------------------------------------------------------------------

TEST(ScriptHelp, OpensWithTheQuotedLinesAndListsTheSevenSectionsInOrder) {
  struct Case {
    bool english;
    std::vector<std::string> opening;
    std::vector<std::string> headings;
  };
  const Case cases[] = {
      {false,
       {"Скрипт целиком выполняется заново каждые N мс (поле «Интервал»).",
        "Между запусками сохраняется только `state` (объект: state.x = 1), `first` = true при первом проходе."},
       {"РЫНОК (монета скрипта)", "МОНЕТА", "СЧЁТ",
        "BINANCE (поле «Следить за Binance»: каждое изменение лучшей цены сразу запускает скрипт)",
        "БАЛАНС И ПЛЕЧО", "ДЕЙСТВИЯ", "ОГРАНИЧЕНИЯ"}},
      {true,
       {"The whole script runs every N ms (Interval).",
        "Only state persists between runs (state.x = 1); first is true on the first run."},
       {"MARKET (script's coin)", "COIN", "ACCOUNT",
        "BINANCE (Follow Binance: every best-price change runs the script)",
        "BALANCE AND LEVERAGE", "ACTIONS", "LIMITS"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    std::string text(script_help_text(c.english));
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.opening[0]);
    EXPECT_EQ(lines[1], c.opening[1]);
    // Headings are the lines that start in the first column; entries, when
    // the engine brings them, are indented.
    std::vector<std::string> headings;
    for (std::size_t i = 2; i < lines.size(); ++i)
      if (!lines[i].empty() && lines[i][0] != ' ') headings.push_back(lines[i]);
    EXPECT_EQ(headings, c.headings) << (c.english ? "en" : "ru");
  }
}

TEST(ScriptHelp, TheToggleShowsTheTextOfTheLanguageInTwelvePointMonospace) {
  for (bool english : {false, true}) {
    EnglishScope lang(english);
    ScriptsScreen w;
    w.s.menu.open.scripts = true;
    WidgetDriver& d = w.driver();
    const std::string first = english ? "The whole script runs every N ms (Interval)."
                                      : "Скрипт целиком выполняется заново каждые N мс (поле «Интервал»).";
    EXPECT_FALSE(d.shows(first));
    d.click(english ? "Script help" : "Справка по скриптам");
    d.frame();
    std::vector<DrawnText> hits = w.gui.find(first);
    ASSERT_FALSE(hits.empty()) << d.dump();
    EXPECT_NEAR(hits.front().size, kScriptHelpTextPx, 0.01f);
    EXPECT_TRUE(d.shows(english ? "COIN" : "МОНЕТА"));
    // The help is taller than the window: the wheel over it brings the last
    // heading in.
    const std::string last = english ? "LIMITS" : "ОГРАНИЧЕНИЯ";
    EXPECT_FALSE(d.shows(last));
    d.hover_text(first);
    for (int i = 0; i < 40 && !d.shows(last); ++i) {
      w.gui.io().MouseWheel = -1;
      d.frame();
    }
    EXPECT_TRUE(d.shows(last)) << d.dump();
    // Nothing drawn after the help is left at its size.
    EXPECT_NEAR(w.gui.find(english ? "Stop all" : "Стоп все").front().size, kBodyTextPx, 0.01f);
  }
}

// ---- The start -------------------------------------------------------------------

TEST(ScriptStart, RefusalsLeaveTheStatusLineAndStartNothing) {
  struct Case {
    const char* what;
    const char* sym;
    std::string code = "buy()";
    bool shabbat = false;
    bool no_engine = false;
    std::string status;
    bool compiled = false;  // the engine was asked
  };
  const Case cases[] = {
      {"missing coin", "ETHUSDT", "buy()", false, false,
       "монеты ETHUSDT нет на этом подключении (или список ещё грузится)"},
      {"shabbat", "BTCUSDT", "buy()", true, false, "Шабат: скрипты не запускаются до воскресенья"},
      {"no engine", "BTCUSDT", "buy()", false, true, "скрипты пока не запускаются: в этой версии нет движка скриптов"},
      {"compile error", "BTCUSDT", "syntax error", false, false, "line 1: unexpected symbol", true},
  };
  for (const Case& c : cases) {
    ScriptsScreen w;
    ScriptRecord& r = w.add_script(5, "bot", c.sym, 50);
    r.code = c.code;
    w.s.shabbat_active = c.shabbat;
    if (c.no_engine) w.s.script_engine.reset();
    w.s.scripts_window.status = "старый текст";
    const std::size_t lines_before = w.log_count();

    EXPECT_FALSE(start_confirmed_script(w.s, r)) << c.what;
    EXPECT_EQ(w.s.scripts_window.status, c.status) << c.what;
    EXPECT_TRUE(w.s.scripts.running.empty()) << c.what;
    EXPECT_EQ(w.probe->compiled.size(), c.compiled ? 1u : 0u) << c.what;
    EXPECT_TRUE(w.probe->runs.empty()) << c.what;
    EXPECT_TRUE(w.s.leverage_tasks.empty()) << c.what;
    // Refusals are shown, not logged.
    EXPECT_EQ(w.log_count(), lines_before) << c.what << "\n" << w.log_text();
  }
}

TEST(ScriptStart, StartsOnANamedThreadWithTheIntervalRaisedTo100) {
  struct Case {
    std::int64_t interval;
    std::string ref_sym;
    std::int64_t runs_every;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {50, "", 100, {"запуск: BTCUSDT, каждые 100 мс"}},
      {100, "", 100, {"запуск: BTCUSDT, каждые 100 мс"}},
      {-5, "", 100, {"запуск: BTCUSDT, каждые 100 мс"}},
      {101, "", 101, {"запуск: BTCUSDT, каждые 101 мс"}},
      {2500, "  ETHUSDT ", 2500,
       {"опорная биржа: Binance фьючерсы ETHUSDT",
        "запуск: BTCUSDT, на каждое изменение цены Binance (и не реже чем раз в 2500 мс)"}},
  };
  for (const Case& c : cases) {
    ScriptsScreen w;
    ScriptRecord& r = w.add_script(5, "Скальп BTC", "BTCUSDT", c.interval);
    r.ref_sym = c.ref_sym;
    ASSERT_TRUE(start_confirmed_script(w.s, r)) << w.s.scripts_window.status;
    ASSERT_TRUE(w.probe->wait_runs(1));
    const EngineProbe::Seen seen = w.probe->runs.front();
    EXPECT_EQ(seen.interval_ms, c.runs_every) << c.interval;
    EXPECT_EQ(seen.reference, c.ref_sym.empty() ? "" : "ETHUSDT");
    // "script Скальп BTC" is 20 bytes; the cut keeps whole letters.
    EXPECT_EQ(seen.thread_name, "script Скал");
    EXPECT_TRUE(seen.has_book);
    EXPECT_EQ(seen.market.venue_id, "binance_usdm");
    EXPECT_EQ(seen.market.price_step, "0.1");
    EXPECT_DOUBLE_EQ(seen.market.lot, 0.001);
    EXPECT_EQ(seen.market.lot_decimals, 3);

    ASSERT_EQ(w.s.scripts.running.count(5), 1u);
    ScriptRuntimePtr runtime = w.s.scripts.running.at(5);
    EXPECT_TRUE(script_running(w.s.scripts, 5));
    EXPECT_EQ(w.log_texts(*runtime), c.log);
    EXPECT_EQ(w.s.scripts_window.status, "");
    EXPECT_THAT(w.log_text(), HasSubstr("скрипт «Скальп BTC» запущен: acc1 BTCUSDT"));
    // What the script's thread pushed waits in its queue for the frame.
    std::vector<ScriptCommand> queued = runtime->take_queue();
    EXPECT_THAT(queued, ElementsAre(ScriptCommand(ScriptAlert{"hello from Скальп BTC"})));
  }
}

TEST(ScriptStart, TheLeverageOfAnOpenColumnWinsAndReplacesTheLeverageTask) {
  ScriptsScreen w;
  ScriptRecord& r = w.add_script(5, "bot", "BTCUSDT");
  r.lev = 3;
  LadderColumn& column = w.add_column(1, "binance_usdm", "BTCUSDT");
  column.lev = 7;
  LeverageTask old;
  old.leverage = 20;
  w.s.leverage_tasks[{1, "BTCUSDT"}] = old;

  ASSERT_TRUE(start_confirmed_script(w.s, r)) << w.s.scripts_window.status;
  ScriptRuntimePtr runtime = w.s.scripts.running.at(5);
  EXPECT_EQ(runtime->leverage, 7);
  EXPECT_THAT(w.log_texts(*runtime), Contains("плечо 7x — из открытой колонки BTCUSDT"));
  const LeverageTask& entry = w.s.leverage_tasks.at({1, "BTCUSDT"});
  EXPECT_EQ(entry.leverage, 7u);
  EXPECT_NE(entry.done, old.done);
  for (int i = 0; i < 500 && !entry.done->load(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(entry.done->load());
  std::lock_guard lock(w.sends->mu);
  EXPECT_THAT(w.sends->sent, ElementsAre(std::make_pair(std::string("BTCUSDT"), 7u)));
}

TEST(ScriptStart, SameLeverageOrNoClientSendsNothingExtra) {
  // The column agrees with the script: no leverage line. (Without a
  // running client the start gate refuses the start.)
  ScriptsScreen w;
  ScriptRecord& r = w.add_script(5, "bot", "BTCUSDT");
  r.lev = 7;
  w.add_column(1, "binance_usdm", "BTCUSDT").lev = 7;
  ASSERT_TRUE(start_confirmed_script(w.s, r)) << w.s.scripts_window.status;
  ScriptRuntimePtr runtime = w.s.scripts.running.at(5);
  EXPECT_EQ(runtime->leverage, 7);
  for (const std::string& line : w.log_texts(*runtime)) EXPECT_THAT(line, testing::Not(HasSubstr("плечо")));
}

TEST(ScriptStart, ASecondStartStopsTheOlderRun) {
  ScriptsScreen w;
  ScriptRecord& r = w.add_script(5, "bot", "BTCUSDT");
  ASSERT_TRUE(start_confirmed_script(w.s, r));
  ScriptRuntimePtr first = w.s.scripts.running.at(5);
  ASSERT_TRUE(start_confirmed_script(w.s, r));
  EXPECT_TRUE(first->stop->load());
  EXPECT_NE(w.s.scripts.running.at(5), first);
  EXPECT_EQ(count_running_scripts(w.s.scripts), 1u);
  std::weak_ptr<ScriptRuntime> gone = first;
  first.reset();
  w.join(gone);
}

TEST(ScriptThread, NameIsCutToFifteenBytesAtAWholeCharacter) {
  struct Case {
    std::string name, want;
  };
  const Case cases[] = {
      {"", "script "},
      {"abc", "script abc"},
      {"abcdefgh", "script abcdefgh"},   // exactly 15 bytes
      {"abcdefghi", "script abcdefgh"},  // one over
      {"Скальп", "script Скал"},         // 7 + 8 bytes
      {"aСкальп", "script aСка"},        // the fourth letter would need bytes 15 and 16
      {"ab€uro", "script ab€uro"},       // 7 + 2 + 3 + 3 = 15
      {"abc€uro", "script abc€ur"},      // the euro sign fits, the rest is cut at 15
      {"abcdef€", "script abcdef"},      // the euro sign would end at byte 16
  };
  for (const Case& c : cases) {
    const std::string got = script_thread_name(c.name);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_LE(got.size(), kThreadNameBytes);
  }
}

}  // namespace
