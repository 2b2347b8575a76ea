#include "ui/column_toolbar.h"

#include "ui/headless_gui.h"
#include "ui/widget_driver.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

TEST(HideAll, ButtonTogglesBetweenEverythingAndNothing) {
  struct Case {
    std::vector<std::string> before;
    const char* caption;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {{}, "Скрыть всё ***", {"*"}},
      {{"*"}, "Показать всё", {}},
      // A single hidden column still offers to show all, and the click
      // empties the list rather than adding "*".
      {{"BTC"}, "Показать всё", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    std::vector<std::string> hidden = c.before;
    EXPECT_EQ(hide_all_caption(hidden), c.caption);
    toggle_hide_all(hidden);
    EXPECT_EQ(hidden, c.after);
  }

  std::vector<std::string> hidden;
  bool changed = false;
  HeadlessGui gui;
  WidgetDriver ui(gui, [&] { changed = hide_all_button(hidden) || changed; });
  ui.click("Скрыть всё ***");
  EXPECT_TRUE(changed);
  EXPECT_EQ(hidden, (std::vector<std::string>{"*"}));
  ui.frame();
  EXPECT_TRUE(ui.shows("Показать всё"));
}

class ColumnToolbarTest : public testing::Test {
 protected:
  LadderColumn column(std::uint32_t conn, std::string_view sym) {
    return make_ladder_column(io_.get_executor(), conn, "binance_usdm", sym, "0.1");
  }
  boost::asio::io_context io_;  // never run: the feeds stay off the network
};

TEST_F(ColumnToolbarTest, CloseButtonOnlyWhereAColumnShowsThePosition) {
  std::vector<LadderColumn> columns;
  columns.push_back(column(1, "ETHUSDT"));
  columns.push_back(column(2, "BTCUSDT"));
  EXPECT_EQ(column_showing(columns, 2, "BTCUSDT"), &columns[1]);
  EXPECT_EQ(column_showing(columns, 1, "BTCUSDT"), nullptr);  // another connection's column
  EXPECT_EQ(column_showing(columns, 2, "btcusdt"), nullptr);  // bytes, not letters

  const Theme theme = default_theme();
  std::uint32_t conn = 1;
  bool clicked = false;
  HeadlessGui gui;
  WidgetDriver ui(gui, [&] { clicked = close_position_button(columns, conn, "BTCUSDT", theme) || clicked; });
  EXPECT_FALSE(ui.shows("Закрыть"));
  conn = 2;
  ui.frame();
  ui.hover_text("Закрыть");
  EXPECT_TRUE(ui.shows("по рынку"));
  ui.click("Закрыть");
  EXPECT_TRUE(clicked);
}

TEST(OrderButtons, CancelAllNeedsOrders) {
  bool any = false, clicked = false;
  HeadlessGui gui;
  WidgetDriver ui(gui, [&] { clicked = cancel_all_button(any) || clicked; });
  ui.click("Отменить все");
  EXPECT_FALSE(clicked);
  any = true;
  ui.click("Отменить все");
  EXPECT_TRUE(clicked);
}

TEST_F(ColumnToolbarTest, WindowMenuEntries) {
  std::vector<LadderColumn> columns;
  columns.push_back(column(1, "BTCUSDT"));
  columns[0].follow = false;
  columns[0].top_e8 = 123;
  WindowMenuRequests requests;
  HeadlessGui gui;
  WidgetDriver ui(gui, [&] {
    if (ImGui::BeginMainMenuBar()) {
      if (ImGui::BeginMenu("Окно")) {
        draw_window_menu_items(columns, requests);
        ImGui::EndMenu();
      }
      ImGui::EndMainMenuBar();
    }
  });
  auto open_menu = [&] {
    ui.click("Окно");
    ui.frame();
  };

  // With one column there is nothing to close.
  open_menu();
  ui.click("Закрыть все, кроме первой");
  EXPECT_FALSE(requests.close_all_but_first);

  ui.frame();
  if (!ui.shows("Центрировать все (Shift)")) open_menu();
  ui.click("Центрировать все (Shift)");
  EXPECT_TRUE(columns[0].follow);
  EXPECT_EQ(columns[0].top_e8, 0);
  ui.frame();
  EXPECT_FALSE(ui.shows("Центрировать все (Shift)"));  // the menu closed

  columns.push_back(column(1, "ETHUSDT"));
  open_menu();
  ui.click("Закрыть все, кроме первой");
  EXPECT_TRUE(requests.close_all_but_first);
  open_menu();
  ui.click("Добавить колонку");
  EXPECT_TRUE(requests.add_column);
}

TEST(MenuClock, ShowsTheDisplayTimeRightToLeft) {
  // 22:30:05 UTC at +3 is 01:30:05 of the next day.
  const std::int64_t ms = (22 * 3600 + 30 * 60 + 5) * 1000LL + 999;
  std::int64_t offset = 3;
  HeadlessGui gui(800, 600);
  WidgetDriver ui(gui, [&] {
    if (ImGui::BeginMainMenuBar()) {
      draw_menu_clock(ms, offset, &gui.fonts());
      ImGui::EndMainMenuBar();
    }
  });
  std::vector<DrawnText> clock = gui.find("01:30:05"), label = gui.find("(UTC+3)");
  ASSERT_EQ(clock.size(), 1u) << ui.dump();
  ASSERT_EQ(label.size(), 1u);
  EXPECT_LT(clock[0].x, label[0].x);
  EXPECT_GT(label[0].x, 700);  // at the bar's right end
  EXPECT_NEAR(clock[0].size, 12, 0.5);
  EXPECT_NEAR(label[0].size, 11, 0.5);
  offset = -5;
  ui.frame();
  EXPECT_TRUE(ui.shows("17:30:05"));
  EXPECT_TRUE(ui.shows("(UTC-5)"));
}

class ColumnHeaderTest : public ColumnToolbarTest {
 protected:
  ColumnHeaderTest() {
    Connection c;
    c.id = 1;
    c.exchange = "binance_usdm";
    c.name = "Main";
    connections_.push_back(c);
    Instrument btc;
    btc.symbol = "BTCUSDT";
    btc.tick = "0.1";
    btc.max_leverage = 125;
    lists_["binance_usdm"] = {btc};
    columns_.push_back(column(1, "BTCUSDT"));
    ui_.frame();
  }

  std::vector<Connection> connections_;
  InstrumentLists lists_;
  std::vector<LadderColumn> columns_;
  LadderRect rect_{0, 30, 420, 26};
  ColumnHeaderActions last_;
  HeadlessGui gui_;
  WidgetDriver ui_{gui_, [this] {
                     ColumnHeaderIn in;
                     in.connections = connections_;
                     in.instruments = &lists_;
                     in.fonts = &gui_.fonts();
                     for (std::size_t i = 0; i < columns_.size(); ++i) {
                       LadderRect r = rect_;
                       r.x += static_cast<float>(i) * rect_.w;
                       ColumnHeaderActions a = draw_column_header(columns_[i], i, r, in);
                       if (a.close_column) last_.close_column = true;
                       if (a.leverage_change) last_.leverage_change = a.leverage_change;
                     }
                   }};
};

TEST_F(ColumnHeaderTest, ShowsThePickerTheSizeRowAndTheStatus) {
  EXPECT_TRUE(ui_.shows("BTCUSDT"));
  EXPECT_TRUE(ui_.shows("1x"));
  EXPECT_TRUE(ui_.shows("COIN"));
  columns_[0].qty_usd = true;
  ui_.frame();
  EXPECT_TRUE(ui_.shows("250")) << ui_.dump();
  EXPECT_TRUE(ui_.shows("5X"));
  EXPECT_TRUE(ui_.shows("нет связи"));
  {
    std::lock_guard lock(columns_[0].feed.book->mutex);
    columns_[0].feed.book->book.connected = true;
  }
  ui_.frame();
  EXPECT_TRUE(ui_.shows("онлайн"));

  // Everything stays inside the strip.
  for (const DrawnText& t : gui_.texts()) {
    SCOPED_TRACE(t.text);
    EXPECT_GE(t.y, rect_.y - 1);
    EXPECT_LE(t.y + t.size, rect_.y + rect_.h + 1);
  }
}

TEST_F(ColumnHeaderTest, NarrowHeaderKeepsTheCloseButton) {
  rect_.w = 150;
  ui_.frame();
  EXPECT_TRUE(ui_.shows("BTC"));
  EXPECT_FALSE(ui_.shows("нет связи"));  // a dot instead of the word
  for (const DrawnText& t : gui_.texts()) {
    SCOPED_TRACE(t.text);
    EXPECT_LE(t.x, rect_.x + rect_.w);
  }
  ui_.hover_text("●");
  EXPECT_TRUE(ui_.shows("нет связи"));
  ui_.click("×");
  EXPECT_TRUE(last_.close_column);
}

TEST_F(ColumnHeaderTest, EachColumnKeepsItsOwnHeaderState) {
  columns_.push_back(column(1, "BTCUSDT"));
  ui_.frame();
  // The second column's leverage popup answers for the second column only.
  std::vector<DrawnText> lev = gui_.find("5X");
  ASSERT_EQ(lev.size(), 2u);
  ui_.click_at(lev[1].x + 2, lev[1].y + lev[1].size / 2);
  ui_.frame();
  ui_.click("10X");
  EXPECT_EQ(columns_[0].lev, 5u);
  EXPECT_EQ(columns_[1].lev, 10u);
  EXPECT_EQ(last_.leverage_change, 10u);
}

}  // namespace
