#include "ui/columns_container.h"

#include "book/order_book.h"
#include "ui/headless_gui.h"

#include <gtest/gtest.h>

namespace {

TEST(ColumnsLayout, HowManyFitAndWhere) {
  struct Fit {
    float width;
    std::size_t n;
  };
  for (const Fit& f : {Fit{250, 2}, Fit{119, 1}, Fit{0, 1}, Fit{360, 3}, Fit{-5, 1}}) {
    SCOPED_TRACE(f.width);
    EXPECT_EQ(columns_that_fit(f.width), f.n);
  }
  EXPECT_FLOAT_EQ(effective_weight(0), 0.05f);
  EXPECT_FLOAT_EQ(effective_weight(-1), 0.05f);
  EXPECT_FLOAT_EQ(effective_weight(std::nanf("")), 0.05f);
  EXPECT_FLOAT_EQ(effective_weight(2), 2);

  // A weight of 0 is a narrow column, not a missing one.
  std::vector<float> edges;
  const float weights[] = {1, 0, 1};
  column_edges(weights, 10, 205, edges);
  ASSERT_EQ(edges.size(), 4u);
  EXPECT_FLOAT_EQ(edges[0], 10);
  EXPECT_NEAR(edges[1], 10 + 205 / 2.05, 1e-3);
  EXPECT_NEAR(edges[2], 10 + 205 * 1.05 / 2.05, 1e-3);
  EXPECT_FLOAT_EQ(edges[3], 215);  // the last ends at the right edge exactly
}

TEST(ColumnsLayout, DividerDragKeepsBothColumnsWide) {
  struct Case {
    const char* name;
    float left_px, right_px, drag;
    bool changed;
    float left_w, right_w;  // weights after, from 1 and 1 with sum 2 over 400 px
  };
  const Case cases[] = {
      {"free move", 200, 200, 40, true, 1.2f, 0.8f},
      {"right side stops at 120", 200, 200, 500, true, 1.4f, 0.6f},
      {"left side stops at 120", 200, 200, -500, true, 0.6f, 1.4f},
      {"both at 120: nothing to share", 120, 120, 30, false, 1, 1},
      {"no move", 200, 200, 0, false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float l = 1, r = 1;
    EXPECT_EQ(drag_divider(l, r, c.left_px, c.right_px, c.drag, 2, 400), c.changed);
    EXPECT_NEAR(l, c.left_w, 1e-5);
    EXPECT_NEAR(r, c.right_w, 1e-5);
  }
  // A weight below the floor moves from the floor.
  float l = 0, r = 1;
  EXPECT_TRUE(drag_divider(l, r, 200, 200, 40, 2, 400));
  EXPECT_NEAR(l, 0.25f, 1e-5);
}

TEST(ColumnsLayout, HiddenNoticeText) {
  EXPECT_EQ(hidden_columns_text(1), "ещё 1 колонка не помещается");
  EXPECT_EQ(hidden_columns_text(3), "ещё 3 колонок не помещается");
}

class ColumnsDraw : public ::testing::Test {
 protected:
  void add_columns(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      LadderColumn c;
      c.conn = 1;
      c.feed.venue_id = "binance_usdm";
      c.feed.symbol = "BTCUSDT";
      c.feed.step_e8 = 10000000;
      c.feed.step_decimals = 1;
      c.feed.tick = 0.1;
      {
        std::lock_guard<std::mutex> lock(c.feed.book->mutex);
        c.feed.book->book.bids[price_key(100.0)] = 1;
        c.feed.book->book.asks[price_key(100.1)] = 1;
      }
      columns.push_back(std::move(c));
    }
  }

  void draw() {
    gui.frame([&] {
      ColumnsFrameIn in;
      in.theme = &theme;
      in.view = [](std::size_t) {
        ColumnView v;
        v.connection_enabled = true;
        return v;
      };
      in.header = [this](LadderColumn&, std::size_t i, LadderRect r) { headers.push_back({i, r}); };
      headers.clear();
      out = draw_ladder_columns(columns, rect, in, scratch, clicks, cancels);
    });
  }

  void press(float x, float y, bool down) {
    gui.mouse(x, y);
    gui.button(0, down);
    draw();
  }

  HeadlessGui gui{1000, 500};
  Theme theme = default_theme();
  LadderRect rect{0, 0, 250, 500};  // the central panel
  std::vector<LadderColumn> columns;
  LadderScratch scratch;
  std::vector<ClickRequest> clicks;
  std::vector<CancelRequest> cancels;
  std::vector<std::pair<std::size_t, LadderRect>> headers;
  ColumnsFrameOut out;
};

TEST_F(ColumnsDraw, TooNarrowShowsTwoOfThreeAndOffersToCloseTheRest) {
  add_columns(3);
  draw();
  EXPECT_EQ(out.fit, 2u);
  EXPECT_EQ(out.visible, 2u);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_FLOAT_EQ(headers[1].second.x, 125);
  EXPECT_FLOAT_EQ(headers[1].second.h, kColumnHeaderHeight);
  EXPECT_TRUE(gui.shows("ещё 1 колонка не помещается"));
  EXPECT_FALSE(out.truncate_columns);
  // "Закрыть лишние" sits at the right end of the box at the bottom right of
  // the screen (1000 × 500), over the second ladder: the press closes
  // columns and places no order.
  press(930, 500 - 36 + 15, false);
  press(930, 500 - 36 + 15, true);
  press(930, 500 - 36 + 15, false);
  ASSERT_TRUE(out.truncate_columns);
  EXPECT_EQ(*out.truncate_columns, 2u);
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(columns.size(), 3u);  // closing is the caller's
}

TEST_F(ColumnsDraw, DraggingADividerStopsAt120Pixels) {
  rect.w = 600;
  add_columns(2);
  draw();
  press(300, 250, false);
  press(300, 250, true);
  for (float x = 300; x <= 700; x += 50) press(x, 250, true);
  press(700, 250, false);
  std::vector<float> edges;
  const float w[] = {columns[0].weight, columns[1].weight};
  column_edges(w, 0, 600, edges);
  EXPECT_NEAR(edges[1], 480, 0.01);
  EXPECT_TRUE(clicks.empty());  // the drag is no click on the rows beneath
  // A double click makes all widths equal again.
  press(480, 250, false);
  press(480, 250, true);
  press(480, 250, false);
  press(480, 250, true);
  press(480, 250, false);
  EXPECT_FLOAT_EQ(columns[0].weight, 1);
  EXPECT_FLOAT_EQ(columns[1].weight, 1);
}

TEST_F(ColumnsDraw, NoColumnsShowsTheEmptyText) {
  rect.w = 800;
  draw();
  EXPECT_EQ(out.visible, 0u);
  EXPECT_TRUE(gui.shows("нет колонок: нажми + в меню"));
}

}  // namespace
