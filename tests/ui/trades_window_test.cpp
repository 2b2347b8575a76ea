// The trades window's table and pager, driven headless as a user would.
#include "ui/trades_window.h"

#include "shell/lang.h"
#include "support/temp_settings.h"
#include "ui/headless_gui.h"
#include "ui/panel_fixture.h"
#include "ui/widget_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::int64_t kOpen = 1'700'000'000'000;

using paneltest::EnglishOff;

std::vector<Connection> connections() {
  Connection c;
  c.id = 1;
  c.exchange = "borvex";
  c.name = "Main";
  return {c};
}

ClosedTrade trade(std::string symbol, double qty, std::int64_t close_ms) {
  return {.symbol = std::move(symbol),
          .qty = qty,
          .notional = 150.456,
          .avg_open = 100.25,
          .avg_close = 101,
          .pnl_pct = -1.234,
          .net_pnl = 2.5,
          .fee = 0.123456,
          .fills = 3,
          .open_ms = kOpen,
          .close_ms = close_ms,
          .conn = 1,
          .is_long = true};
}

void right_click(HeadlessGui& gui, WidgetDriver& d, const std::string& text) {
  float x = 0, y = 0;
  ASSERT_TRUE(d.where(text, x, y)) << "not drawn: " << text << "\n" << d.dump();
  d.hover(x, y, 1);
  gui.button(1, true);
  d.frame();
  gui.button(1, false);
  d.frame();
}

// The strings drawn at the x of `header`'s column, top to bottom, below it.
std::vector<std::string> column_texts(const HeadlessGui& gui, const std::string& header) {
  std::vector<DrawnText> hits = gui.find(header);
  if (hits.empty()) return {};
  const DrawnText h = hits.front();
  std::vector<DrawnText> below;
  for (const DrawnText& t : gui.texts())
    if (std::abs(t.x - h.x) < 1.f && t.y > h.y + 1.f) below.push_back(t);
  std::stable_sort(below.begin(), below.end(), [](const DrawnText& a, const DrawnText& b) { return a.y < b.y; });
  std::vector<std::string> out;
  for (const DrawnText& t : below) out.push_back(t.text);
  return out;
}

struct TableScreen {
  std::vector<Connection> conns = connections();
  std::vector<ClosedTrade> rows;
  std::vector<std::string> mask;
  std::optional<TradesSort> sort;
  std::vector<TradesStatusLine> status;
  bool loading = false, borvex_connection = false, borvex_session = true;
  int mask_saves = 0;
  Theme theme = default_theme();

  void draw() {
    std::vector<std::uint32_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0u);
    sort_trade_indices(rows, order, sort);
    std::vector<ClosedTrade> sorted;
    for (const std::uint32_t i : order) sorted.push_back(rows[i]);
    TradesTable t{.rows = sorted,
                  .connections = conns,
                  .status = status,
                  .loading = loading,
                  .borvex_connection = borvex_connection,
                  .borvex_session = borvex_session,
                  .tz_hours = 3};
    if (trades_window(t, mask, sort, theme)) ++mask_saves;
  }
};

TEST(TradesWindow, CellsAsTheWindowShowsThem) {
  EnglishOff ru;
  HeadlessGui gui(1600, 500);
  TableScreen s;
  s.rows = {trade("BTC-SWAP-USDT", 1.5, kOpen + 3'600'000)};
  WidgetDriver d(gui, [&] { s.draw(); });
  d.frame(2);  // the columns fit their texts on the frames after the first
  for (const char* shown : {"Main", "BTCUSDT", "Long", "1.5", "150.46$", "100.25", "101", "-1.23%", "2.5000$", "0.1235",
                            "—", "15.11.23 02:13"})
    EXPECT_TRUE(d.shows(shown)) << shown << "\n" << d.dump();
  EXPECT_FALSE(d.shows("0")) << "no funding figure";

  d.hover_text("1.5");
  EXPECT_TRUE(d.shows("исполнений: 3"));
  d.hover_text("15.11.23 02:13");
  EXPECT_TRUE(d.shows("открыта 15.11.23 01:13"));
}

TEST(TradesWindow, MaskedCellsShowStarsAndNoHoverText) {
  EnglishOff ru;
  HeadlessGui gui(1600, 500);
  TableScreen s;
  s.rows = {trade("BTCUSDT", 1.5, kOpen)};
  s.mask = {"*"};
  WidgetDriver d(gui, [&] { s.draw(); });
  d.frame(2);
  std::vector<DrawnText> stars = gui.find("****");
  ASSERT_EQ(stars.size(), kTradeColumns) << d.dump();
  EXPECT_FALSE(d.shows("1.5"));
  EXPECT_FALSE(d.shows("BTCUSDT"));
  std::sort(stars.begin(), stars.end(), [](const DrawnText& a, const DrawnText& b) { return a.x < b.x; });
  for (std::size_t column : {std::size_t{3}, std::size_t{12}}) {
    d.hover(stars[column].x + 2, stars[column].y + stars[column].size / 2);
    EXPECT_FALSE(d.shows_containing("исполнений")) << column;
    EXPECT_FALSE(d.shows_containing("открыта")) << column;
  }

  // One header named: only its column.
  s.mask = {"Тикер"};
  d.frame();
  EXPECT_EQ(gui.find("****").size(), 1u);
  EXPECT_TRUE(d.shows("1.5"));
}

TEST(TradesWindow, HeaderClicksSortAndReverse) {
  EnglishOff ru;
  HeadlessGui gui(1600, 500);
  TableScreen s;
  s.rows = {trade("ETHUSDT", 2, kOpen + 2), trade("ADAUSDT", 3, kOpen + 3), trade("BTCUSDT", 1, kOpen + 1)};
  WidgetDriver d(gui, [&] { s.draw(); });
  d.frame(2);
  EXPECT_THAT(column_texts(gui, "Тикер"), ElementsAre("ETHUSDT", "ADAUSDT", "BTCUSDT"));

  // Each click's frame draws the rows as they were; the next one sorted.
  d.click("Тикер");
  d.frame();
  EXPECT_EQ(s.sort, (TradesSort{1, false}));
  EXPECT_THAT(column_texts(gui, "Тикер"), ElementsAre("ADAUSDT", "BTCUSDT", "ETHUSDT"));
  d.click("Тикер");
  d.frame();
  EXPECT_EQ(s.sort, (TradesSort{1, true}));
  EXPECT_THAT(column_texts(gui, "Тикер"), ElementsAre("ETHUSDT", "BTCUSDT", "ADAUSDT"));
  d.click("Объём");
  d.frame();
  EXPECT_EQ(s.sort, (TradesSort{3, false}));
  EXPECT_THAT(column_texts(gui, "Тикер"), ElementsAre("BTCUSDT", "ETHUSDT", "ADAUSDT"));
  // Not sortable: nothing changes.
  d.click("Подключения");
  d.click("Funding");
  EXPECT_EQ(s.sort, (TradesSort{3, false}));
  EXPECT_EQ(s.mask_saves, 0);
}

TEST(TradesWindow, RightClickOnAHeaderTogglesItsMask) {
  EnglishOff ru;
  HeadlessGui gui(1600, 500);
  TableScreen s;
  s.rows = {trade("BTCUSDT", 1.5, kOpen)};
  s.mask = {"*"};
  WidgetDriver d(gui, [&] { s.draw(); });
  d.frame(2);

  right_click(gui, d, "Тикер");
  std::vector<std::string> others;
  for (std::string_view h : kTradeHeaders)
    if (h != "Тикер") others.emplace_back(h);
  EXPECT_THAT(s.mask, ElementsAreArray(others));
  EXPECT_EQ(s.mask_saves, 1);
  EXPECT_TRUE(d.shows("BTCUSDT"));

  right_click(gui, d, "Объём");
  others.erase(std::find(others.begin(), others.end(), "Объём"));
  EXPECT_THAT(s.mask, ElementsAreArray(others));
  right_click(gui, d, "Funding");  // a plain header toggles too
  EXPECT_EQ(std::count(s.mask.begin(), s.mask.end(), "Funding"), 0);
  right_click(gui, d, "Funding");
  EXPECT_EQ(std::count(s.mask.begin(), s.mask.end(), "Funding"), 1);
  EXPECT_EQ(s.mask_saves, 4);
  EXPECT_FALSE(s.sort) << "a right click does not sort";
}

TEST(TradesWindow, EnglishHeadersMaskByTheirRussianNames) {
  const bool saved = is_english();
  set_english(true);
  HeadlessGui gui(1600, 500);
  TableScreen s;
  s.rows = {trade("BTCUSDT", 1.5, kOpen)};
  s.loading = true;
  WidgetDriver d(gui, [&] { s.draw(); });
  d.frame(2);
  for (const char* header : {"Connections", "Ticker", "Side", "Volume", "Volume in $", "Entry price", "Exit price",
                             "Percent", "Net profit", "Fees", "Funding", "Liq. price", "Close time", "loading…"})
    EXPECT_TRUE(d.shows(header)) << header << "\n" << d.dump();
  // The saved mask reads the same whichever language wrote it.
  right_click(gui, d, "Ticker");
  EXPECT_THAT(s.mask, ElementsAre("Тикер"));
  d.frame();
  EXPECT_FALSE(d.shows("BTCUSDT"));
  set_english(saved);
}

TEST(TradesWindow, StatusTexts) {
  EnglishOff ru;
  struct Case {
    const char* name;
    bool loading, borvex_connection, borvex_session;
    const char* shown;  // null: neither text
  };
  const Case cases[] = {
      {"loading", true, true, false, "загрузка…"},
      {"Borvex without a session", false, true, false, "нет сессии Borvex"},
      {"Borvex with a session", false, true, true, nullptr},
      {"no Borvex connection", false, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessGui gui(1600, 500);
    TableScreen s;
    s.loading = c.loading;
    s.borvex_connection = c.borvex_connection;
    s.borvex_session = c.borvex_session;
    s.status = {{"Main", std::string(200, 'e')}};
    WidgetDriver d(gui, [&] { s.draw(); });
    d.frame(2);
    for (const char* text : {"загрузка…", "нет сессии Borvex"})
      EXPECT_EQ(d.shows(text), c.shown && std::string(c.shown) == text) << text;
    EXPECT_TRUE(d.shows("Main: " + std::string(140, 'e'))) << d.dump();
  }
}

TEST(TradesPagerTest, PageSizeAndButtons) {
  EnglishOff ru;
  HeadlessGui gui(1600, 500);
  std::vector<ClosedTrade> rows(200, trade("BTCUSDT", 1, kOpen));
  TradesPager pager{.page = 2, .per_page = 50};
  AppLog log;
  WidgetDriver d(gui, [&] {
    export_trades_button(rows, connections(), trade_page_count(rows.size(), pager), pager, 3, log);
  });
  d.frame();
  EXPECT_TRUE(d.shows("Page 3 of 4")) << d.dump();

  d.click("50");
  d.frame();  // a popup's first frame only measures it
  d.click("15");
  d.frame();
  EXPECT_EQ(pager.per_page, 15u);
  EXPECT_EQ(pager.page, 0u);
  EXPECT_TRUE(d.shows("Page 1 of 14")) << d.dump();

  struct Step {
    const char* button;
    const char* shown;
  };
  const Step steps[] = {{"<", "Page 1 of 14"},  {">", "Page 2 of 14"},  {">>", "Page 14 of 14"},
                        {">", "Page 14 of 14"}, {"<", "Page 13 of 14"}, {"<<", "Page 1 of 14"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.button);
    d.click(s.button);
    d.frame();
    EXPECT_TRUE(d.shows(s.shown)) << d.dump();
  }

  d.hover_text("Export (.csv)");
  EXPECT_TRUE(d.shows_containing("«Загрузки»")) << d.dump();
  EXPECT_FALSE(d.shows_containing("Excel"));
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
