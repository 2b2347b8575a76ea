#include "ui/venue_picker.h"

#include "ui/headless_gui.h"
#include "ui/widget_driver.h"
#include "venues/venue.h"

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Connection connection(std::uint32_t id, std::string exchange, std::string name, bool view_only = false,
                      bool enabled = true) {
  Connection c;
  c.id = id;
  c.exchange = std::move(exchange);
  c.name = std::move(name);
  c.color = {200, 100, 50};
  c.view_only = view_only;
  c.enabled = enabled;
  return c;
}

Instrument instrument(std::string symbol) {
  Instrument i;
  i.symbol = std::move(symbol);
  i.tick = "0.1";
  i.step = "0.001";
  i.max_leverage = 50;
  return i;
}

std::vector<std::string> symbols(const std::vector<const Instrument*>& list) {
  std::vector<std::string> out;
  for (const Instrument* i : list) out.push_back(i->symbol);
  return out;
}

TEST(PickerCaptions, VenueButtonFollowsTheColumnsConnection) {
  const Connection okx = connection(1, "okx_swap", "OKX main");
  const Connection watch = connection(2, "bybit_linear", "Bybit", true);
  const Connection stray = connection(3, "no_such_venue", "Old");
  const Connection off = connection(4, "okx_swap", "Off", false, false);
  const Connection list[] = {okx, watch, stray, off};

  // Only an enabled connection of that id counts.
  EXPECT_EQ(column_connection(list, 1), &list[0]);
  EXPECT_EQ(column_connection(list, 4), nullptr);
  EXPECT_EQ(column_connection(list, 9), nullptr);

  const VenueInfo* info = venue_info("okx_swap");
  ASSERT_NE(info, nullptr);
  VenueCaption c = venue_button_caption(&okx);
  EXPECT_EQ(c.text, fmt::format("{} {}", info->tag, info->kind));
  EXPECT_EQ(c.color, (Rgba{200, 100, 50, 255}));
  c = venue_button_caption(&stray);
  EXPECT_EQ(c.text, "?");
  EXPECT_EQ(c.color, (Rgba{200, 100, 50, 255}));
  c = venue_button_caption(nullptr);
  EXPECT_EQ(c.text, "?");
  EXPECT_EQ(c.color, (Rgba{160, 160, 160, 255}));

  EXPECT_EQ(venue_button_hover(&okx), "OKX main — нажми, чтобы сменить биржу");
  EXPECT_EQ(venue_button_hover(&watch), "Bybit (только просмотр) — нажми, чтобы сменить биржу");
  EXPECT_EQ(venue_button_hover(nullptr), "выбрать биржу");
}

TEST(PickerCaptions, CoinAndCompressionCaptions) {
  struct Case {
    const char* sym;
    bool narrow;
    const char* caption;
  };
  const Case cases[] = {
      {"BTC-SWAP-USDT", false, "BTC"},
      {"BTCUSDT", false, "BTCUSDT"},
      {"BTCUSDT", true, "BTC"},
      {"ETH_USDT", true, "ETH"},
      {"BTC/USDT", true, "BTC"},
      {"SOL-USDT-SWAP", true, "SOL-USDT-SWAP"},  // only the trailing forms go
      {"ETH_USDT", false, "ETH_USDT"},
      {"", false, "выбрать монету"},
      {"", true, "выбрать монету"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sym) + (c.narrow ? " narrow" : " wide"));
    EXPECT_EQ(coin_button_caption(c.sym, c.narrow), c.caption);
  }
  EXPECT_TRUE(is_narrow_header(174.9f));
  EXPECT_FALSE(is_narrow_header(175.f));

  EXPECT_EQ(compression_caption(10), "10x");
  EXPECT_EQ(compression_hover(10, 0.01), "сжатие стакана: шаг 0.1");
  EXPECT_EQ(compression_hover(3, 0.1), "сжатие стакана: шаг 0.3");  // not 0.30000000000000004
}

TEST(TickerList, FilterPutsPrefixHitsFirst) {
  const std::vector<Instrument> list = {instrument("1000PEPEUSDT"), instrument("ETHBTC"), instrument("BTCUSDT"),
                                        instrument("WBTCUSDT"), instrument("BTCDOMUSDT")};
  std::vector<const Instrument*> out;
  filter_tickers(list, "BTC", out);
  EXPECT_EQ(symbols(out), (std::vector<std::string>{"BTCUSDT", "BTCDOMUSDT", "ETHBTC", "WBTCUSDT"}));
  filter_tickers(list, "", out);
  EXPECT_EQ(out.size(), list.size());
  filter_tickers(list, "XRP", out);
  EXPECT_TRUE(out.empty());

  InstrumentLists lists;
  lists["binance_usdm"] = list;
  lists["okx_swap"] = {instrument("BTC-USDT-SWAP")};
  ASSERT_NE(find_ticker(lists, "binance_usdm", "BTC"), nullptr);
  EXPECT_EQ(find_ticker(lists, "binance_usdm", "BTC")->symbol, "BTCUSDT");
  EXPECT_EQ(find_ticker(lists, "binance_usdm", "DOM")->symbol, "BTCDOMUSDT");
  EXPECT_EQ(find_ticker(lists, "okx_swap", "BTC")->symbol, "BTC-USDT-SWAP");
  EXPECT_EQ(find_ticker(lists, "binance_usdm", ""), nullptr);
  EXPECT_EQ(find_ticker(lists, "binance_usdm", "XRP"), nullptr);
  EXPECT_EQ(find_ticker(lists, "bybit_linear", "BTC"), nullptr);  // not loaded

  // Nothing matched is not the same as nothing loaded.
  EXPECT_EQ(ticker_list_empty_text(lists, "okx_swap"), "Тикеры не найдены");
  EXPECT_EQ(ticker_list_empty_text(lists, "bybit_linear"), "Список инструментов пока недоступен");
}

TEST(TickerList, ShowsAtMost500RowsAndReportsTheClickedOne) {
  std::vector<Instrument> list;
  for (int i = 0; i < 800; ++i) list.push_back(instrument(fmt::format("T{:04}USDT", i)));
  std::vector<const Instrument*> rows;
  filter_tickers(list, "T", rows);
  ASSERT_EQ(rows.size(), 800u);
  InstrumentLists lists;
  std::optional<Instrument> chosen;
  bool picked = false;

  HeadlessGui gui;
  WidgetDriver ui(gui, [&] {
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    picked = draw_ticker_list(rows, "T0003USDT", "binance_usdm", lists, 220, 300, chosen) || picked;
  });
  EXPECT_TRUE(ui.shows("T0000USDT"));
  ui.click("T0002USDT");
  EXPECT_TRUE(picked);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->symbol, "T0002USDT");

  // Scrolled to the end, the last row is the 500th.
  for (int i = 0; i < 40; ++i) {
    gui.mouse(100, 100);
    gui.io().MouseWheel = -50;
    ui.frame();
  }
  ui.frame();
  EXPECT_TRUE(ui.shows("T0499USDT"));
  EXPECT_FALSE(ui.shows("T0500USDT"));
  EXPECT_FALSE(ui.shows("T0000USDT"));
}

TEST(TickerList, EmptyListTellsWhy) {
  InstrumentLists lists;
  lists["okx_swap"] = {};
  std::optional<Instrument> chosen;
  std::string venue = "okx_swap";
  HeadlessGui gui;
  WidgetDriver ui(gui, [&] { draw_ticker_list({}, "", venue, lists, 300, 200, chosen); });
  EXPECT_TRUE(ui.shows("Тикеры не найдены"));
  venue = "bybit_linear";
  ui.frame();
  EXPECT_TRUE(ui.shows("Список инструментов пока недоступен"));
}

// The picker on a real column: a runtime that never runs keeps its feed
// off the network.
class PickerTest : public testing::Test {
 protected:
  PickerTest() {
    connections_ = {connection(1, "binance_usdm", "Main"), connection(2, "okx_swap", "Watch", true),
                    connection(3, "bybit_linear", "Off", false, false)};
    lists_["binance_usdm"] = {instrument("BTCUSDT"), instrument("ETHUSDT"), instrument("WBTCUSDT")};
    column_ = make_ladder_column(io_.get_executor(), 1, "binance_usdm", "", "0.01");
    ui_.frame();
  }

  PickerActions draw_frame(float width) {
    PickerIn in;
    in.connections = connections_;
    in.instruments = &lists_;
    in.fonts = &gui_.fonts();
    in.header_width = width;
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    return venue_coin_picker_menu(column_, in);
  }

  boost::asio::io_context io_;
  std::vector<Connection> connections_;
  InstrumentLists lists_;
  LadderColumn column_;
  HeadlessGui gui_;
  PickerActions last_;
  float width_ = 400;
  WidgetDriver ui_{gui_, [this] {
                     PickerActions a = draw_frame(width_);
                     if (a.pick) last_.pick = a.pick;
                     if (a.step_change) last_.step_change = a.step_change;
                     if (a.connection_change) last_.connection_change = a.connection_change;
                   }};
};

TEST_F(PickerTest, CoinMenuSearchesInEitherLayoutAndHandsBackThePick) {
  const VenueInfo* info = venue_info("binance_usdm");
  EXPECT_TRUE(ui_.shows(fmt::format("{} {}", info->tag, info->kind)));
  EXPECT_TRUE(ui_.shows("1x"));
  ui_.click_containing("выбрать мон");  // the 90-point button clips it
  ui_.frame();  // a popup shows from its second frame
  EXPECT_TRUE(ui_.shows("ETHUSDT"));
  ui_.type("иес");  // b, t, c typed in the Russian layout
  EXPECT_TRUE(ui_.shows("BTCUSDT"));
  EXPECT_TRUE(ui_.shows("WBTCUSDT"));
  EXPECT_FALSE(ui_.shows("ETHUSDT"));
  ui_.click("WBTCUSDT");
  ASSERT_TRUE(last_.pick);
  EXPECT_EQ(last_.pick->symbol, "WBTCUSDT");
  EXPECT_TRUE(column_.sym().empty());  // the frame update opens it, not the picker
  ui_.frame();
  EXPECT_FALSE(ui_.shows("BTCUSDT"));  // the menu closed

  // Opened again, the search starts empty.
  ui_.click_containing("выбрать мон");  // the 90-point button clips it
  ui_.frame();
  EXPECT_TRUE(ui_.shows("ETHUSDT"));
  EXPECT_TRUE(column_.picker_coin_filter.empty());
}

TEST_F(PickerTest, VenueMenuListsEnabledConnections) {
  const VenueInfo* info = venue_info("binance_usdm");
  ui_.hover_text(fmt::format("{} {}", info->tag, info->kind));
  EXPECT_TRUE(ui_.shows("Main — нажми, чтобы сменить биржу"));
  ui_.click(fmt::format("{} {}", info->tag, info->kind));
  ui_.frame();
  const VenueInfo* okx = venue_info("okx_swap");
  const std::string watch = fmt::format("{} {}  Watch (просмотр)", okx->tag, okx->kind);
  EXPECT_TRUE(ui_.shows(watch));
  EXPECT_FALSE(ui_.shows_containing("Off"));
  ui_.click(watch);
  EXPECT_EQ(last_.connection_change, 2u);
  EXPECT_EQ(column_.conn, 1u);
}

TEST_F(PickerTest, CompressionMenuOffersFactors) {
  ui_.click("1x");
  ui_.frame();
  ui_.click("10x  (0.1)");
  EXPECT_EQ(last_.step_change, 10u);
  EXPECT_EQ(column_.factor, 1u);
}

TEST_F(PickerTest, WithoutConnectionsTheBadgeIsAGreyQuestionMark) {
  connections_.clear();
  ui_.frame();
  ui_.hover_text("?");
  EXPECT_TRUE(ui_.shows("выбрать биржу"));
  ui_.click("?");
  ui_.frame();
  EXPECT_TRUE(ui_.shows("нет подключённых бирж"));
}

TEST_F(PickerTest, NarrowHeaderShortensTheCoin) {
  column_ = make_ladder_column(io_.get_executor(), 1, "binance_usdm", "BTCUSDT", "0.1");
  ui_.frame();
  EXPECT_TRUE(ui_.shows("BTCUSDT"));
  width_ = 150;
  ui_.frame();
  EXPECT_TRUE(ui_.shows("BTC"));
  EXPECT_FALSE(ui_.shows("BTCUSDT"));
}

}  // namespace
