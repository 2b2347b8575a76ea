#include "ui/ladder_view.h"

#include "book/order_book.h"
#include "shell/lang.h"
#include "ui/headless_gui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ::testing::HasSubstr;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// ---- Pure rules ------------------------------------------------------------------

TEST(LadderRows, HeightScaleAndCount) {
  struct Case {
    float pref, h, scale;
  };
  const Case cases[] = {{5, 11, 0.9f}, {14, 14, 1.f}, {16, 16, 16.f / 14}, {40, 24, 1.3f},
                        {std::nanf(""), 11, 0.9f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pref);
    EXPECT_FLOAT_EQ(ladder_row_height(c.pref), c.h);
    EXPECT_FLOAT_EQ(ladder_text_scale(ladder_row_height(c.pref)), c.scale);
  }
  // A column 100 px high with 30 px rows still shows 6 rows; 7 is the first
  // count taken as it is.
  EXPECT_EQ(ladder_row_count(100, 30), 6);
  EXPECT_EQ(ladder_row_count(130, 20), 6);
  EXPECT_EQ(ladder_row_count(140, 20), 7);
  EXPECT_EQ(ladder_row_count(400, 16), 25);
  EXPECT_EQ(ladder_row_count(0, 16), 6);
}

TEST(LadderRows, RoundingToTheStep) {
  struct Case {
    std::int64_t key, step, up, down;
  };
  const Case cases[] = {
      {10005000000, 10000000, 10010000000, 10000000000},  // 100.05 on a 0.1 step: sells up, buys down
      {10010000000, 10000000, 10010000000, 10010000000},  // on the step already
      {-5, 10, 0, -10},                                    // negative keys round the right way
      {-10, 10, -10, -10},
      {7, 1, 7, 7},
      {kMax, 10, kMax - kMax % 10, kMax - kMax % 10},  // no multiple above: stays below, no overflow
      {kMin, 10, kMin - kMin % 10, kMin - kMin % 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(round_up_to_step(c.key, c.step), c.up);
    EXPECT_EQ(round_down_to_step(c.key, c.step), c.down);
  }
  EXPECT_EQ(best_ask_row(std::nullopt, 10), kMax);
  EXPECT_EQ(best_bid_row(std::nullopt, 10), kMin);
}

TEST(LadderRows, CentreTopAndFollow) {
  const std::int64_t s = 10;
  EXPECT_EQ(ladder_centre(110, 100, true, true, s, 20, false), 100);  // midpoint 105 rounds down
  EXPECT_EQ(ladder_centre(120, 100, true, true, s, 20, false), 110);
  EXPECT_EQ(ladder_centre(110, kMin, true, false, s, 20, false), 110);
  EXPECT_EQ(ladder_centre(kMax, 100, false, true, s, 20, false), 100);
  // Bitget spot: a spread of at least the rows centres on the bids.
  EXPECT_EQ(ladder_centre(300, 100, true, true, s, 20, true), 100);
  EXPECT_EQ(ladder_centre(290, 100, true, true, s, 20, true), 190);
  EXPECT_EQ(ladder_top(100, s, 25), 220);

  struct Case {
    const char* name;
    std::int64_t top;
    bool follow;
    std::int64_t want;
  };
  const Case cases[] = {{"not placed yet", 0, false, 500},
                        {"two steps off stays", 520, true, 520},
                        {"three steps off follows", 530, true, 500},
                        {"far off without follow stays", 900, false, 900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t top = c.top;
    place_ladder_view(top, c.follow, 500, s);
    EXPECT_EQ(top, c.want);
  }
}

TEST(LadderRows, WheelMovesWholeRowsAndKeepsTheFraction) {
  std::int64_t top = 1000;
  float acc = 0;
  bool follow = true;
  scroll_ladder(top, acc, follow, 0.6f, 10);
  EXPECT_EQ(top, 1000);
  EXPECT_FALSE(follow);
  scroll_ladder(top, acc, follow, 0.6f, 10);
  EXPECT_EQ(top, 1010);
  EXPECT_NEAR(acc, 0.2f, 1e-5);
  scroll_ladder(top, acc, follow, -3.f, 10);  // down = lower prices; -2.8 moves two rows
  EXPECT_EQ(top, 990);
  EXPECT_NEAR(acc, -0.8f, 1e-5);
  follow = true;
  scroll_ladder(top, acc, follow, 0.f, 10);
  EXPECT_TRUE(follow);  // no scroll, no change
}

TEST(LadderRows, RowVolumesTakeTheirHalfOpenRange) {
  const std::vector<BookLevel> levels = {{90, 1}, {95, 2}, {100, 4}, {105, 8}, {110, 16}};
  // Asks of row 100: (90, 100]; bids of row 100: [100, 110).
  EXPECT_DOUBLE_EQ(sum_levels(levels, 90, 100, true), 2 + 4);
  EXPECT_DOUBLE_EQ(sum_levels(levels, 100, 110, false), 4 + 8);
  EXPECT_DOUBLE_EQ(sum_levels(levels, 110, 120, true), 0);
  EXPECT_DOUBLE_EQ(sum_levels(levels, 110, 120, false), 16);
}

TEST(LadderText, PricesFromKeys) {
  struct Case {
    std::int64_t key;
    unsigned decimals;
    const char* text;
  };
  const Case cases[] = {
      {10010000000, 1, "100.1"},     {10010000000, 2, "100.10"},   {10005000000, 1, "100.1"},  // half away
      {10004999999, 1, "100.0"},     {1200000000, 0, "12"},        {-50000000, 1, "-0.5"},
      {-4000000, 1, "0.0"},          {1, 10, "0.0000000100"},      {99999999, 0, "1"},
      {kMax, 2, "92233720368.55"},   {kMin, 0, "-92233720369"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_price_key(c.key, c.decimals), c.text);
  }
}

TEST(LadderText, VolumesAndBubbleLabels) {
  struct Case {
    double x;
    const char* volume;
    const char* bubble;
  };
  const Case cases[] = {
      {0.25, "0.2", "0"},          {12.34, "12.3", "12"},       {99.96, "100.0", "100"},
      {250, "250", "250"},         {1000, "1.0K", "1K"},        {1550, "1.6K", "1.6K"},
      {9999, "10.0K", "10K"},      {25000, "25K", "25K"},       {1000000, "1.0M", "1M"},
      {2345678, "2.3M", "2.3M"},   {3.2e9, "3.2B", "3200M"},  {-1500, "-1.5K", "-1500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(fmt_volume(c.x), c.volume);
    EXPECT_EQ(fmt_bubble_label(c.x), c.bubble);
  }
}

TEST(LadderText, DistanceFromTheBestPrice) {
  // Above the bids the distance counts from the ask row, at and below from the bid row.
  EXPECT_NEAR(*row_distance_pct(110, 100, 90, true, true), 10.0, 1e-9);
  EXPECT_NEAR(*row_distance_pct(95, 100, 90, true, true), -5.0, 1e-9);
  EXPECT_NEAR(*row_distance_pct(81, 100, 90, true, true), -10.0, 1e-9);
  EXPECT_NEAR(*row_distance_pct(99, 100, 90, true, false), -1.0, 1e-9);
  EXPECT_FALSE(row_distance_pct(99, 0, 0, false, false));
}

TEST(LadderWidths, ShareOutTheColumn) {
  float price_w = 0;
  LadderWidths w = ladder_widths(380, 50, price_w, 0, 0.45f);
  EXPECT_FLOAT_EQ(w.k, 1);
  EXPECT_FLOAT_EQ(price_w, 56);
  EXPECT_FLOAT_EQ(w.volume, 72);  // 0.2 × 380 = 76, at most 72
  EXPECT_FLOAT_EQ(w.price, 56);
  EXPECT_FLOAT_EQ(w.ladder, 128);
  EXPECT_FLOAT_EQ(w.cluster, 0.45f * 252);
  EXPECT_FLOAT_EQ(w.trades, 252 - 0.45f * 252);

  // The price column never shrinks while the column lives.
  w = ladder_widths(380, 20, price_w, 0, 0.45f);
  EXPECT_FLOAT_EQ(price_w, 56);

  // Narrow: volume at least 34, price at most 0.34 W, ladder at most 0.62 W.
  price_w = 0;
  w = ladder_widths(150, 80, price_w, 30, 0);
  EXPECT_FLOAT_EQ(w.k, 0.85f);
  EXPECT_FLOAT_EQ(w.price, 51);
  EXPECT_FLOAT_EQ(w.ladder, 93);
  EXPECT_FLOAT_EQ(w.volume, 42);
  EXPECT_FLOAT_EQ(w.cluster, 0);
  EXPECT_FLOAT_EQ(w.trades, 57);

  EXPECT_FLOAT_EQ(drag_cluster_frac(0.45f, 50, 100), 0.9f);
  EXPECT_FLOAT_EQ(drag_cluster_frac(0.45f, -20, 100), 0.25f);
  EXPECT_FLOAT_EQ(drag_cluster_frac(0.1f, -50, 100), 0);
  EXPECT_FLOAT_EQ(drag_cluster_frac(0.3f, 10, 0), 0.3f);
  EXPECT_FLOAT_EQ(drag_vol_extra(10, -30, 200), 40);  // dragging left widens the volumes
  EXPECT_FLOAT_EQ(drag_vol_extra(10, 30, 200), 0);
  EXPECT_FLOAT_EQ(drag_vol_extra(90, -30, 200), 100);
}

TEST(LadderBubbles, LogScale) {
  BubbleScale s = bubble_scale(0.5, 1e4);
  EXPECT_DOUBLE_EQ(s.lo, 0);  // below 1 counts as 1
  EXPECT_DOUBLE_EQ(s.hi, std::log(1e4));
  EXPECT_DOUBLE_EQ(bubble_t(s, 100), 0.5);
  EXPECT_DOUBLE_EQ(bubble_t(s, 1e6), 1);
  EXPECT_DOUBLE_EQ(bubble_t(s, 0), 0);
  // Trades of nearly one size: the scale still spans two e-folds.
  s = bubble_scale(100, 120);
  EXPECT_DOUBLE_EQ(s.hi, std::log(100.0) + 2);
  EXPECT_LT(bubble_t(s, 120), 0.1);
}

TEST(LadderPosition, ProfitTexts) {
  EXPECT_DOUBLE_EQ(position_profit(true, 2, 100, 101), 2);
  EXPECT_DOUBLE_EQ(position_profit(false, 2, 100, 101), -2);
  EXPECT_EQ(position_pnl_text(true, 2, 100, 101, 0.1, false), "+2.00$");
  EXPECT_EQ(position_pnl_text(false, 2, 100, 101, 0.1, false), "-2.00$");
  EXPECT_EQ(position_pnl_text(true, 2, 100, 101, 0.1, true), "+10 п  +1.00%");
  EXPECT_EQ(position_pnl_text(false, 1, 200, 199.5, 0.05, true), "+10 п  +0.25%");
}

// ---- Drawing -------------------------------------------------------------------------

// A column on a 0.05 tick shown at a 0.1 step (factor 2), 300 × 400 px, rows of 16 px.
class LadderDraw : public ::testing::Test {
 protected:
  LadderDraw() {
    column.conn = 1;
    column.feed.venue_id = "binance_usdm";
    column.feed.symbol = "ETHUSDT";
    column.feed.step_text = "0.05";
    column.feed.tick = 0.05;
    column.feed.step_decimals = 2;
    column.feed.step_e8 = 10000000;
    prefs.row_h = 16;
    in.prefs = &prefs;
    in.theme = &theme;
    in.connection_enabled = true;
    in.orders = orders;
    in.positions = positions;
  }

  void fill_book() {
    std::lock_guard<std::mutex> lock(column.feed.book->mutex);
    OrderBook& b = column.feed.book->book;
    const BookLevel bids[] = {{price_key(100.00), 1.5}, {price_key(99.95), 0.5}, {price_key(99.90), 2},
                              {price_key(99.80), 1}};
    const BookLevel asks[] = {{price_key(100.05), 1}, {price_key(100.10), 3}, {price_key(100.20), 4}};
    apply_snapshot(b.bids, bids);
    apply_snapshot(b.asks, asks);
    push_trade(b, now_ms(), 100.0, 0.5, true);
    b.connected = true;
  }

  void draw() {
    gui.frame([&] {
      in.orders = orders;
      in.positions = positions;
      draw_ladder_column(column, 3, rect, in, scratch, clicks, cancels);
    });
  }

  // Presses and releases `button` at (x, y): one frame to arrive, one down, one up.
  void click(float x, float y, int button, bool ctrl = false) {
    gui.mouse(x, y);
    draw();
    gui.io().KeyCtrl = ctrl;
    gui.button(button, true);
    draw();
    gui.button(button, false);
    draw();
    gui.io().KeyCtrl = false;
  }

  float row_centre(int r) const { return rect.y + 16.f * r + 8; }
  float price_left() const { return rect.x + rect.w - std::min(0.34f * rect.w, std::max(column.price_w, 40.f)); }

  HeadlessGui gui{800, 600};
  LadderColumn column;
  LadderViewPrefs prefs;
  Theme theme = default_theme();
  LadderFrameIn in;
  LadderScratch scratch;
  LadderRect rect{20, 30, 300, 400};
  std::vector<LadderOrder> orders;
  std::vector<LadderPosition> positions;
  std::vector<ClickRequest> clicks;
  std::vector<CancelRequest> cancels;
};

// Centre 100.00 (midpoint of rows 100.10 and 100.00, down to the step), 25
// rows, so the top row is 100.00 + 12 × 0.1.
TEST_F(LadderDraw, RowsShowThePricesOfTheBook) {
  fill_book();
  draw();
  EXPECT_EQ(column.top_e8, price_key(101.2));
  for (int r = 0; r < 25; ++r) {
    const std::string price = format_price_key(column.top_e8 - r * column.feed.step_e8, 2);
    SCOPED_TRACE(price);
    std::vector<DrawnText> hits = gui.find(price);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_GE(hits[0].y, rect.y + 16.f * r);
    EXPECT_LT(hits[0].y, rect.y + 16.f * (r + 1));
    EXPECT_GT(hits[0].x, price_left());  // in the price column at the right edge
  }
  // Volumes: row 100.10 holds the asks in (100.00, 100.10], row 100.00 the
  // bids in [100.00, 100.10), row 99.90 the bids in [99.90, 100.00).
  struct Vol {
    int row;
    const char* text;
  };
  for (const Vol& v : {Vol{11, "4.0"}, Vol{12, "1.5"}, Vol{13, "2.5"}, Vol{10, "4.0"}, Vol{14, "1.0"}}) {
    SCOPED_TRACE(v.text);
    bool found = false;
    for (const DrawnText& t : gui.find(v.text))
      found = found || (t.y >= rect.y + 16.f * v.row && t.y < rect.y + 16.f * (v.row + 1) && t.x < price_left());
    EXPECT_TRUE(found);
  }
}

TEST_F(LadderDraw, VolumesInMoneyAndContractValue) {
  fill_book();
  prefs.volume_in_money = true;
  in.contract = LadderContract{20, 10.0};
  draw();
  // Row 100.00: 1.5 contracts × 10 coins × 100.00 = 1500.
  bool found = false;
  for (const DrawnText& t : gui.find("1.5K")) found = found || (t.y >= rect.y + 16.f * 12 && t.y < rect.y + 16.f * 13);
  EXPECT_TRUE(found);
}

TEST_F(LadderDraw, ClickOnARowAsksForAnOrderAtExactlyThatPrice) {
  fill_book();
  draw();
  struct Case {
    int row, button;
    bool ctrl;
    const char* side;
  };
  const Case cases[] = {{12, 0, false, "BUY_OPEN"},
                        {3, 1, false, "SELL_OPEN"},
                        {20, 0, true, "BUY_GTC"},
                        {11, 1, true, "SELL_GTC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    clicks.clear();
    const std::int64_t row_price = column.top_e8 - c.row * column.feed.step_e8;
    click(rect.x + rect.w - 10, row_centre(c.row), c.button, c.ctrl);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].side, c.side);
    EXPECT_EQ(clicks[0].column, 3u);
    EXPECT_EQ(clicks[0].price, key_price(row_price));
    // The price is on the step and reads as the row's own text.
    EXPECT_EQ(price_key(clicks[0].price) % column.feed.step_e8, 0);
    EXPECT_EQ(format_price_key(price_key(clicks[0].price), 2), format_price_key(row_price, 2));
  }
  // The tape and the clusters take no orders.
  clicks.clear();
  click(rect.x + 40, row_centre(12), 0);
  EXPECT_TRUE(clicks.empty());
}

TEST_F(LadderDraw, OwnOrdersSitOnTheirRowsAndCancelByMarker) {
  fill_book();
  // A sell at 100.05 belongs to row 100.10, a buy at the same price to row 100.00.
  orders = {{"s1", false, 100.05, 0.3}, {"b1", true, 100.05, 0.2}, {"s2", false, 100.10, 0.4}};
  draw();
  const float marker_x = price_left() - 8;
  click(marker_x, row_centre(11), 0);
  EXPECT_TRUE(clicks.empty());
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].column, 3u);
  ASSERT_EQ(cancels[0].orders.size(), 2u);
  EXPECT_EQ(cancels[0].orders[0].id, "s1");
  EXPECT_EQ(cancels[0].orders[1].id, "s2");
  cancels.clear();
  click(marker_x, row_centre(12), 1);
  ASSERT_EQ(cancels.size(), 1u);
  ASSERT_EQ(cancels[0].orders.size(), 1u);
  EXPECT_EQ(cancels[0].orders[0].id, "b1");
  // The summed quantity of a row is written in it.
  bool found = false;
  for (const DrawnText& t : gui.find("0.7")) found = found || (t.y >= rect.y + 16.f * 11 && t.y < rect.y + 16.f * 12);
  EXPECT_TRUE(found);
}

TEST_F(LadderDraw, WheelScrollsAndStopsFollowing) {
  fill_book();
  draw();
  const std::int64_t top = column.top_e8;
  gui.mouse(rect.x + 100, rect.y + 100);
  draw();
  gui.io().MouseWheel = 1;
  draw();
  EXPECT_EQ(column.top_e8, top + 3 * column.feed.step_e8);
  EXPECT_FALSE(column.follow);
  EXPECT_TRUE(gui.shows(format_price_key(column.top_e8, 2)));
  // Not following: the view stays where the user put it.
  draw();
  EXPECT_EQ(column.top_e8, top + 3 * column.feed.step_e8);
}

TEST_F(LadderDraw, WaitingTextsInsteadOfALadder) {
  struct Case {
    const char* name;
    const char* venue;
    const char* symbol;
    bool enabled, bids, asks, rest_unavailable;
    const char* text;
  };
  const Case cases[] = {
      {"no connection", "binance_usdm", "ETHUSDT", false, true, true, false, "подключение отключено"},
      {"no coin", "binance_usdm", "", true, true, true, false, "монета не выбрана"},
      {"bids only", "binance_usdm", "ETHUSDT", true, true, false, false, "Ждём данных стакана…"},
      {"empty", "bybit_linear", "ETHUSDT", true, false, false, false, "Ждём данных стакана…"},
      {"bitget down", "bitget_spot", "ETHUSDT", true, false, false, true, "Стакан Bitget недоступен. Повторяем…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    column.feed.book = new_book();
    column.feed.venue_id = c.venue;
    column.feed.symbol = c.symbol;
    column.top_e8 = 0;
    in.connection_enabled = c.enabled;
    {
      std::lock_guard<std::mutex> lock(column.feed.book->mutex);
      OrderBook& b = column.feed.book->book;
      if (c.bids) b.bids[price_key(100)] = 1;
      if (c.asks) b.asks[price_key(100.1)] = 1;
      b.rest_book_unavailable = c.rest_unavailable;
    }
    draw();
    EXPECT_TRUE(gui.shows(c.text));
    EXPECT_FALSE(gui.shows("100.00"));
    EXPECT_EQ(column.top_e8, 0);
  }
}

TEST_F(LadderDraw, BitgetOneSidedBookShowsTheHeader) {
  column.feed.venue_id = "bitget_spot";
  {
    std::lock_guard<std::mutex> lock(column.feed.book->mutex);
    column.feed.book->book.bids[price_key(100)] = 1;
    column.feed.book->book.connected = false;
  }
  draw();
  EXPECT_TRUE(gui.shows("Bid 100.00 / Ask —"));
  EXPECT_TRUE(gui.shows("Последний снимок · нет свежих данных"));
  EXPECT_TRUE(gui.shows("100.00"));  // the ladder is drawn around the bids
}

TEST_F(LadderDraw, LeverageClampedToTheInstrument) {
  fill_book();
  column.lev = 50;
  in.contract = LadderContract{25, 1.0};
  draw();
  EXPECT_EQ(column.lev, 25u);
  column.lev = 0;
  draw();
  EXPECT_EQ(column.lev, 1u);
  column.lev = 30;
  in.contract.reset();
  draw();
  EXPECT_EQ(column.lev, 20u);
}

TEST_F(LadderDraw, PositionBarTogglesPointsAndBlocksOrders) {
  fill_book();  // the last trade is at 100.00
  positions = {{true, 2, 99.0, 80.0, "10"}};
  draw();
  EXPECT_TRUE(gui.shows("+2.00$"));
  EXPECT_TRUE(gui.shows("LONG 2"));
  // The bar lies over the bottom row; its profit text sits in the price column.
  const float bar_y = rect.y + 16.f * 25 - 10;
  click(rect.x + rect.w - 10, bar_y, 0);
  EXPECT_TRUE(clicks.empty());
  EXPECT_TRUE(column.pnl_alt);
  // 1.00 up from 99.00 is 20 ticks of 0.05 and 1.01 %.
  EXPECT_TRUE(gui.shows("+20 п  +1.01%"));
}

}  // namespace
