/*
 * Checks the menu bar and its ticker box through a headless GUI: which entries are drawn, what a
 * click changes, and which venue and symbol a typed ticker leads to. The search tests call
 * ticker_search_venue and run_ticker_search directly on hand-built columns. The drawing tests
 * derive from the same fixture and run draw_menu_bar in every frame. There in_ carries the inputs,
 * state_ keeps what is open between frames and out_ gathers the requests. A test that changes in_
 * draws a frame before it looks at the texts again.
 */
#include "ui/menu_bar.h"

#include "shell/log.h"
#include "support/temp_settings.h"
#include "ui/headless_gui.h"
#include "ui/widget_driver.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Connection connection(std::uint32_t id, std::string exchange, bool enabled) {
  Connection c;
  c.id = id;
  c.exchange = std::move(exchange);
  c.enabled = enabled;
  return c;
}

Instrument instrument(std::string symbol) {
  Instrument i;
  i.symbol = std::move(symbol);
  i.tick = "0.1";
  return i;
}

std::vector<std::string> log_lines() { return app_log().lines(); }

// Matches a piece of a line anywhere in the log, whenever it was written, so a fragment has to be
// specific to the step under test.
bool logged(const std::string& fragment) {
  for (const std::string& line : log_lines())
    if (line.find(fragment) != std::string::npos) return true;
  return false;
}

class MenuSearchTest : public testing::Test {
 protected:
  // The column holds io_'s executor, so it must go before io_ does. Columns local to a test do,
  // and so do those of the derived fixture, whose members are destroyed before this base's.
  LadderColumn column(std::uint32_t conn, std::string_view venue, std::string_view sym) {
    return make_ladder_column(io_.get_executor(), conn, venue, sym, "0.1");
  }
  boost::asio::io_context io_;  // never run: the feeds stay off the network
};

// The order of choice: the first column with an empty symbol, then the first enabled connection,
// then "borvex". In the third case the first enabled connection has an unknown venue, and the
// search falls back at once instead of trying okx_swap behind it.
TEST_F(MenuSearchTest, TickerBoxSearchesTheVenueOfTheFirstEmptyColumn) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> columns;  // venue, symbol
    std::vector<Connection> connections;
    const char* venue;
  };
  const std::vector<Case> cases = {
      {"first column without a coin", {{"okx_swap", "BTC-USDT-SWAP"}, {"bybit_linear", ""}, {"gate_usdt", ""}},
       {connection(1, "binance_usdm", true)}, "bybit_linear"},
      {"all full: first enabled connection",
       {{"okx_swap", "BTC-USDT-SWAP"}},
       {connection(1, "binance_usdm", false), connection(2, "bitget_usdt", true)}, "bitget_usdt"},
      {"its venue unknown", {}, {connection(1, "nowhere", true), connection(2, "okx_swap", true)}, "borvex"},
      {"no enabled connection", {{"okx_swap", "X"}}, {connection(1, "okx_swap", false)}, "borvex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LadderColumn> columns;
    // Every column gets connection id 1 whatever its venue. In the first case that id belongs to a
    // Binance connection, yet bybit_linear is expected: the column's own venue counts.
    for (auto [venue, sym] : c.columns) columns.push_back(column(1, venue, sym));
    EXPECT_EQ(ticker_search_venue(columns, c.connections), c.venue);
  }
}

TEST_F(MenuSearchTest, TickerSearchHitMissAndBlank) {
  InstrumentLists lists;
  lists["binance_usdm"] = {instrument("1000PEPEUSDT"), instrument("ETHBTC"), instrument("BTCUSDT")};
  std::vector<LadderColumn> columns;
  columns.push_back(column(1, "binance_usdm", ""));
  const std::vector<Connection> none;

  // Blanks around the text are dropped and Cyrillic letters are read as the Latin letters on the
  // same keys: и, е, с become b, t, c.
  TickerSearchResult r = run_ticker_search(" иес ", columns, none, lists);
  ASSERT_TRUE(r.pick);
  EXPECT_EQ(r.pick->symbol, "BTCUSDT");  // the prefix hit beats ETHBTC, listed earlier
  EXPECT_TRUE(r.clear_box);
  // No symbol starts with PEPE, so a hit inside the name is good enough.
  r = run_ticker_search("pepe", columns, none, lists);
  ASSERT_TRUE(r.pick);
  EXPECT_EQ(r.pick->symbol, "1000PEPEUSDT");

  // A miss still empties the box, and the log names the ticker in upper case.
  r = run_ticker_search("xrp", columns, none, lists);
  EXPECT_FALSE(r.pick);
  EXPECT_TRUE(r.clear_box);
  EXPECT_TRUE(logged("тикер XRP не найден"));

  // Blank input is not a miss: the box keeps its text and nothing is logged. The count is taken
  // here because the miss above has already written a line.
  const std::size_t before = log_lines().size();
  r = run_ticker_search("   ", columns, none, lists);
  EXPECT_FALSE(r.pick);
  EXPECT_FALSE(r.clear_box);
  EXPECT_EQ(log_lines().size(), before);
}

class MenuBarTest : public MenuSearchTest {
 protected:
  // Time 0 with an offset of 3 hours makes the clock read 03:00:00. The first frame is drawn here,
  // so each test starts with a bar on screen.
  MenuBarTest() {
    lists_["binance_usdm"] = {instrument("BTCUSDT"), instrument("ETHUSDT")};
    connections_ = {connection(1, "binance_usdm", true)};
    columns_.push_back(column(1, "binance_usdm", ""));
    in_.columns = &columns_;
    in_.connections = connections_;
    in_.instruments = &lists_;
    in_.fonts = &gui_.fonts();
    in_.now_ms = 0;
    in_.offset_hours = 3;
    ui_.frame();
  }

  std::vector<LadderColumn> columns_;
  std::vector<Connection> connections_;
  InstrumentLists lists_;
  MenuBarState state_;
  MenuBarIn in_;
  MenuBarOut out_;  // every request of the frames since the last reset
  HeadlessGui gui_{1400, 500};
  // Declared last because it draws into gui_ and its callback uses state_, in_ and out_. Flags are
  // or-ed and a pick is kept until the next one, so a request raised in one frame survives the
  // later frames of the same act.
  WidgetDriver ui_{gui_, [this] {
                     MenuBarOut o = draw_menu_bar(state_, in_);
                     out_.window.add_column |= o.window.add_column;
                     out_.window.close_all_but_first |= o.window.close_all_but_first;
                     if (o.ticker_pick) out_.ticker_pick = o.ticker_pick;
                     out_.notices_seen |= o.notices_seen;
                     out_.start_update |= o.start_update;
                   }};
};

TEST_F(MenuBarTest, EntriesWithoutTheirServiceAreLeftOut) {
  EXPECT_TRUE(ui_.shows("VT 0.8.22"));
  EXPECT_TRUE(ui_.shows("Окно"));
  EXPECT_TRUE(ui_.shows("03:00:00"));
  EXPECT_TRUE(ui_.shows("(UTC+3)"));
  for (const char* absent : {"Настройки", "Поддержка", "Чат", "Уведомления", "Скрипты", "Финрез", "Сделки",
                             "Обновление", "?", "Запись"}) {
    SCOPED_TRACE(absent);
    EXPECT_FALSE(ui_.shows(absent));
  }

  // Services that are there but have nothing to count show plain entries.
  in_.has_settings = in_.has_chat = in_.has_results = in_.has_help = true;
  // Zero is not the same as unset: an unset count hides its entry, a zero shows the label without
  // a number.
  in_.support_unread = 0;
  in_.new_notices = 0;
  in_.running_scripts = 0;
  in_.trades_count = 0;
  in_.update = UpdateView{};
  RecordingState recording;
  in_.recording = &recording;
  in_.settings_dir = test_support::kTempSettingsParent.path;
  ui_.frame();
  for (const char* plain : {"Настройки", "Поддержка", "Чат", "Уведомления", "Скрипты", "Финрез", "Сделки",
                            "Обновление", "?", "Запись"}) {
    SCOPED_TRACE(plain);
    EXPECT_TRUE(ui_.shows(plain)) << ui_.dump();
  }
  // recording is local to this test while in_ lives on in the fixture, so the pointer must not
  // outlast it.
  in_.recording = nullptr;
}

TEST_F(MenuBarTest, CountedEntriesAndTheirClicks) {
  in_.support_unread = 2;
  in_.new_notices = 3;
  in_.running_scripts = 1;
  in_.trades_count = 7;
  in_.has_results = true;
  ui_.frame();
  EXPECT_TRUE(ui_.shows("Поддержка (2)"));
  EXPECT_TRUE(ui_.shows("Скрипты ▶1"));
  EXPECT_TRUE(ui_.shows("Сделки (7)"));

  ui_.click("Уведомления (3)");
  EXPECT_TRUE(state_.open.notices);
  EXPECT_TRUE(out_.notices_seen);
  in_.new_notices = 0;  // what the caller does under the notices lock
  ui_.frame();
  EXPECT_TRUE(ui_.shows("Уведомления"));

  ui_.click("Сделки (7)");
  EXPECT_TRUE(state_.open.trades);
  EXPECT_EQ(state_.trades_marker, -1);
  ui_.click("Финрез");
  EXPECT_TRUE(state_.open.results);
  EXPECT_EQ(state_.results_marker, -1);
  // The same entry toggles: a second click closes the window it opened.
  ui_.click("Финрез");
  EXPECT_FALSE(state_.open.results);

  ui_.hover_text("Поддержка (2)");
  EXPECT_TRUE(ui_.shows("новый ответ поддержки"));
  ui_.click("Поддержка (2)");
  EXPECT_TRUE(state_.open.support);
}

TEST_F(MenuBarTest, UpdateButtonIsDisabledWhileInstalling) {
  UpdateView u;
  u.latest = "0.9.0";
  u.notes = "быстрее";
  in_.update = u;
  ui_.frame();
  ui_.hover_text("Обновить до 0.9.0");
  EXPECT_TRUE(ui_.shows_containing("быстрее"));

  u.installing = true;
  u.progress = 0.4;
  u.status = "скачивание";
  // in_.update holds a copy, so each change to u has to be assigned again before the next frame.
  in_.update = u;
  ui_.frame();
  EXPECT_TRUE(ui_.shows("скачивание"));
  // The label is built from progress, 0.4 giving 40%. The click must have no effect; the last step
  // shows that the same kind of click does work once installing is false.
  ui_.click("Обновление… 40%");
  EXPECT_FALSE(out_.start_update);

  u.installing = false;
  in_.update = u;
  ui_.frame();
  ui_.click("Обновить до 0.9.0");
  EXPECT_TRUE(out_.start_update);
}

TEST_F(MenuBarTest, TickerBoxPlusAndWindowMenu) {
  ui_.click("тикер");
  ui_.type("иес");
  ui_.enter();
  ASSERT_TRUE(out_.ticker_pick);
  EXPECT_EQ(out_.ticker_pick->symbol, "BTCUSDT");
  EXPECT_TRUE(state_.ticker_search.empty());

  ui_.hover_text("+");
  EXPECT_TRUE(ui_.shows("добавить колонку"));
  ui_.click("+");
  EXPECT_TRUE(out_.window.add_column);

  // The plus button has already set add_column, and without this reset the menu's check would pass
  // on that old request.
  out_ = {};
  ui_.click("Окно");
  ui_.frame();
  EXPECT_FALSE(ui_.shows("Логи")) << "no logs window given";
  ui_.click("Добавить колонку");
  EXPECT_TRUE(out_.window.add_column);

  // With the logs window's flag the menu opens and closes it.
  bool logs = false;
  in_.logs_open = &logs;
  // The first pass opens the logs window and the second closes it; the menu is opened anew for
  // each.
  for (bool expected : {true, false}) {
    ui_.click("Окно");
    ui_.frame();
    ui_.click("Логи");
    EXPECT_EQ(logs, expected);
  }
}

}  // namespace
