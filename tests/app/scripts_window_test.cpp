// The scripts window of the running application in a real GLFW window under
// Xvfb, as a trader writes a script: "Новый", the fields typed into,
// "Сохранить" and scripts.json holding the edit; a start the connection's
// gate refuses with its reason, then a start and "Остановить"; an example
// copied and two scripts stopped at once by F12; "Удалить" only on its
// second click. The engine is a stand-in whose runs wait for their stop flag.
//
// VANTREL_SCREENSHOT=dir/shot.ppm keeps every checked frame beside it as
// dir/shot-<tag>.ppm for a person to look at.
#include "trade/session/direct/binance_client.h"
#include "app/terminal_app.h"
#include "app_window.h"
#include "keys/connection.h"
#include "net/runtime.h"
#include "scripts/engine.h"
#include "scripts/examples.h"
#include "support/temp_dir.h"
#include "support/xvfb_rerun.h"
#include "ui/script_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::AppWindow;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr const char* kXvfbChild = "VANTREL_SCRIPTS_WINDOW_CHILD";
// 2024-01-05 12:00 UTC, a Friday: Shabbat stays out of the way.
constexpr std::int64_t kFridayNoonUtc = 1704456000000;

#define RUN_UNDER_XVFB(suite, name)                               \
  if (!std::getenv(kXvfbChild)) {                                 \
    test_support::rerun_under_xvfb(#suite "." #name, kXvfbChild); \
    return;                                                       \
  }

// What the stand-in engine was given: the codes compiled, and how many runs
// are still going.
struct Probe {
  std::mutex mu;
  std::vector<std::string> compiled;
  std::atomic<int> active{0};
};

class WaitingScript final : public CompiledScript {
 public:
  explicit WaitingScript(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
  void run(ScriptRuntime& runtime, const ScriptRun&) override {
    ++probe_->active;
    while (!runtime.stop->load()) std::this_thread::sleep_for(1ms);
    --probe_->active;
  }

 private:
  std::shared_ptr<Probe> probe_;
};

class StandInEngine final : public ScriptEngine {
 public:
  explicit StandInEngine(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
  Result<std::shared_ptr<CompiledScript>> compile(const ScriptRecord& record) override {
    std::lock_guard lock(probe_->mu);
    probe_->compiled.push_back(record.code);
    return std::shared_ptr<CompiledScript>(std::make_shared<WaitingScript>(probe_));
  }

 private:
  std::shared_ptr<Probe> probe_;
};

net::awaitable<Result<>> leverage_set(AccountClient, std::string, std::uint32_t) { co_return Result<>{}; }

// One Binance USD-M connection that may trade but is not connected; its
// instrument list holds BTCUSDT.
TerminalAppOptions screen_options(const fs::path& dir, net::any_io_executor ex, AppLog& log) {
  TerminalAppOptions options;
  options.settings_dir = dir;
  options.ex = std::move(ex);
  options.log = &log;
  options.clock.wall_ms = [] { return kFridayNoonUtc; };
  options.fetch_instruments = [](std::string venue) -> net::awaitable<Result<std::vector<Instrument>>> {
    if (venue != "binance_usdm") co_return Error{"offline"};
    Instrument btc;
    btc.symbol = "BTCUSDT";
    btc.tick = "0.1";
    btc.step = "0.001";
    btc.min_qty = 0.001;
    btc.max_leverage = 50;
    co_return std::vector<Instrument>{btc};
  };
  Connection c;
  c.id = 1;
  c.exchange = "binance_usdm";
  c.name = "acc1";
  c.view_only = false;
  c.autoconnect = false;
  options.connections = std::vector<Connection>{c};
  return options;
}

// Clicks the field on the line of `caption`, near its right end (a text
// field then puts its cursor after the text).
void click_field(AppWindow& win, const std::string& caption) {
  const std::optional<DrawnText> at = win.find(caption);
  ASSERT_TRUE(at) << caption << "\n" << win.dump();
  win.click_at(at->x + 150.f + 240.f, at->y + at->size / 2);
}

// The list's row of a stopped script: its name drawn leftmost (the form's
// name field shows it too, further right).
std::optional<DrawnText> list_row(const AppWindow& win, const std::string& name) {
  std::optional<DrawnText> row;
  for (const DrawnText& t : win.texts())
    if (t.text == name && (!row || t.x < row->x)) row = t;
  return row;
}

// The dialog is drawn after the window: its "Запустить" is the last one.
void confirm_start(AppWindow& win) {
  ASSERT_TRUE(win.frames_until([&] { return win.shows("Запустить скрипт?"); }, 3s)) << win.dump();
  std::optional<DrawnText> last;
  for (const DrawnText& t : win.texts())
    if (t.text == "Запустить") last = t;
  ASSERT_TRUE(last);
  win.click(*last);
  win.frame();
}

TEST(ScriptsWindowOnScreen, WriteSaveStartStopF12AndDelete) {
  RUN_UNDER_XVFB(ScriptsWindowOnScreen, WriteSaveStartStopF12AndDelete);
  test_support::TempDir dir("vantrel-scripts-screen");
  AppLog log;
  Runtime runtime(1);
  AppWindow win;
  ASSERT_TRUE(win.ok());
  win.start(screen_options(dir.path(), runtime.executor(), log));
  ScreenState& s = win.screen();
  auto probe = std::make_shared<Probe>();
  s.script_engine = std::make_shared<StandInEngine>(probe);
  s.account_jobs.hooks.set_leverage = leverage_set;
  s.menu.open.scripts = true;
  ASSERT_TRUE(win.frames_until([&] { return win.shows("скриптов нет — создай новый или возьми пример"); }))
      << win.dump();
  ASSERT_TRUE(win.frames_until([&] { return script_connection_venue(s, 1, "BTCUSDT").has_value(); }));
  const fs::path file = dir.path() / "scripts.json";

  // "Новый": a script on the only connection, written at once.
  ASSERT_TRUE(win.click("Новый"));
  win.frame();
  ASSERT_EQ(s.scripts.records.size(), 1u);
  const std::uint64_t id = s.scripts.records[0].id;
  EXPECT_EQ(s.scripts_window.selected, std::optional<std::uint64_t>(id));
  EXPECT_EQ(s.scripts.records[0].conn, 1u);
  ASSERT_EQ(load_scripts(file).scripts, s.scripts.records);

  // The fields as a trader types them; "Интервал" takes its whole text anew.
  click_field(win, "Название");
  win.type(" BTC");
  click_field(win, "Монета");
  win.type("BTCUSDT");
  click_field(win, "Интервал");
  win.type("250");
  click_field(win, "Следить за Binance");
  win.type("ETHUSDT");
  const std::optional<DrawnText> code = win.find("Код");
  ASSERT_TRUE(code) << win.dump();
  win.click_at(code->x + 40, code->y + code->size + 30);
  win.type("if first then alert('hi') end");
  EXPECT_NE(load_scripts(file).scripts, s.scripts.records) << "typing alone writes nothing";
  win.keep("edited");
  ASSERT_TRUE(win.click("Сохранить"));
  win.frame();
  std::vector<ScriptRecord> saved = load_scripts(file).scripts;
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].name, "Новый скрипт BTC");
  EXPECT_EQ(saved[0].sym, "BTCUSDT");
  EXPECT_EQ(saved[0].interval_ms, 250);
  EXPECT_EQ(saved[0].ref_sym, "ETHUSDT");
  EXPECT_EQ(saved[0].code, "if first then alert('hi') end");
  EXPECT_TRUE(list_row(win, "Новый скрипт BTC")) << win.dump();

  // The connection is not connected: the gate's reason answers the start,
  // and the engine is not asked.
  const std::optional<std::string> gate = script_start_gate(s, 1);
  ASSERT_TRUE(gate);
  ASSERT_TRUE(win.click("Запустить"));
  confirm_start(win);
  ASSERT_TRUE(win.frames_until([&] { return win.shows(*gate); }, 2s)) << win.dump();
  EXPECT_EQ(s.scripts_window.status, *gate);
  EXPECT_FALSE(script_running(s.scripts, id));
  EXPECT_TRUE(probe->compiled.empty());

  // With a client it starts; the window offers the stop, says when edits
  // count and shows the run's log.
  s.connections[0].enabled = true;
  s.clients.insert_or_assign(1, AccountClient(binance_client_for("binance_usdm", "k", "s")));
  ASSERT_FALSE(script_start_gate(s, 1)) << *script_start_gate(s, 1);
  ASSERT_TRUE(win.click("Запустить"));
  confirm_start(win);
  ASSERT_TRUE(win.frames_until([&] { return probe->active.load() == 1; }, 5s)) << s.scripts_window.status;
  EXPECT_THAT(probe->compiled, ElementsAre("if first then alert('hi') end"));
  win.frame();
  EXPECT_TRUE(win.shows("▶ Новый скрипт BTC")) << win.dump();
  EXPECT_TRUE(win.shows("правки вступят в силу при следующем запуске"));
  EXPECT_TRUE(win.shows("Лог скрипта"));
  EXPECT_TRUE(win.shows_containing("запуск: BTCUSDT, на каждое изменение цены Binance")) << win.dump();
  win.keep("running");
  ASSERT_TRUE(win.click("Остановить"));
  ASSERT_TRUE(win.frames_until([&] { return probe->active.load() == 0; }, 5s));
  EXPECT_FALSE(script_running(s.scripts, id));
  win.frame();
  EXPECT_FALSE(win.shows_containing("▶")) << win.dump();

  // An example becomes a second script; both run, and F12 stops both.
  const std::optional<DrawnText> examples = win.find("возьми пример");
  ASSERT_TRUE(examples) << win.dump();
  win.click(*examples);
  const std::string example_name(script_examples()[0].name);
  ASSERT_TRUE(win.frames_until([&] { return win.shows(example_name); }, 2s)) << win.dump();
  ASSERT_TRUE(win.click(example_name));
  win.frame();
  ASSERT_EQ(s.scripts.records.size(), 2u);
  const ScriptRecord example = s.scripts.records[1];
  EXPECT_EQ(example.code, script_examples()[0].code);
  EXPECT_EQ(s.scripts_window.selected, std::optional<std::uint64_t>(example.id));
  EXPECT_GT(example.id, id);
  EXPECT_EQ(load_scripts(file).scripts.size(), 2u);
  s.scripts.records[1].sym = "BTCUSDT";
  ASSERT_TRUE(win.click("Запустить"));
  confirm_start(win);
  ASSERT_TRUE(win.frames_until([&] { return probe->active.load() == 1; }, 5s)) << s.scripts_window.status;
  s.scripts_window.start_script = id;
  confirm_start(win);
  ASSERT_TRUE(win.frames_until([&] { return probe->active.load() == 2; }, 5s)) << s.scripts_window.status;
  win.frame();
  EXPECT_TRUE(win.shows("запущено: 2")) << win.dump();
  win.key(GLFW_KEY_F12);
  EXPECT_EQ(count_running_scripts(s.scripts), 0u);
  ASSERT_TRUE(win.frames_until([&] { return probe->active.load() == 0; }, 5s));
  EXPECT_TRUE(win.shows("запущено: 0")) << win.dump();

  // "Удалить" asks first; picking another script forgets the question; the
  // second click deletes and writes the list.
  ASSERT_TRUE(win.click("Удалить"));
  win.frame();
  EXPECT_TRUE(win.shows("Точно удалить?")) << win.dump();
  EXPECT_EQ(s.scripts.records.size(), 2u);
  const std::optional<DrawnText> first_row = list_row(win, "Новый скрипт BTC");
  ASSERT_TRUE(first_row) << win.dump();
  win.click(*first_row);
  win.frame();
  EXPECT_FALSE(win.shows("Точно удалить?"));
  ASSERT_TRUE(win.click("Удалить"));
  win.frame();
  ASSERT_TRUE(win.click("Точно удалить?"));
  win.frame();
  ASSERT_EQ(s.scripts.records.size(), 1u);
  EXPECT_EQ(s.scripts.records[0].id, example.id);
  EXPECT_FALSE(s.scripts_window.selected);
  EXPECT_EQ(load_scripts(file).scripts, s.scripts.records);
  EXPECT_FALSE(win.shows_containing("Новый скрипт BTC")) << win.dump();
  win.stop();
}

}  // namespace
