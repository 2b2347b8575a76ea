/*
 * Drives the Saturday shutdown by hand: each test moves the fixture's clock `wall`, calls
 * `shabbat_step` and reads the screen state `s` that the step changed. The weekday arithmetic is
 * checked first by itself, since the start and end of the day hang on it. The step tests then
 * follow one cycle: the enabled connections go off and their ids are kept in `s.shabbat_restore`,
 * and the first step after Saturday uses that list to bring them back. The last two tests set
 * `s.shabbat_active` directly, to look at the refusals and the drawn veil without running a step.
 */
#include "ui/shabbat.h"

#include "screen_fixture.h"
#include "ui/frame_jobs.h"
#include "ui/headless_gui.h"
#include "ui/screen_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace screentest;
using testing::HasSubstr;
using testing::Not;

// Saturday 2024-01-06 00:00 at +3 is Friday 21:00 UTC.
constexpr std::int64_t kSaturdayStartAt3 = kFridayNoonUtc + 9 * kHourMs;
constexpr std::int64_t kDayMs = 24 * kHourMs;

TEST(ShabbatWeekday, WholeSaturdayOfTheDisplayTime) {
  struct Case {
    const char* name;
    std::int64_t ms, tz;
    int weekday;
  };
  // Weekdays count from Sunday = 0, so Saturday is 6. The rows before 1970 need the day number
  // rounded down: -1 ms is day -1, Wednesday (3), while division that truncates toward zero would
  // give day 0, Thursday (4). In the -5 row the instant is Saturday 03:00 UTC, which is Friday
  // 22:00 on the display.
  const Case kCases[] = {
      {"Saturday 00:00 at +3", kSaturdayStartAt3, 3, 6},
      {"a millisecond before it is Friday", kSaturdayStartAt3 - 1, 3, 5},
      {"Saturday 23:59:59.999 at +3", kSaturdayStartAt3 + kDayMs - 1, 3, 6},
      {"then Sunday", kSaturdayStartAt3 + kDayMs, 3, 0},
      {"the same instant is still Friday at UTC", kSaturdayStartAt3, 0, 5},
      {"and Friday evening at -5", kSaturdayStartAt3 + 6 * kHourMs, -5, 5},
      {"1970-01-01 was a Thursday", 0, 0, 4},
      {"a millisecond before 1970 is Wednesday, not Thursday", -1, 0, 3},
      {"1969-12-27 was a Saturday", -5 * kDayMs, 0, 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display_weekday(c.ms, c.tz), c.weekday);
    EXPECT_EQ(is_shabbat(c.ms, c.tz), c.weekday == 6);
  }
}

// Three connections cover the cases: 1 is enabled and has a column, 2 is disabled and has a
// column, 3 is enabled without one. The ids start at 1 but `s.connections` is indexed from 0, so
// id 3 is `connections[2]`.
class ShabbatMode : public testing::Test, public ScreenFixture {
 protected:
  void SetUp() override {
    s.tz_hours = 3;
    add_connection(1, "binance_usdm");
    add_connection(2, "bybit_linear", /*enabled=*/false);
    add_connection(3, "okx_swap");
    add_instrument("binance_usdm", "BTCUSDT", "0.1", "0.001", 0.001);
    add_column(1, "binance_usdm", "BTCUSDT");
    add_column(2, "bybit_linear", "BTCUSDT");
    // Running feeds that do nothing, so the test sees them stop.
    for (LadderColumn& c : s.columns) c.feed.task = FeedTask(FeedControl::make(s.ex, s.feed_options));
    // One order and one position, so a cleared list can be told from one left alone.
    s.open_orders->set({OpenOrder{"7", "BTCUSDT", "BUY", "1", 100, 1}});
    s.positions->set({Position{.symbol = "BTCUSDT", .leverage = "5", .quantity_coins = 1, .available_coins = 1, .entry_price = 100, .connection = 1, .is_long = true}});
  }
};

TEST_F(ShabbatMode, SaturdaySwitchesTheEnabledConnectionsOffAndSundayBackOn) {
  shabbat_step(s);  // Friday noon
  EXPECT_FALSE(s.shabbat_active);

  wall = kSaturdayStartAt3;
  // Copied before the step, to show afterwards that the column got a new book and not the old one
  // with stale prices.
  const BookHandle old_book = s.columns[0].feed.book;
  shabbat_step(s);
  EXPECT_TRUE(s.shabbat_active);
  EXPECT_EQ(s.shabbat_restore, (std::vector<std::uint32_t>{1, 3}));
  EXPECT_FALSE(s.connections[0].enabled);
  EXPECT_FALSE(s.connections[2].enabled);
  EXPECT_FALSE(s.columns[0].feed.task);
  EXPECT_NE(s.columns[0].feed.book, old_book);
  EXPECT_TRUE(s.columns[1].feed.task) << "the disabled connection's column keeps its feed";
  EXPECT_TRUE(s.open_orders->get().empty());
  EXPECT_TRUE(s.positions->get().empty());
  EXPECT_THAT(log_text(), HasSubstr("Шабат: торговля запрещена, подключения отключены до воскресенья"));

  // The feeds stay off for the day, and nothing trades.
  start_column_feeds(s);
  EXPECT_FALSE(s.columns[0].feed.task);
  s.connections[0].enabled = true;  // even if something switched it back on
  send_click_order(s, 0, "BUY_OPEN", 100.0);
  EXPECT_TRUE(sink->placed.empty());
  EXPECT_THAT(log_text(), HasSubstr("Шабат: торговля запрещена до воскресенья"));
  // Off again, so that finding it enabled on Sunday proves the restore did it.
  s.connections[0].enabled = false;
  // Counted after the refused click, whose own line would otherwise spoil the comparison.
  const std::size_t lines = log_count();
  wall += 12 * kHourMs;
  shabbat_step(s);
  EXPECT_EQ(log_count(), lines) << "no second start line during the day";

  // The first millisecond that is no longer Saturday: the day's end is exclusive.
  wall = kSaturdayStartAt3 + kDayMs;  // Sunday 00:00
  shabbat_step(s);
  EXPECT_FALSE(s.shabbat_active);
  EXPECT_TRUE(s.shabbat_restore.empty());
  EXPECT_TRUE(s.connections[0].enabled);
  EXPECT_FALSE(s.connections[1].enabled) << "only what Shabbat switched off comes back";
  EXPECT_TRUE(s.connections[2].enabled);
  EXPECT_TRUE(s.columns[0].feed.task);
  EXPECT_TRUE(s.balances_due);
  EXPECT_THAT(log_text(), HasSubstr("Шабат окончен: подключения восстановлены"));
}

TEST_F(ShabbatMode, StartStopsScriptsAndClientsAndTheEndConnectsWithTypedKeys) {
  for (Connection& c : s.connections) c.save_keys = false;
  auto script = std::make_shared<ScriptRuntime>();
  script->id = 7;
  s.scripts.running[7] = script;
  // The test keeps its own handle to the control, because the step removes the task from
  // `stream_tasks` and `stopped()` is read after that.
  auto stream = FeedControl::make(s.ex, s.feed_options);
  s.stream_tasks[1] = FeedTask(stream);
  s.key_texts[1] = KeyTextEntry{"key", "secret"};  // typed this session; 3 has none

  wall = kSaturdayStartAt3;
  shabbat_step(s);
  EXPECT_TRUE(script->stop->load());
  EXPECT_FALSE(s.clients.contains(1));
  EXPECT_FALSE(s.clients.contains(3));
  EXPECT_TRUE(s.clients.contains(2)) << "the disabled connection was not Shabbat's to switch off";
  EXPECT_TRUE(stream->stopped());
  EXPECT_FALSE(s.stream_tasks.contains(1));

  wall = kSaturdayStartAt3 + kDayMs;
  shabbat_step(s);
  EXPECT_TRUE(s.clients.contains(1)) << "connected again with the typed keys";
  EXPECT_TRUE(s.stream_tasks.contains(1));
  EXPECT_FALSE(s.clients.contains(3)) << "no keys: switched on, not connected";
  EXPECT_TRUE(s.connections[2].enabled);
  // Sunday's reconnect started new tasks; they are aborted here so that they don't run on past the
  // test.
  for (auto& [id, task] : s.stream_tasks) task.abort();
  for (auto& [id, task] : s.account_checks) task.abort();
}

TEST_F(ShabbatMode, WithNothingEnabledTheListsStayAndNoLineIsWritten) {
  for (Connection& c : s.connections) c.enabled = false;
  // An hour into Saturday: the mode also begins when the first step comes after midnight.
  wall = kSaturdayStartAt3 + kHourMs;
  shabbat_step(s);
  EXPECT_TRUE(s.shabbat_active);
  // The lists are emptied only along with connections being switched off; here there were none,
  // yet the mode still becomes active.
  EXPECT_EQ(s.open_orders->get().size(), 1u);
  EXPECT_EQ(s.positions->get().size(), 1u);
  EXPECT_EQ(log_count(), 0u);
}

TEST_F(ShabbatMode, TheSwitchTurnedOffDuringShabbatFreezesIt) {
  wall = kSaturdayStartAt3;
  shabbat_step(s);
  ASSERT_TRUE(s.shabbat_active);
  s.shabbat_mode = false;
  // Saturday 00:00 plus two days is Monday 00:00. With the switch off the step doesn't end the
  // mode even then; once it is on again, the next step sees a weekday and restores the
  // connections.
  wall += 2 * kDayMs;  // Monday
  shabbat_step(s);
  EXPECT_TRUE(s.shabbat_active);
  EXPECT_FALSE(s.connections[0].enabled);
  s.shabbat_mode = true;
  shabbat_step(s);
  EXPECT_FALSE(s.shabbat_active);
  EXPECT_TRUE(s.connections[0].enabled);
}

TEST_F(ShabbatMode, GatesSayWhatIsRefused) {
  EXPECT_EQ(shabbat_block(s, ShabbatGate::trading), std::nullopt);
  // Only the flag changes while the clock stays put, so the gates answer by the flag and not by
  // the date.
  s.shabbat_active = true;
  EXPECT_EQ(shabbat_block(s, ShabbatGate::trading), "Шабат: торговля запрещена до воскресенья");
  EXPECT_EQ(shabbat_block(s, ShabbatGate::connecting), "Шабат: подключения запрещены до воскресенья");
  EXPECT_EQ(shabbat_block(s, ShabbatGate::scripts), "Шабат: скрипты не запускаются до воскресенья");
  // Closes are refused like orders; cancels are not gated.
  close_position_at_market(s, 1, "BTCUSDT", CloseSide::both);
  EXPECT_THAT(log_text(), HasSubstr("Шабат: торговля запрещена до воскресенья"));
}

TEST_F(ShabbatMode, TheVeilHidesWhileTheSettingsAreOpenAndItsButtonOpensThem) {
  HeadlessGui gui(1000, 700);
  s.fonts = gui.fonts();
  s.shabbat_active = true;
  auto frame = [&] {
    ImGui::NewFrame();
    draw_screen(s);
    ImGui::Render();
  };
  // The pointer is parked outside the display so that it hovers nothing during the fade.
  gui.mouse(-100, -100);
  for (int i = 0; i < 60; ++i) frame();  // faded in
  ASSERT_TRUE(gui.shows("Шалом Шабат"));
  EXPECT_TRUE(gui.shows("торговля запрещена до Воскресенья"));
  // The veil's own button, drawn last; the menu bar underneath has an
  // entry of the same name.
  std::vector<DrawnText> button = gui.find("Настройки");
  ASSERT_FALSE(button.empty());
  const DrawnText& veil_button = button.back();
  // A point inside the label: 4 right of its left edge and half the text size down.
  gui.mouse(veil_button.x + 4, veil_button.y + veil_button.size / 2);
  // ImGui needs a frame with the pointer over the button before the press, and a plain button
  // fires on release, so move, press and release each get their own frame.
  frame();
  gui.button(0, true);
  frame();
  gui.button(0, false);
  frame();
  EXPECT_TRUE(s.menu.open.settings);
  EXPECT_EQ(s.settings_tab, kSettingsTabPrefs);
  // The click took effect while the previous frame was being drawn; this one starts with the
  // settings already open.
  frame();
  EXPECT_FALSE(gui.shows("Шалом Шабат")) << "the user can reach the switch";
}

}  // namespace
