/*
 * Checks the jobs a screen runs from its frames: merging a refreshed order list, loading
 * instruments per venue, fitting the window, starting column feeds and restarting the program.
 * Hooks on the screen state take the place of the network and of the new process. The loads are
 * told the time and the window fit counts its calls, so long waits pass without sleeping. A load
 * takes several steps: one call starts it, a later one moves its outcome into s.instruments, and
 * apply_loaded_instruments then brings it to the columns.
 */
#include "ui/frame_jobs.h"

#include "screen_fixture.h"
#include "shell/connection_entries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace screentest;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(SharedLists, ARefreshReplacesOnlyItsConnectionsEntries) {
  SharedSlot<std::vector<OpenOrder>> slot;
  slot.set({OpenOrder{"1", "BTCUSDT", "BUY", "1", 100, 1}, OpenOrder{"2", "ETHUSDT", "SELL", "1", 10, 2},
            OpenOrder{"3", "BTCUSDT", "SELL", "1", 110, 1}});
  slot.edit([](std::vector<OpenOrder>& list) {
    // The new order arrives with connection 0 and gets 1 from the argument. Orders 1 and 3 go
    // although the refresh does not name them; order 2 belongs to connection 2 and stays, with the
    // newcomer behind it.
    replace_connection_entries(list, 1, {OpenOrder{"9", "SOLUSDT", "BUY", "3", 5, 0}});
  });
  const std::vector<OpenOrder> after = slot.get();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].id, "2");
  EXPECT_EQ(after[1].id, "9");
  EXPECT_EQ(after[1].connection, 1u) << "the refresh's entries belong to its connection";
}

// The fetch hook counts its calls and fails for okx_swap until failing_ is cleared. Both members
// are atomic because the loads run while the test's thread waits in settle.
class InstrumentLoads : public testing::Test, public ScreenFixture {
 protected:
  void SetUp() override {
    s.fetch_instruments = [this](std::string venue) -> net::awaitable<Result<std::vector<Instrument>>> {
      calls_.fetch_add(1);
      if (venue == "okx_swap" && failing_.load()) co_return Error{"okx_swap: HTTP 502"};
      Instrument i;
      i.symbol = venue == "okx_swap" ? "BTC-USDT-SWAP" : "BTCUSDT";
      i.tick = "0.5";
      i.step = "0.001";
      i.min_qty = 0.002;
      // Lower than the 25 a column asks for below, so that applying the list has to cut the
      // leverage.
      i.max_leverage = 10;
      co_return std::vector<Instrument>{i};
    };
  }
  // Runs the job until every started load has reported.
  void settle(std::chrono::steady_clock::time_point now) {
    // This call starts the loads that are due; the one after the wait takes over their outcomes.
    // Both get the same now, so a failure just taken in is not yet due again.
    run_instrument_loads(s, now);
    // The wait uses the real clock, since the loads really run; now is only what the job is told.
    // When the deadline passes, the loop just ends and the caller's expectations decide.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      bool pending = false;
      for (const auto& [venue, load] : s.instrument_loads) pending = pending || !load.outcome->get().done;
      if (!pending || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(1ms);
    }
    run_instrument_loads(s, now);
  }
  std::atomic<int> calls_{0};
  std::atomic<bool> failing_{true};
};

TEST_F(InstrumentLoads, OneLoadPerVenueAndAFailedOneAgainAfterFifteenSeconds) {
  add_connection(1, "binance_usdm");
  add_connection(2, "binance_usdm");  // the same venue: no second load
  add_connection(3, "borvex");        // its contracts come from elsewhere
  add_connection(4, "okx_swap");
  LadderColumn& c = add_column(2, "binance_usdm", "BTCUSDT");
  c.setup_pending = true;
  c.lev = 25;

  settle(mono);
  // Four connections give two calls: one for the shared binance_usdm and one for okx_swap.
  EXPECT_EQ(calls_.load(), 2);
  EXPECT_TRUE(s.instruments.contains("binance_usdm"));
  EXPECT_FALSE(s.instruments.contains("okx_swap"));
  EXPECT_FALSE(s.instruments.contains("borvex"));
  // The venue stands twice because the job puts it before the error text, which here begins with
  // it already.
  EXPECT_THAT(log_text(), HasSubstr("okx_swap: okx_swap: HTTP 502"));

  // Loading alone leaves the columns as they are. This step ends the pending setup, cuts the
  // leverage from 25 to 10 and turns the tick "0.5" into the feed's step.
  apply_loaded_instruments(s);
  EXPECT_FALSE(s.columns[0].setup_pending);
  EXPECT_EQ(s.columns[0].lev, 10u);
  EXPECT_EQ(s.columns[0].feed.step_e8, price_key(0.5));

  // The wait counts from the last attempt: 14 s is too early and 15 s is just due. That attempt
  // fails as well, so the next is due at 30 s and the call at 31 s makes it.
  settle(mono + 14s);
  EXPECT_EQ(calls_.load(), 2) << "too early to ask again";
  settle(mono + 15s);
  EXPECT_EQ(calls_.load(), 3);
  EXPECT_EQ(log_count(), 1u) << "the same failure is logged once";
  failing_ = false;
  settle(mono + 31s);
  EXPECT_EQ(calls_.load(), 4);
  EXPECT_TRUE(s.instruments.contains("okx_swap"));
  settle(mono + 60s);
  EXPECT_EQ(calls_.load(), 4) << "a loaded venue is not asked again";
}

TEST_F(InstrumentLoads, TheBorvexContractListJoinsTheListsWhenItChanges) {
  add_column(3, "borvex", "ETH-SWAP-USDT");
  BorvexSymbol eth{"ETH-SWAP-USDT", "ETHUSDT", {"0.01", "0.1"}, "0.01", "borvex", 0.001, 0.01, 125};
  // The contract list is set without naming a screen, so it lies outside s and the job has to
  // fetch it from there.
  replace_venue_symbols("borvex", {eth});
  settle(mono);
  EXPECT_EQ(calls_.load(), 0) << "Borvex is never fetched here";
  ASSERT_TRUE(s.instruments.contains("borvex"));
  EXPECT_EQ(s.instruments.at("borvex"),
            (std::vector<Instrument>{{"ETH-SWAP-USDT", "ETHUSDT", "0.01", "0.01", 0.001, 0.01, 125}}));

  // Only the leverage limit changes. A comparison by name or by count would miss it and keep the
  // old 125.
  eth.max_leverage = 50;
  replace_venue_symbols("borvex", {eth});
  settle(mono + 1s);
  EXPECT_EQ(s.instruments.at("borvex").at(0).max_leverage, 50u);
  replace_venue_symbols("borvex", {});
  settle(mono + 2s);
  EXPECT_EQ(s.instruments.at("borvex").size(), 1u) << "an empty list keeps the last one";
}

TEST(WindowFit, MaximiseEarlyThenPullBackOntoTheMonitorOnce) {
  struct Case {
    const char* name;
    WindowFitView view;
    WindowFitStep::Kind at90;
  };
  // 94 % of 1080 is 1015.2, so 1016 is the first whole height that is too tall. The last row is
  // off the left edge too, but without a monitor size there is nothing to place it on.
  const Case kCases[] = {
      {"wider than the monitor", {false, 1920, 1080, std::array<int, 4>{10, 10, 2000, 800}}, WindowFitStep::place},
      {"taller than 94 %", {false, 1920, 1080, std::array<int, 4>{10, 10, 900, 1016}}, WindowFitStep::place},
      {"off the left edge", {false, 1920, 1080, std::array<int, 4>{-5, 10, 900, 540}}, WindowFitStep::place},
      {"on the monitor", {false, 1920, 1080, std::array<int, 4>{10, 10, 900, 540}}, WindowFitStep::none},
      {"monitor unknown", {false, 0, 0, std::array<int, 4>{-5, 10, 900, 540}}, WindowFitStep::none},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::uint8_t counter = 0;
    std::vector<int> maximised_on;
    WindowFitStep at90;
    // The loop runs past 180 to show that the counter stops there and the maximise steps end with
    // it.
    for (int frame = 1; frame <= 200; ++frame) {
      WindowFitStep step = window_fit_step(counter, c.view);
      if (step.kind == WindowFitStep::maximise) maximised_on.push_back(frame);
      if (frame == 90) at90 = step;
    }
    EXPECT_EQ(counter, 180);
    // Every eighth frame from 1 to 177 makes 176 / 8 + 1 = 23. Frame 90 is not among them, so its
    // step is free for placing the window.
    EXPECT_EQ(maximised_on.size(), 23u);  // 1, 9, ..., 177
    EXPECT_EQ(maximised_on.front(), 1);
    EXPECT_EQ(maximised_on[1], 9);
    EXPECT_EQ(at90.kind, c.at90);
    if (c.at90 == WindowFitStep::place) {
      // Fractions are cut, not rounded: 1766.4 becomes 1766 and 885.6 becomes 885. The result
      // depends on the monitor alone and is the same for all three misfits. The window is not
      // centred in height, which would put y at 97.
      EXPECT_EQ(at90.w, 1766);  // 0.92 × 1920
      EXPECT_EQ(at90.h, 885);   // 0.82 × 1080
      EXPECT_EQ(at90.x, 76);
      EXPECT_EQ(at90.y, 32);
    }
  }
  // A window that reports itself maximised ends the job at once.
  std::uint8_t counter = 5;
  EXPECT_EQ(window_fit_step(counter, WindowFitView{true, 1920, 1080, std::nullopt}).kind, WindowFitStep::none);
  EXPECT_EQ(counter, 180);
}

TEST(ColumnFeeds, OnlyColumnsWithASymbolGetOne) {
  ScreenFixture f;
  f.add_column(1, "binance_usdm", "");
  f.add_column(1, "binance_usdm", "BTCUSDT");
  start_column_feeds(f.s);
  EXPECT_FALSE(f.s.columns[0].feed.task);
  EXPECT_TRUE(f.s.columns[1].feed.task);
  // A copy taken before the second call, so that the comparison can tell the kept task from a
  // newly started one.
  const FeedTask running = f.s.columns[1].feed.task;
  start_column_feeds(f.s);
  EXPECT_EQ(f.s.columns[1].feed.task, running) << "a running feed is kept";
}

class RestartStep : public testing::Test, public ScreenFixture {};

TEST_F(RestartStep, StartsOnceAndAFailedStartLeavesTheWindowOpen) {
  std::vector<std::filesystem::path> spawned;
  Result<> answer;
  // The hook holds answer by reference, so assigning an error to it later makes the same hook
  // fail.
  s.spawn_restart = [&](const std::filesystem::path& p) {
    spawned.push_back(p);
    return answer;
  };
  EXPECT_FALSE(run_restart_step(s)) << "nothing pending";
  EXPECT_TRUE(spawned.empty());

  // A path with blanks and quotes goes over whole, as the one argument.
  const std::filesystem::path program = "/opt/my \"apps\"/vantrel; rm -rf x";
  s.restart_pending = true;
  s.restart_path = program;
  // True tells the caller that the new program was started and this window may close.
  EXPECT_TRUE(run_restart_step(s));
  EXPECT_EQ(spawned, std::vector<std::filesystem::path>{program});
  EXPECT_FALSE(s.restart_pending);
  EXPECT_FALSE(run_restart_step(s)) << "started once";

  answer = Error{"No such file or directory"};
  s.restart_pending = true;
  s.restart_path = program;
  EXPECT_FALSE(run_restart_step(s)) << "the window stays open";
  // A request left pending would be tried and logged again on the next step.
  EXPECT_FALSE(s.restart_pending) << "and the request is used up";
  EXPECT_THAT(log_text(), HasSubstr("обновление: перезапуск не начат: No such file or directory"));
  // The second entry proves that the failed start was really attempted.
  EXPECT_EQ(spawned.size(), 2u);
}

}  // namespace
