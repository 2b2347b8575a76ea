// The positions and orders panel drawn headless from a screen state: the
// tabs, the rows and their masks, the size lines, and the requests its
// buttons leave for the frame update.
#include "ui/positions_panel.h"

#include "ui/frame_jobs.h"
#include "ui/screen_layout.h"

#include "shell/file_write.h"
#include "shell/lang.h"
#include "ui/headless_gui.h"
#include "ui/panel_fixture.h"
#include "ui/screen_fixture.h"
#include "ui/widget_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace {


using paneltest::EnglishOff;

// Draws the panel through a WidgetDriver and checks the texts of the latest frame, the state in
// f_.s.panels and the requests left in requests_. Most tests fill frame_positions and frame_orders
// themselves, because draw() runs only the panel. The side panel test fills the shared lists
// instead and draws the whole screen, so that its requests are also carried out. Creating the
// driver already draws, so screen state and files have to be ready before it. After a later change
// of state a new frame is needed before the texts are checked.
class PanelTest : public paneltest::PanelScreen {
 protected:
  PanelTest() : PanelScreen("panel_", 1200, 900) {}

  // Adds a column whose book already has one trade at `last_price`, the price the size line uses
  // to turn coins into money and back. The book is changed under its own mutex, held until the
  // return.
  LadderColumn& sized_column(std::uint32_t conn, const char* venue, const char* symbol, double last_price) {
    LadderColumn& c = f_.add_column(conn, venue, symbol);
    std::lock_guard lock(c.feed.book->mutex);
    push_trade(c.feed.book->book, f_.wall, last_price, 1, true);
    return c;
  }
};

TEST(PanelTexts, TickersAndSides) {
  struct Ticker {
    const char* symbol;
    const char* shown;
  };
  const Ticker tickers[] = {
      {"BTC-SWAP-USDT-SWAP-USDT", "BTC"},  // stripped as often as it ends so
      {"ETH-SWAP-USDT", "ETH"},
      {"BTCUSDT", "BTCUSDT"},
      {"BTC-SWAP-USDT-X", "BTC-SWAP-USDT-X"},  // only a trailing one
      {"-SWAP-USDT", ""},
  };
  for (const Ticker& t : tickers) EXPECT_EQ(panel_ticker(t.symbol), t.shown) << t.symbol;

  struct Side {
    const char* side;
    bool is_long;
  };
  // Only a leading "BUY" in capitals makes a side long. "BU" is too short, "buy" has the wrong
  // case, and these count as short just like an empty or unknown side.
  const Side sides[] = {{"BUY", true}, {"BUY_OPEN", true}, {"SELL", false}, {"ab", false},
                        {"BU", false}, {"", false},        {"buy", false}};
  for (const Side& s : sides) EXPECT_EQ(order_side_is_long(s.side), s.is_long) << s.side;
}

TEST_F(PanelTest, EmptyListsShowBothLinesAndTheSizeBlock) {
  WidgetDriver d(gui_, [&] { draw(); });
  for (const char* shown : {"Закрытые сделки", "Позиции и ордера (0)", "Скрыть всё ***", "Позиции",
                            "нет открытых позиций", "Открытые ордера", "нет открытых ордеров", "Размер ордера"})
    EXPECT_TRUE(d.shows(shown)) << shown << "\n" << d.dump();
}

TEST_F(PanelTest, RowsShowTheirValuesAndStarsHideAllButSideAndLeverage) {
  f_.add_connection(1, "binance_usdm");
  f_.add_instrument("binance_usdm", "BTCUSDT", "0.1", "0.001", 0.001);
  LadderColumn& c = sized_column(1, "binance_usdm", "BTCUSDT", 100);
  // A size of 250 USD at the last price of 100 is 2.5 coins, shown as 2.500 for the 0.001 step. At
  // 10x the margin is 250 / 10 = $25.00.
  c.qty = "250";
  c.qty_usd = true;
  c.lev = 10;
  f_.s.frame_positions = {Position{.symbol = "BTC-SWAP-USDT-SWAP-USDT",
                                   .leverage = "10",
                                   .quantity_coins = 1.5,
                                   .entry_price = 64000.5,
                                   .connection = 1,
                                   .is_long = true}};
  f_.s.frame_orders = {
      OpenOrder{.id = "1", .symbol = "ETHUSDT", .side = "SELL", .quantity = "0.25", .price = 2500.1, .connection = 1},
      OpenOrder{.id = "2", .symbol = "ETHUSDT", .side = "ab", .quantity = "3", .price = 2400, .connection = 1},
      OpenOrder{.id = "3", .symbol = "ETHUSDT", .side = "BUY", .quantity = "4", .price = 2300, .connection = 1}};

  WidgetDriver d(gui_, [&] { draw(); });
  // The number in the caption is positions and orders together: one position and three orders give
  // 4.
  for (const char* shown :
       {"Позиции и ордера (4)", "BTC 1.5 @ 64000.5  10x", "ETHUSDT 2500.1 x 0.25", "ETHUSDT 2400 x 3",
        "BTCUSDT: 2.500 монеты, позиция $250.00, маржа $25.00 при 10x"})
    EXPECT_TRUE(d.shows(shown)) << shown << "\n" << d.dump();
  EXPECT_EQ(gui_.find("LONG").size(), 1u) << "the long position";
  EXPECT_EQ(gui_.find("SHORT").size(), 0u);
  EXPECT_EQ(gui_.find("BUY").size(), 1u) << "a resting buy is no long";
  EXPECT_EQ(gui_.find("SELL").size(), 2u) << "SELL and a two-character side";

  f_.s.panels.trades_mask = {"*"};
  d.frame();
  // The masked size line is not the open line with stars put in: the word after the amount changes
  // too, from "монеты" to "монет".
  for (const char* shown : {"**** **** @ ****  10x", "**** **** x ****", "****: **** монет, позиция ****, маржа **** при 10x"})
    EXPECT_TRUE(d.shows(shown)) << shown << "\n" << d.dump();
  EXPECT_EQ(gui_.find("LONG").size(), 1u);
  EXPECT_EQ(gui_.find("BUY").size(), 1u);
  EXPECT_EQ(gui_.find("SELL").size(), 2u);
  // The size line names the column's symbol as well, so this also fails if only the rows were
  // masked.
  EXPECT_FALSE(d.shows_containing("BTC")) << d.dump();
  EXPECT_FALSE(d.shows_containing("$250")) << d.dump();

  // One column named: only its values, by exact name.
  f_.s.panels.trades_mask = {"Объём"};
  // The named column reaches both places that show an amount, the position row and the size line,
  // while the ticker, price and money stay readable.
  d.frame();
  EXPECT_TRUE(d.shows("BTC **** @ 64000.5  10x")) << d.dump();
  EXPECT_TRUE(d.shows("BTCUSDT: **** монет, позиция $250.00, маржа $25.00 при 10x")) << d.dump();
}

TEST_F(PanelTest, SizeLinesUseTheColumnsOwnVenue) {
  struct Case {
    const char* name;
    const char* listed_on;  // where the instrument list has BTCUSDT; the column is on Bybit
    const char* qty;
    bool usd;
    double last;  // the book's last trade; 0: none yet
    const char* line;
  };
  // In the first case 0.0127 is cut to the 0.001 step, giving 0.012; times 100 that is $1.20, and
  // at 5x the margin is $0.24. In the second, 0.005 is under the minimum of 0.01 coins, which is
  // worth $1.00 at that price.
  const Case cases[] = {
      {"own venue's step", "bybit", "0.0127", false, 100, "BTCUSDT: 0.012 монеты, позиция $1.20, маржа $0.24 при 5x"},
      {"own venue's minimum", "bybit", "0.005", false, 100, "BTCUSDT: меньше минимума биржи 0.01 = $1.00"},
      // Another venue's row of the same name never sizes this column.
      {"listed elsewhere only", "binance_usdm", "1", false, 100, "BTCUSDT: нет данных контракта BTCUSDT на bybit"},
      {"no trade yet for a USD size", "bybit", "10", true, 0, "BTCUSDT: ждём цену"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Instruments and columns are both emptied, or a Bybit row left by an earlier case would size
    // the column that must find no contract data.
    f_.s.instruments.clear();
    f_.add_instrument(c.listed_on, "BTCUSDT", "0.1", "0.001", 0.01);
    f_.s.columns.clear();
    // A zero price adds the column without any trade, so a size in USD has nothing to be divided
    // by.
    LadderColumn& col = c.last > 0 ? sized_column(1, "bybit", "BTCUSDT", c.last) : f_.add_column(1, "bybit", "BTCUSDT");
    col.qty = c.qty;
    col.qty_usd = c.usd;
    WidgetDriver d(gui_, [&] { draw(); });
    EXPECT_TRUE(d.shows(c.line)) << d.dump();
  }
}

TEST_F(PanelTest, ButtonsLeaveTheirRequests) {
  f_.add_connection(1, "binance_usdm");
  f_.add_column(1, "binance_usdm", "BTCUSDT");
  f_.s.frame_positions = {Position{.symbol = "BTCUSDT", .leverage = "5", .quantity_coins = 2, .connection = 1,
                                   .is_long = false},
                          // No column shows this one: no close button.
                          Position{.symbol = "XRPUSDT", .leverage = "5", .quantity_coins = 1, .connection = 1}};
  const OpenOrder order{.id = "77", .symbol = "BTCUSDT", .side = "BUY", .quantity = "1", .price = 10, .connection = 1};
  f_.s.frame_orders = {order};
  WidgetDriver d(gui_, [&] { draw(); });
  // Two positions but one button: only BTCUSDT has a column.
  EXPECT_EQ(gui_.find("Закрыть").size(), 1u) << d.dump();

  d.click("Закрыть");
  // An ASSERT, because the lines after it read through the optional request.
  ASSERT_TRUE(requests_.close_position);
  EXPECT_EQ(requests_.close_position->symbol, "BTCUSDT");
  EXPECT_EQ(requests_.close_position->connection, 1u);
  EXPECT_FALSE(requests_.close_position->is_long);

  d.click("Отменить");
  // The request holds the whole order and not just its id, so every compared field must match the
  // row that was clicked.
  EXPECT_EQ(requests_.cancel_order, order);
  // The two cancel buttons have captions that begin alike; this shows that the single one did not
  // trigger the other.
  EXPECT_FALSE(requests_.cancel_all);
  d.click("Отменить все");
  EXPECT_TRUE(requests_.cancel_all);

  d.click("Закрытые сделки");
  // Mode 0 is the closed trades view and mode 1 the positions and orders view; the caption clicked
  // to go back counts two positions and one order.
  EXPECT_EQ(f_.s.panels.mode, 0);
  EXPECT_FALSE(d.shows("нет открытых ордеров"));
  EXPECT_TRUE(d.shows("Сбросить все")) << d.dump();
  d.click("Позиции и ордера (3)");
  EXPECT_EQ(f_.s.panels.mode, 1);
}

// The panel as the lower part of the main window's side panel: opened from
// "Окно", drawn at the right of the ladders, its close and cancel buttons
// carried out with the frame's actions.
TEST_F(PanelTest, TheSidePanelHostsThePositionsAndOrdersWithTheirButtons) {
  f_.add_connection(1, "binance_usdm");
  f_.add_column(1, "binance_usdm", "BTCUSDT");
  const OpenOrder order{.id = "77", .symbol = "BTCUSDT", .side = "BUY", .quantity = "1", .price = 10, .connection = 1};
  // The shared lists are filled here and not the frame's own, since each draw below starts with
  // copy_frame_lists.
  f_.s.open_orders->edit([&](std::vector<OpenOrder>& list) { list = {order}; });
  f_.s.positions->edit([&](std::vector<Position>& list) {
    list = {Position{.symbol = "BTCUSDT", .leverage = "5", .quantity_coins = 2, .available_coins = 2, .connection = 1,
                     .is_long = false}};
  });
  WidgetDriver d(gui_, [&] {
    copy_frame_lists(f_.s);
    draw_screen(f_.s);
  });
  EXPECT_FALSE(d.shows("Отменить все")) << "the side part starts closed";
  d.click("Окно");
  // The menu opened by the click has to be drawn before one of its items can be found and clicked.
  d.frame();
  d.click("Позиции и ордера сбоку");
  d.frame(2);
  ASSERT_TRUE(f_.s.panels.side_open);
  const std::vector<DrawnText> cancel = gui_.find("Отменить");
  ASSERT_EQ(cancel.size(), 1u) << d.dump();
  // The window is 1200 wide, so the button must start to the right of 680.
  EXPECT_GT(cancel[0].x, gui_.io().DisplaySize.x - 520.f) << "at the window's right side";
  // "Закрыть" reaches the sender with the frame: the close goes out through
  // the connection's client and asks for a fresh read.
  f_.s.refresh_requested->store(false);
  d.click("Закрыть");
  EXPECT_TRUE(f_.s.refresh_requested->load()) << f_.log_text();
  d.click("Окно");
  d.frame();
  // The same menu item that opened the side part closes it again.
  d.click("Позиции и ордера сбоку");
  d.frame(2);
  EXPECT_FALSE(d.shows("Отменить все"));
}

TEST_F(PanelTest, TheMaskIsReadOnceAndSavedOnEveryChange) {
  const std::filesystem::path file = dir_ / "trades_mask.json";
  // The fixture's constructor removes the folder and does not create it again, so the test makes
  // it before writing the file.
  std::filesystem::create_directories(dir_);
  ASSERT_TRUE(write_file_whole(file, R"(["Тикер", 5])").ok());
  f_.s.frame_positions = {Position{.symbol = "BTCUSDT", .leverage = "3", .quantity_coins = 2, .connection = 1}};
  WidgetDriver d(gui_, [&] { draw(); });
  EXPECT_EQ(f_.s.panels.trades_mask, (std::vector<std::string>{"Тикер"})) << "the number dropped alone";
  // Only the ticker is starred. The price reads 0 because the position has no entry price set.
  EXPECT_TRUE(d.shows("**** 2 @ 0  3x")) << d.dump();

  // Read once: a later change of the file is not seen.
  ASSERT_TRUE(write_file_whole(file, R"(["*"])").ok());
  d.frame();
  EXPECT_TRUE(d.shows("**** 2 @ 0  3x")) << d.dump();

  // With any mask set the button offers to show everything. The click empties the mask and writes
  // "[]" at once, with no separate save.
  d.click("Показать всё");
  EXPECT_TRUE(f_.s.panels.trades_mask.empty());
  EXPECT_EQ(read_file(file).value(), "[]");
  d.frame();  // the click's frame drew the old caption
  d.click("Скрыть всё ***");
  // Hiding everything is stored as the single entry "*", not as a list of all column names.
  EXPECT_EQ(read_file(file).value(), R"(["*"])");
}

TEST_F(PanelTest, ADamagedMaskIsNoMaskOneLineAndStaysOnDisk) {
  const std::filesystem::path file = dir_ / "trades_mask.json";
  std::filesystem::create_directories(dir_);
  // Two kinds of damage: an array cut off before its bracket, and valid JSON that is an object
  // where an array belongs.
  for (const char* body : {"[\"Тикер\"", R"({"mask":["Тикер"]})"}) {
    SCOPED_TRACE(body);
    ASSERT_TRUE(write_file_whole(file, body).ok());
    // A fresh state forgets that the mask was already read; without it the second body would never
    // be loaded.
    f_.s.panels = PanelsState{};
    const std::size_t lines = f_.log_count();
    f_.s.frame_positions = {Position{.symbol = "BTCUSDT", .leverage = "3", .quantity_coins = 2, .connection = 1}};
    WidgetDriver d(gui_, [&] { draw(); });
    // Further frames with the same damaged file: a message repeated on every frame would push the
    // log past the one line allowed below.
    d.frame(2);
    EXPECT_TRUE(d.shows("BTCUSDT 2 @ 0  3x")) << d.dump();
    EXPECT_EQ(f_.log_count(), lines + 1) << f_.log_text();
    EXPECT_EQ(read_file(file).value(), body);
  }
}

}  // namespace
