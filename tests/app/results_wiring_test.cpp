// The application object's part of the results and the trades window: the
// reset state read once before the first frame, and the frame update
// running the refresh, fills and results blocks.
#include "app/terminal_app.h"

#include "trade/session/direct/binance_client.h"
#include "keys/connection.h"
#include "net/runtime.h"
#include "screen_test_support.h"
#include "support/temp_dir.h"
#include "support/temp_settings.h"
#include "ui/headless_gui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(ResultsWiring, StartReadsTheResetStateAndFramesRunTheAccountBlocks) {
  // The files must exist before app is built, since their values are checked before a frame has
  // run. The key "7" matches the id of the connection made below.
  test_support::TempDir tmp;
  {
    std::ofstream(tmp.path() / "finrez.json") << R"({"7": {"hidden": ["USDT"], "reset_ms": 1704000000000}})";
    std::ofstream(tmp.path() / "trades_reset") << "1703000000000\n";
  }
  HeadlessGui gui;
  AppLog log;
  // Declared ahead of app, so the executor and the log pointer handed over in the options outlive
  // it.
  Runtime runtime(2);
  std::int64_t wall = 1704456000000;
  auto mono = std::chrono::steady_clock::time_point{} + 1h;
  TerminalAppOptions options;
  options.settings_dir = tmp.path();
  options.ex = runtime.executor();
  options.log = &log;
  options.fonts = gui.fonts();
  options.shabbat_mode = false;
  Connection c;
  c.id = 7;
  c.exchange = "binance_usdm";
  c.enabled = true;
  options.connections = std::vector<Connection>{c};
  // Both clocks read the locals by reference, so a later change to mono reaches app without
  // another call.
  options.clock.wall_ms = [&] { return wall; };
  options.clock.mono = [&] { return mono; };
  TerminalApp app(std::move(options));
  ScreenState& s = app.screen();

  EXPECT_EQ(s.account_jobs.finrez, (FinrezState{{7, {{"USDT"}, 1704000000000, 0}}}));
  EXPECT_EQ(s.account_jobs.trades_reset_ms, 1703000000000);

  // The vectors are read straight after frame() with no wait or lock, so their hooks have to run
  // inside it. refreshes is atomic because its coroutine may run on a thread of runtime.
  std::vector<std::uint32_t> results, fills;
  std::atomic<int> refreshes{0};
  s.account_jobs.hooks.start_results = [&](std::uint32_t id, std::int64_t since) {
    results.push_back(id);
    EXPECT_EQ(since, 1704000000000);
  };
  s.account_jobs.hooks.start_fills = [&](std::uint32_t id, std::int64_t since, std::set<std::string>) {
    fills.push_back(id);
    // With this wall the limit is 1704456000000 - 1209600000 = 1703246400000, later than the
    // stored 1703000000000, so the limit is expected in its place.
    EXPECT_EQ(since, wall - 1'209'600'000);  // the reset time is older than 14 days
  };
  s.account_jobs.hooks.read_open_orders = [&](AccountClient,
                                              std::uint32_t) -> net::awaitable<Result<std::vector<OpenOrder>>> {
    refreshes.fetch_add(1);
    co_return std::vector<OpenOrder>{};
  };
  s.account_jobs.hooks.read_positions = [](AccountClient,
                                           std::uint32_t) -> net::awaitable<Result<std::vector<Position>>> {
    co_return std::vector<Position>{};
  };
  s.clients.emplace(7, AccountClient(binance_client_for("binance_usdm", "k", "s")));
  s.menu.open.results = true;
  s.menu.open.trades = true;

  auto frame = [&] {
    ImGui::NewFrame();
    app.update();
    ImGui::Render();
  };
  frame();
  EXPECT_EQ(results, std::vector<std::uint32_t>{7});
  EXPECT_EQ(fills, std::vector<std::uint32_t>{7});
  // The deadline uses the real clock: mono stands still here, so a wait on it would never end.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (refreshes.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(refreshes.load(), 1) << "the first frame's full refresh";
  // Only mono moves. The vectors are not cleared between frames, so a size of 1 shows that the
  // second frame started neither block again.
  mono += 10s;
  frame();
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(fills.size(), 1u);
  app.on_exit();
}

}  // namespace
