// The balances grid of the results window, drawn headless inside a table of
// its own, and the rules behind its cells and its column mask.
#include "ui/balances_grid.h"

#include "ui/headless_gui.h"
#include "ui/widget_driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Each fixture test fills the inputs (record, hidden, session and so on), lets drive() draw the
// grid in a headless table, then reads the drawn texts back or clicks on them. The draw callback
// reads the fixture's fields anew on each frame and collects the grid's answers in coins_changed
// and toggled. The inputs have to be set before drive(), which draws a frame itself. The plain
// tests call the cell and column mask functions directly, with no GUI.
constexpr std::uint32_t kConn = 7;

// The balance stays the same in every case, so only the income figures vary. Its extra decimals
// exercise the rounding to four places: 1000.123456 is expected as "1000.1235" and 99.62346 as
// "99.6235".
BorvexSnapshot borvex(double pnl, double fees, std::uint64_t trades) {
  BorvexSnapshot s;
  s.income = {pnl, fees, trades};
  s.balance = {1000.123456, 900.5, 99.62346};
  s.loaded = true;
  return s;
}

// The client's counterpart of borvex(): the count of closings stands where the trade count does,
// and the margin figures show that trailing zeros are not drawn ("250", "200.25").
FinrezResult client_result(double pnl, double fees, std::uint64_t closed) {
  FinrezResult r;
  r.summary = {pnl, fees, closed};
  r.margin = {250, 200.25, 49.75};
  r.loaded = true;
  return r;
}

// The grid of one connection in a table of the grid's width; what it asked
// for in the last frame.
class BalancesGrid : public ::testing::Test {
 protected:
  // The callback holds this, and the grid's inputs point into the fixture, so the driver must not
  // outlive the test that asked for it.
  std::unique_ptr<WidgetDriver> drive() {
    auto d = std::make_unique<WidgetDriver>(gui, [this] {
      if (ImGui::BeginTable("grid", kBalancesGridColumns, ImGuiTableFlags_SizingFixedFit)) {
        BalancesGridIn in;
        in.theme = &theme;
        in.hidden = hidden;
        in.record = &record;
        in.borvex = borvex_connection;
        in.session_present = session;
        in.coins = &coins;
        in.connection = kConn;
        const BalancesGridOut out = draw_balances_grid(in);
        // The answers are made anew on every frame, so the flag is only ever raised here;
        // assigning it would let the next quiet frame wipe out a reported change.
        if (out.coins_changed) coins_changed = true;
        if (out.column_toggled) toggled.push_back(*out.column_toggled);
        ImGui::EndTable();
      }
    });
    d->frame();  // a table fits its columns on its second frame
    return d;
  }

  // The texts drawn below the header row, left to right, top to bottom.
  std::vector<std::string> under_header() const {
    // The header word gives the height to compare with, and the one unit of slack keeps the rest
    // of the header row out. A missing header returns a marker, so that it cannot pass for a grid
    // without rows, which gives an empty list.
    const std::vector<DrawnText> head = gui.find("Монета");
    if (head.empty()) return {"<no header>"};
    std::vector<std::string> out;
    for (const DrawnText& t : gui.texts())
      if (t.y > head.front().y + 1) out.push_back(t.text);
    return out;
  }

  HeadlessGui gui;
  Theme theme = default_theme();
  std::vector<std::string> hidden;
  FinrezValue record = BorvexSnapshot{};
  // Set apart from the kind of record: one case pairs a Borvex connection with an empty
  // FinrezResult and still expects the no-session line.
  bool borvex_connection = false;
  bool session = false;
  // Keyed by connection id, so one state holds the hidden coins of several connections.
  FinrezState coins;
  bool coins_changed = false;
  std::vector<std::string> toggled;
};

// The result cell is PnL less fees with two decimals, 12.84 − 0.5 = 12.34, and gets a plus from
// 500 trades on. An unloaded record gives a single status line in place of the row.
TEST_F(BalancesGrid, RowsForEachRecordAndMask) {
  struct Case {
    const char* name;
    FinrezValue record;
    std::vector<std::string> hidden;
    bool borvex;  // the connection is on Borvex
    bool session;
    std::vector<std::string> lines;  // under the header
    std::string hover;               // the result cell's hover ends so; empty: no row
  };
  const Case cases[] = {
      {"500 Borvex trades carry the plus mark", borvex(12.84, 0.5, 500), {}, true, true,
       {"USDT", "12.34+", "0.5", "1000.1235", "900.5", "99.6235", "−"}, "сделок: 500+"},
      {"499 Borvex trades do not", borvex(12.84, 0.5, 499), {}, true, true,
       {"USDT", "12.34", "0.5", "1000.1235", "900.5", "99.6235", "−"}, "сделок: 499"},
      {"result equal to the fees is zero", borvex(1.0, 1.0, 3), {}, true, true,
       {"USDT", "0.00", "1", "1000.1235", "900.5", "99.6235", "−"}, "PnL 1.0000 − комиссия 1.0000, сделок: 3"},
      {"only the masked column is starred", borvex(12.84, 0.5, 2), {"Доступно"}, true, true,
       {"USDT", "12.34", "0.5", "1000.1235", "****", "99.6235", "−"}, "сделок: 2"},
      {"the result masked loses its hover", borvex(12.84, 0.5, 2), {"Финрез"}, true, true,
       {"USDT", "****", "0.5", "1000.1235", "900.5", "99.6235", "−"}, ""},
      {"a star masks every money column", borvex(12.84, 0.5, 2), {"*"}, true, true,
       {"USDT", "****", "****", "****", "****", "****", "−"}, ""},
      {"no session, nothing loaded", BorvexSnapshot{}, {}, true, false, {"нет сессии"}, ""},
      {"no session, no snapshot in the map at all", FinrezResult{}, {}, true, false, {"нет сессии"}, ""},
      {"a session, nothing loaded yet", BorvexSnapshot{}, {}, true, true, {"загрузка…"}, ""},
      {"a client's results, not loaded", FinrezResult{}, {}, false, false, {"загрузка…"}, ""},
      // A trading client's read stops at its pages too: from 500 closings
      // its count may stop short, as Borvex's does.
      {"a client's results: summary and margin, 900 closings carry the plus", client_result(-3.456, 1.0, 900), {},
       false, false, {"USDT", "-4.46+", "1", "250", "200.25", "49.75", "−"},
       "PnL -3.4560 − комиссия 1.0000, сделок: 900+"},
      {"a client's 500 closings carry the plus", client_result(44.55, 1.0, 500), {}, false, false,
       {"USDT", "43.55+", "1", "250", "200.25", "49.75", "−"}, "сделок: 500+"},
      {"a client's 499 closings do not", client_result(44.55, 1.0, 499), {}, false, false,
       {"USDT", "43.55", "1", "250", "200.25", "49.75", "−"}, "сделок: 499"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record = c.record;
    hidden = c.hidden;
    borvex_connection = c.borvex;
    session = c.session;
    auto d = drive();
    EXPECT_EQ(under_header(), c.lines) << d->dump();
    if (!c.hover.empty()) {
      // The result is the second text of a row, after the coin. Only cases that expect a full row
      // set a hover, so the index is there.
      const std::string cell = c.lines[1];
      d->hover_text(cell);
      bool found = false;
      // Matching the end of the text is what tells the two counts apart: "сделок: 499" would not
      // match a text that ends in "499+".
      for (const DrawnText& t : gui.texts())
        if (t.text.size() >= c.hover.size() && t.text.ends_with(c.hover)) found = true;
      EXPECT_TRUE(found) << d->dump();
    }
  }
}

// Zero counts as a gain, and a negative zero must be drawn without its minus. The text is rounded
// to cents: 10 − 0.004 = 9.996 reads "10.00".
TEST(BalancesResultCell, ColourFollowsTheSign) {
  struct Case {
    double pnl, fees;
    const char* text;
    Rgba color;
  };
  const Case cases[] = {
      {1.0, 1.0, " 0.00 ", kResultGainColor},
      {-0.0, 0.0, " 0.00 ", kResultGainColor},
      {2.0, 2.5, " -0.50 ", kResultLossColor},
      {10.0, 0.004, " 10.00 ", kResultGainColor},
  };
  for (const Case& c : cases) {
    BalancesFigures f;
    f.loaded = true;
    f.pnl = c.pnl;
    f.fees = c.fees;
    const ResultCell cell = balances_result_cell({}, f);
    EXPECT_EQ(cell.text, c.text);
    // Fatal on failure, because the next line dereferences the optional.
    ASSERT_TRUE(cell.color.has_value());
    EXPECT_EQ(*cell.color, c.color) << c.text;
  }
  const std::vector<std::string> masked = {"Финрез"};
  // The mask wins even over figures left at their defaults. The result cell pads its text with a
  // space on both sides; the value cells below do not.
  EXPECT_EQ(balances_result_cell(masked, BalancesFigures{}).text, " **** ");
  EXPECT_EQ(balances_value_cell(masked, "Финрез", 1), "****");
  // The mask names another column, so the value shows: 0.00004 rounds to nothing at four decimals
  // and is cut down to "0".
  EXPECT_EQ(balances_value_cell(masked, "Комиссия", 0.00004), "0");
}

TEST_F(BalancesGrid, HideButtonHidesTheCoinOfThisConnectionOnly) {
  record = borvex(1, 0, 1);
  session = true;
  coins[3].hidden = {"ETH"};
  auto d = drive();
  d->click("−");
  EXPECT_TRUE(coins_changed);
  EXPECT_EQ(coins[kConn].hidden, (std::vector<std::string>{"USDT"}));
  EXPECT_EQ(coins[kConn].reset_ms, 0);
  EXPECT_EQ(coins[3].hidden, (std::vector<std::string>{"ETH"}));
  // Draws once more with the changed coins. The row has to go while the header stays, since
  // without a header under_header() would return its marker.
  d->frame();
  EXPECT_TRUE(under_header().empty()) << d->dump();
  EXPECT_TRUE(d->shows("Монета"));
}

// With one column masked, "показать" occurs on one toggle only, so the click by text is
// unambiguous. The list must hold exactly one name, so a click may not be reported again on a
// later frame.
TEST_F(BalancesGrid, HeaderTogglesNameTheirColumn) {
  record = borvex(1, 0, 1);
  hidden = {"Комиссия"};
  auto d = drive();
  // "Комиссия" is masked: its toggle reads "показать"; the others "***".
  d->click("показать");
  EXPECT_EQ(toggled, (std::vector<std::string>{"Комиссия"}));
}

// Names are compared exactly, so the trailing space in "Доступно " and the lower case "финрез"
// drop out, as does the star. What remains keeps its stored order.
TEST(BalanceColumns, CompanionFilterKeepsOnlyTheFiveMoneyColumns) {
  const std::vector<std::string> stored = {"Финрез", "*", "Доступно ", "Заблокировано", "Объём", "", "финрез",
                                           "Средства"};
  EXPECT_EQ(keep_balance_columns(stored), (std::vector<std::string>{"Финрез", "Заблокировано", "Средства"}));
  EXPECT_TRUE(keep_balance_columns(std::vector<std::string>{}).empty());
}

// A star stands for all five money columns. Toggling one of them under a star shows that column,
// so the star is replaced by the names of the other four.
TEST(BalanceColumns, ToggleAddsRemovesAndSplitsTheStar) {
  struct Case {
    std::vector<std::string> before;
    const char* column;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {{}, "Доступно", {"Доступно"}},
      {{"Финрез", "Доступно"}, "Доступно", {"Финрез"}},
      {{"*"}, "Комиссия", {"Финрез", "Средства", "Доступно", "Заблокировано"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> mask = c.before;
    toggle_balance_column(mask, c.column);
    EXPECT_EQ(mask, c.after) << c.column;
  }
}

}  // namespace
