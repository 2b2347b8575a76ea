// The closed-trades tab: dates as users type them, the filter's rules, the
// pages, gathering from the Borvex history and the clients' results, and
// the tab drawn headless with its reset bar.
#include "ui/closed_trades_view.h"

#include "shell/file_write.h"
#include "shell/lang.h"
#include "shell/time.h"
#include "ui/headless_gui.h"
#include "ui/panel_fixture.h"
#include "ui/screen_fixture.h"
#include "ui/widget_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using screentest::ScreenFixture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 86'400'000;

using paneltest::EnglishOff;

// Midnight of the day at the display offset of 3 hours.
std::int64_t local_day(int y, int m, int d) { return days_from_civil(y, m, d) * kDay - 3 * kHour; }

// `fills` is the row's name in these tests.
ClosedTrade closed(std::uint64_t id, std::uint32_t conn, const char* symbol, bool is_long, std::int64_t close_ms,
                   double net = 1, double fee = 0.1) {
  return {.symbol = symbol,
          .qty = 1,
          .notional = 100,
          .avg_open = 100,
          .avg_close = 101,
          .net_pnl = net,
          .fee = fee,
          .fills = id,
          .open_ms = close_ms - kHour,
          .close_ms = close_ms,
          .conn = conn,
          .is_long = is_long};
}

TradesFilter filter_of(const char* ticker = "", const char* from = "", const char* to = "",
                       std::optional<std::uint32_t> connection = std::nullopt, int direction = 0) {
  TradesFilter f;
  f.ticker = ticker;
  f.from = from;
  f.to = to;
  f.connection = connection;
  f.direction = direction;
  return f;
}

std::vector<std::uint64_t> ids(std::span<const ClosedTrade> rows) {
  std::vector<std::uint64_t> out;
  for (const ClosedTrade& t : rows) out.push_back(t.fills);
  return out;
}

TEST(ParseDateText, DayMonthYearWithOneSeparator) {
  struct Case {
    const char* text;
    std::int64_t tz;
    std::optional<std::int64_t> want;
  };
  const std::int64_t march5 = days_from_civil(2025, 3, 5) * kDay;
  const Case cases[] = {
      {"05.03.25", 3, march5 - 3 * kHour},
      {"5/3/25", 3, march5 - 3 * kHour},
      {"05-03-2025", 3, march5 - 3 * kHour},
      {" 05.03.25 ", 3, march5 - 3 * kHour},
      {"05.03.25", 0, march5},
      {"05.03.25", -5, march5 + 5 * kHour},
      {"29.02.24", 0, days_from_civil(2024, 2, 29) * kDay},
      {"29.02.25", 0, std::nullopt},  // not a leap year
      {"31.04.25", 0, std::nullopt},
      {"32.13.25", 3, std::nullopt},
      {"00.03.25", 3, std::nullopt},
      {"5.3", 3, std::nullopt},
      {"", 3, std::nullopt},
      {"-", 3, std::nullopt},
      {"--", 3, std::nullopt},
      {"abc", 3, std::nullopt},
      {"aa.bb.cc", 3, std::nullopt},
      {"05.03/25", 3, std::nullopt},  // two kinds of separator
      {"05.03.25.", 3, std::nullopt},
      {"05.03.250", 3, std::nullopt},
      {"005.03.25", 3, std::nullopt},
      {"+5.03.25", 3, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_date_text(c.text, c.tz), c.want) << "'" << c.text << "' tz " << c.tz;
}

TEST(TradesFilterRules, EachTestInItsPlace) {
  const std::int64_t day5 = local_day(2025, 3, 5);
  const std::vector<ClosedTrade> rows = {
      closed(1, 1, "BTCUSDT", true, day5 + 23 * kHour + 59 * kMinute),  // 05.03 23:59
      closed(2, 1, "ETHUSDT", false, day5 - kMinute),                   // 04.03 23:59
      closed(3, 2, "BTC-SWAP-USDT", false, day5 + kDay),                // 06.03 00:00
      closed(4, 2, "XRPUSDT", true, day5 - 4 * kDay + 12 * kHour),      // 01.03 12:00
  };
  struct Case {
    const char* name;
    TradesFilter filter;
    std::int64_t reset;
    std::vector<std::uint64_t> kept;
  };
  const Case cases[] = {
      {"no filter", filter_of(), 0, {1, 2, 3, 4}},
      {"one connection", filter_of("", "", "", 2), 0, {3, 4}},
      {"ticker in another case", filter_of("btc"), 0, {1, 3}},
      {"ticker inside the symbol", filter_of("Usdt"), 0, {1, 2, 3, 4}},
      {"long", filter_of("", "", "", {}, 1), 0, {1, 4}},
      {"short over all connections", filter_of("", "", "", {}, 2), 0, {2, 3}},
      {"short of one connection", filter_of("", "", "", 1, 2), 0, {2}},
      {"to keeps that whole day", filter_of("", "", "05.03.25"), 0, {1, 2, 4}},
      {"from drops 23:59 the day before", filter_of("", "05.03.25"), 0, {1, 3}},
      {"one day", filter_of("", "05.03.25", "5/3/2025"), 0, {1}},
      {"not dates: both bounds open", filter_of("", "5.3", "32.13.25"), 0, {1, 2, 3, 4}},
      {"reset hides what closed before it", filter_of(), day5 + 23 * kHour + 59 * kMinute, {1, 3}},
      {"reset before the connection", filter_of("", "", "", 2), day5 + kDay + 1, {}},
  };
  std::vector<std::uint32_t> kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    filter_closed_trades(rows, trades_filter_bounds(c.filter, c.reset, 3), kept);
    std::vector<std::uint64_t> names;
    for (const std::uint32_t i : kept) names.push_back(rows.at(i).fills);
    EXPECT_THAT(names, ElementsAreArray(c.kept));
  }
}

TEST(TradesPages, SizeAtLeastOneAndPageClamped) {
  struct Case {
    std::size_t rows, page, per_page;
    std::size_t want_page, want_per_page, first, count, pages;
  };
  const Case cases[] = {
      {0, 3, 50, 0, 50, 0, 0, 1},
      {120, 1, 50, 1, 50, 50, 50, 3},
      {120, 7, 50, 2, 50, 100, 20, 3},
      {100, 2, 50, 1, 50, 50, 50, 2},
      {5, 0, 0, 0, 1, 0, 1, 5},
      {5, 9, 0, 4, 1, 4, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, page " << c.page << " of " << c.per_page);
    TradesPager pager{.page = c.page, .per_page = c.per_page};
    const TradesPage page = trades_page(c.rows, pager);
    EXPECT_EQ(pager.page, c.want_page);
    EXPECT_EQ(pager.per_page, c.want_per_page);
    EXPECT_EQ(page.first, c.first);
    EXPECT_EQ(page.count, c.count);
    EXPECT_EQ(page.pages, c.pages);
  }
}

class GatherTest : public testing::Test {
 protected:
  GatherTest() {
    Connection bv;
    bv.id = 1;
    bv.exchange = "borvex";
    bv.name = "bv";
    f_.s.connections.push_back(bv);  // no trading client: Borvex trades through its session
    f_.add_connection(2, "binance_usdm");
    f_.add_connection(3, "bybit");
    f_.add_connection(4, "okx_swap");
    Connection idle;
    idle.id = 5;
    idle.exchange = "bitget_usdt";
    f_.s.connections.push_back(idle);
  }
  void set_results(std::map<std::uint32_t, Result<std::vector<ClosedTrade>>> m) {
    f_.s.account_jobs.closed_trades_by_conn->set(std::move(m));
  }
  ScreenFixture f_;
};

TEST_F(GatherTest, BorvexHistoryThenEachClientsEntry) {
  const std::int64_t t = screentest::kFridayNoonUtc;
  f_.s.borvex_trades->set(std::vector<BorvexTrade>{
      {.symbol_id = "BTCUSDT", .side = "BUY_OPEN", .time_ms = t - 2 * kHour, .quantity = 1, .price = 100},
      {.symbol_id = "BTCUSDT", .side = "SELL_CLOSE", .time_ms = t - kHour, .quantity = 1, .price = 110, .pnl = 10}});
  set_results({{2, std::vector<ClosedTrade>{closed(20, 2, "ETHUSDT", true, t - 3 * kHour),
                                            closed(21, 2, "ETHUSDT", false, t - 30 * kMinute)}},
               {3, Error{"HTTP 500"}},
               // A connection without a running client is not asked, whatever the map holds.
               {5, std::vector<ClosedTrade>{closed(50, 5, "XRPUSDT", true, t)}}});

  GatheredTrades g;
  gather_closed_trades(f_.s, g);
  ASSERT_EQ(g.rows.size(), 3u);
  EXPECT_EQ(g.rows[0].symbol, "BTCUSDT");
  EXPECT_EQ(g.rows[0].conn, 1u) << "the Borvex rows go under the Borvex connection";
  EXPECT_EQ(g.rows[0].close_ms, t - kHour);
  EXPECT_THAT(ids(std::span(g.rows).subspan(1)), ElementsAre(20, 21));
  ASSERT_EQ(g.errors.size(), 1u);
  EXPECT_EQ(g.errors[0].connection, "acc3");
  EXPECT_EQ(g.errors[0].message, "HTTP 500");
  EXPECT_TRUE(g.loading) << "okx_swap has no entry yet";

  // "Сделки" counts what the tab would gather, from the reset time on.
  EXPECT_EQ(closed_trades_count(f_.s), 3u);
  f_.s.account_jobs.trades_reset_ms = t - kHour;
  EXPECT_EQ(closed_trades_count(f_.s), 2u);

  f_.s.account_jobs.closed_trades_by_conn->edit([](auto& m) { m.insert_or_assign(4, std::vector<ClosedTrade>{}); });
  gather_closed_trades(f_.s, g);
  EXPECT_FALSE(g.loading);
  EXPECT_EQ(g.rows.size(), 3u);
}

// The Borvex rows are kept between frames: a new history of the same
// length, another first Borvex connection or a history taken away must
// each show in the very next gathering.
TEST_F(GatherTest, BorvexRowsFollowTheirHistoryAndConnection) {
  const std::int64_t t = screentest::kFridayNoonUtc;
  auto history = [t](double pnl) {
    return std::vector<BorvexTrade>{
        {.symbol_id = "BTCUSDT", .side = "BUY_OPEN", .time_ms = t - 2 * kHour, .quantity = 1, .price = 100},
        {.symbol_id = "BTCUSDT", .side = "SELL_CLOSE", .time_ms = t - kHour, .quantity = 1, .price = 110, .pnl = pnl}};
  };
  GatheredTrades g;
  f_.s.borvex_trades->set(history(10));
  gather_closed_trades(f_.s, g);
  ASSERT_EQ(g.rows.size(), 1u);
  const double first_pnl = g.rows[0].net_pnl;

  f_.s.borvex_trades->set(history(30));
  gather_closed_trades(f_.s, g);
  ASSERT_EQ(g.rows.size(), 1u);
  EXPECT_NE(g.rows[0].net_pnl, first_pnl) << "rows of the old history";

  f_.s.connections[0].id = 9;
  gather_closed_trades(f_.s, g);
  ASSERT_EQ(g.rows.size(), 1u);
  EXPECT_EQ(g.rows[0].conn, 9u);

  f_.s.borvex_trades->set(std::nullopt);
  gather_closed_trades(f_.s, g);
  EXPECT_TRUE(g.rows.empty());
  EXPECT_EQ(closed_trades_count(f_.s), 0u);
}

TEST_F(GatherTest, BorvexWithoutHistoryIsLoadingOnlyWithAUsableSession) {
  set_results({{2, std::vector<ClosedTrade>{}}, {3, std::vector<ClosedTrade>{}}, {4, std::vector<ClosedTrade>{}}});
  struct Case {
    const char* name;
    bool session, valid, history;
    bool loading;
  };
  const Case cases[] = {
      {"no session", false, false, false, false},
      {"session refused by the venue", true, false, false, false},
      {"session, no history yet", true, true, false, true},
      {"session and history", true, true, true, false},
  };
  GatheredTrades g;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f_.s.borvex_session = c.session ? std::make_shared<BorvexSession>() : nullptr;
    f_.s.borvex_session_valid->store(c.valid);
    f_.s.borvex_trades->set(c.history ? std::optional(std::vector<BorvexTrade>{}) : std::nullopt);
    gather_closed_trades(f_.s, g);
    EXPECT_EQ(g.loading, c.loading);
  }
}

// The tab drawn from a screen with one client's trades.
class ClosedTabTest : public paneltest::PanelScreen {
 protected:
  ClosedTabTest() : PanelScreen("closed_", 1400, 800) {
    f_.s.panels.mode = 0;
    f_.s.panels.trades_mask_loaded = true;
    f_.add_connection(2, "binance_usdm");
    f_.add_connection(3, "bybit");
    const std::int64_t t = screentest::kFridayNoonUtc;
    f_.s.account_jobs.closed_trades_by_conn->set(
        {{2, std::vector<ClosedTrade>{closed(1, 2, "ETHUSDT", true, t - 3 * kHour, 2.5, 0.25),
                                      closed(2, 2, "ADAUSDT", false, t - 2 * kHour, -1, 0.5)}},
         {3, std::vector<ClosedTrade>{closed(3, 3, "SOLUSDT", false, t - kHour, 0.25, 0.13)}}});
  }
};

TEST_F(ClosedTabTest, ResetHidesEverythingAndShowAllBringsItBack) {
  WidgetDriver d(gui_, [&] { draw(); });
  d.frame(2);
  for (const char* shown : {"ETHUSDT", "ADAUSDT", "SOLUSDT", "Чистая прибыль:", "1.75", "Комиссия: 0.88"})
    EXPECT_TRUE(d.shows(shown)) << shown << "\n" << d.dump();
  EXPECT_FALSE(d.shows("показать все"));

  f_.wall = screentest::kFridayNoonUtc + kMinute;
  d.click("Сбросить все");
  d.frame();
  EXPECT_EQ(f_.s.account_jobs.trades_reset_ms, f_.wall);
  EXPECT_EQ(read_file(dir_ / "trades_reset").value(), std::to_string(f_.wall));
  for (const char* gone : {"ETHUSDT", "ADAUSDT", "SOLUSDT"}) EXPECT_FALSE(d.shows(gone)) << gone;
  EXPECT_TRUE(d.shows("0.00")) << d.dump();
  d.hover_text("показать все");
  EXPECT_TRUE(d.shows("сброшено 05.01.24 15:01")) << d.dump();

  // A trade that closes after the reset shows at once.
  f_.s.account_jobs.closed_trades_by_conn->edit([&](auto& m) {
    m.insert_or_assign(3, std::vector<ClosedTrade>{closed(3, 3, "SOLUSDT", false, screentest::kFridayNoonUtc - kHour),
                                                   closed(4, 3, "DOTUSDT", true, f_.wall + 1000)});
  });
  d.frame();
  EXPECT_TRUE(d.shows("DOTUSDT")) << d.dump();
  EXPECT_FALSE(d.shows("SOLUSDT"));

  d.click("показать все");
  d.frame();
  EXPECT_EQ(f_.s.account_jobs.trades_reset_ms, 0);
  EXPECT_EQ(read_file(dir_ / "trades_reset").value(), "0");
  for (const char* back : {"ETHUSDT", "ADAUSDT", "SOLUSDT", "DOTUSDT"}) EXPECT_TRUE(d.shows(back)) << back;
  EXPECT_FALSE(d.shows("показать все"));
}

TEST_F(ClosedTabTest, AHeaderClickSortsTheKeptRows) {
  WidgetDriver d(gui_, [&] { draw(); });
  d.frame(2);
  const auto tickers = [&] {
    std::vector<std::pair<float, std::string>> at;
    for (const char* t : {"ETHUSDT", "ADAUSDT", "SOLUSDT"})
      for (const DrawnText& hit : gui_.find(t)) at.emplace_back(hit.y, t);
    std::sort(at.begin(), at.end());
    std::vector<std::string> out;
    for (auto& [y, t] : at) out.push_back(t);
    return out;
  };
  EXPECT_THAT(tickers(), ElementsAre("ETHUSDT", "ADAUSDT", "SOLUSDT"));
  float x = 0, y = 0;
  // The second "Тикер" is the table's header; the first labels the filter field.
  std::vector<DrawnText> headers = gui_.find("Тикер");
  ASSERT_EQ(headers.size(), 2u) << d.dump();
  x = headers[1].x + 2;
  y = headers[1].y + headers[1].size / 2;
  d.click_at(x, y);
  d.frame();
  EXPECT_THAT(tickers(), ElementsAre("ADAUSDT", "ETHUSDT", "SOLUSDT"));
  d.click_at(x, y);
  d.frame();
  EXPECT_THAT(tickers(), ElementsAre("SOLUSDT", "ETHUSDT", "ADAUSDT"));
}

TEST_F(ClosedTabTest, ShortOverAllConnectionsAndTheClearButton) {
  f_.s.panels.filter.direction = 2;
  WidgetDriver d(gui_, [&] { draw(); });
  d.frame(2);
  EXPECT_FALSE(d.shows("ETHUSDT"));
  EXPECT_TRUE(d.shows("ADAUSDT")) << d.dump();
  EXPECT_TRUE(d.shows("SOLUSDT"));
  EXPECT_TRUE(d.shows("acc2"));
  EXPECT_TRUE(d.shows("acc3"));
  EXPECT_TRUE(d.shows("-0.75")) << "the totals are of the kept rows\n" << d.dump();

  // Three pages of one row each, on the last: "Очистить" goes back to the
  // first and keeps the size.
  f_.s.panels.filter = filter_of("usdt");
  f_.s.panels.pager = TradesPager{.page = 2, .per_page = 1};
  d.frame();
  EXPECT_TRUE(d.shows("Page 3 of 3")) << d.dump();
  d.click("Очистить");
  EXPECT_EQ(f_.s.panels.filter, TradesFilter{});
  EXPECT_EQ(f_.s.panels.pager.page, 0u);
  EXPECT_EQ(f_.s.panels.pager.per_page, 1u);
  d.frame();
  EXPECT_TRUE(d.shows("Page 1 of 3")) << d.dump();
}

}  // namespace
