#include "ui/screen_layout.h"

#include "trade/session/direct/binance_client.h"
#include "headless_gui.h"
#include "keys/vault.h"
#include "screen_fixture.h"
#include "support/temp_dir.h"
#include "ui/column_toolbar.h"
#include "ui/hotkey_dispatch.h"
#include "ui/hotkeys.h"

#include <cmath>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace screentest;
using testing::HasSubstr;
using testing::IsEmpty;

class OrderSender : public testing::Test, public ScreenFixture {};

TEST_F(OrderSender, TheOrderCarriesTheRowsPriceTheCheckedSizeAndTheColumn) {
  add_connection(4, "bybit_linear");
  add_instrument("bybit_linear", "ETHUSDT", "0.01", "0.01", 0.01);
  LadderColumn& c = add_column(4, "bybit_linear", "ETHUSDT", "0.01");
  c.lev = 12;
  c.qty = "100";
  c.qty_usd = true;
  struct Case {
    const char* name;
    const char* side;
    double price;
    bool buy;
    const char* text;
    const char* qty;
  };
  const Case kCases[] = {
      {"a click on a row", "BUY_OPEN", 2500.25, true, "2500.25", "0.03"},
      {"Ctrl: the same buy", "BUY_GTC", 2500.25, true, "2500.25", "0.03"},
      {"a sell", "SELL_OPEN", 2500.3, false, "2500.30", "0.03"},
      {"Ctrl sell", "SELL_GTC", 2500.3, false, "2500.30", "0.03"},
      // A price a float cannot hold exactly still leaves as its row's text.
      {"binary noise", "BUY_OPEN", 0.1 + 0.2 + 1000, true, "1000.30", "0.09"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    sink->placed.clear();
    send_click_order(s, 0, k.side, k.price);
    ASSERT_EQ(sink->placed.size(), 1u) << log_text();
    const OrderRequest& o = sink->placed[0];
    EXPECT_EQ(o.is_buy, k.buy);
    EXPECT_EQ(o.price, k.text);
    EXPECT_EQ(o.quantity, k.qty);  // 100 USD over the price, cut to 0.01
    EXPECT_EQ(o.connection, 4u);
    EXPECT_EQ(o.venue, "bybit_linear");
    EXPECT_EQ(o.symbol, "ETHUSDT");
    EXPECT_EQ(o.leverage, 12u);
    EXPECT_FALSE(o.reduce_only);
  }
}

TEST_F(OrderSender, RefusalsAreOneLineEachAndSendNothing) {
  add_connection(1, "binance_usdm");
  Connection& view = add_connection(2, "binance_usdm");
  view.view_only = true;
  view.name = "watch";
  add_connection(3, "binance_usdm", /*enabled=*/false);
  add_instrument("binance_usdm", "BTCUSDT", "0.1", "0.001", 0.001);
  add_column(9, "binance_usdm", "BTCUSDT");                       // 0: no such connection
  add_column(2, "binance_usdm", "BTCUSDT");                       // 1: view only
  add_column(3, "binance_usdm", "BTCUSDT");                       // 2: switched off
  add_column(1, "binance_usdm", "ETHUSDT");                       // 3: a symbol the venue's list lacks
  add_column(1, "borvex", "BTCUSDT");                             // 4: the Borvex web session
  LadderColumn& tiny = add_column(1, "binance_usdm", "BTCUSDT");  // 5: below one step
  tiny.qty = "0.0004";
  s.borvex_session = std::make_shared<BorvexSession>();  // one without a c_token
  struct Case {
    std::size_t column;
    const char* line;
  };
  const Case kCases[] = {
      {0, "BTCUSDT: ордер не отправлен, нет подключения"},
      {1, "BTCUSDT: ордер не отправлен, \"watch\" только просмотр"},
      {2, "BTCUSDT: ордер не отправлен, нет подключения"},
      {3, "ETHUSDT: ордер не отправлен: нет данных контракта ETHUSDT на binance_usdm"},
      {4, "нет сессии: Настройки → Подключения → Borvex → вставь cookie"},
      {5, "BTCUSDT: ордер не отправлен: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.column);
    const std::size_t before = log_count();
    send_click_order(s, c.column, "BUY_OPEN", 100.0);
    EXPECT_EQ(log_count(), before + 1);
    EXPECT_THAT(log.lines().back(), HasSubstr(c.line));
  }
  EXPECT_THAT(sink->placed, IsEmpty());
  send_click_order(s, 99, "BUY_OPEN", 100.0);  // a column that is gone
  EXPECT_THAT(sink->placed, IsEmpty());
}

TEST_F(OrderSender, WithoutARunningClientNothingIsSent) {
  add_connection(1, "binance_usdm");
  s.clients.clear();
  add_instrument("binance_usdm", "BTCUSDT", "0.1", "0.001", 0.001);
  add_column(1, "binance_usdm", "BTCUSDT");
  send_click_order(s, 0, "SELL_OPEN", 100.0);
  ASSERT_EQ(log_count(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr("BTCUSDT: ордер не отправлен, нет API-ключей: Настройки → Подключения"));
  EXPECT_THAT(sink->placed, IsEmpty());
  close_position_at_market(s, 1, "BTCUSDT", CloseSide::both);
  EXPECT_THAT(log.lines().back(),
              HasSubstr("BTCUSDT: закрытие не отправлено, нет API-ключей: Настройки → Подключения"));
}

// Every kind of refusal a trader can meet on a click or a key (the size,
// a gate, the connection's block, the price) is on the screen in the frame
// drawn right after it, with its own text, not only in the log.
TEST_F(OrderSender, EveryRefusalShowsOnTheScreenInTheNextFrame) {
  HeadlessGui gui(1200, 700);
  s.fonts = gui.fonts();
  s.theme = default_theme();
  add_connection(1, "binance_usdm");
  Connection& view = add_connection(2, "binance_usdm");
  view.view_only = true;
  view.name = "watch";
  add_connection(3, "okx_swap");
  add_instrument("binance_usdm", "BTCUSDT", "0.1", "0.001", 0.005, "BTC");
  add_instrument("okx_swap", "BTC-USDT-SWAP", "0.1", "0.01", 0.01, "BTC");
  s.instruments["okx_swap"][0].contract_size = 0.01;
  add_column(1, "binance_usdm", "BTCUSDT");        // 0
  add_column(2, "binance_usdm", "BTCUSDT");        // 1: view only
  add_column(9, "binance_usdm", "BTCUSDT");        // 2: no such connection
  add_column(3, "okx_swap", "BTC-USDT-SWAP");      // 3: counts contracts
  LadderColumn& empty_book = add_column(1, "binance_usdm", "BTCUSDT");  // 4
  (void)empty_book;
  fill_book(s.columns[0], {{price_key(63000.5), 1.5}}, {{price_key(63001.0), 3}});

  struct Case {
    const char* kind;
    std::function<void()> set_up;
    std::function<void()> act;
    const char* shown;
  };
  const auto click = [&](std::size_t column, double price = 63000.5) {
    return [this, column, price] { send_click_order(s, column, "BUY_OPEN", price); };
  };
  const auto key = [&](const char* id) {
    return [this, id] {
      FrameKeys keys;
      keys.events.push_back(KeyEvent{KeyEvent::key, s.hotkeys.find(id)->key, "", false});
      dispatch_hotkeys(s, keys);
    };
  };
  const auto size = [&](std::size_t column, const char* qty, bool usd) {
    return [this, column, qty, usd] {
      s.columns[column].qty = qty;
      s.columns[column].qty_usd = usd;
    };
  };
  const Case cases[] = {
      {"size: not a number", size(0, "abc", false), click(0), "BTCUSDT: ордер не отправлен: введи число"},
      {"size: USD below one coin step", size(0, "10", true), click(0),
       "BTCUSDT: ордер не отправлен: меньше минимального размера 0.001 BTC"},
      {"size: below the venue's minimum", size(0, "0.002", false), click(0),
       "BTCUSDT: ордер не отправлен: меньше минимума биржи 0.005"},
      {"size: below one contract", size(3, "0.001", false), click(3, 100.0),
       "BTC-USDT-SWAP: ордер не отправлен: меньше одного контракта (0.01)"},
      {"gate: Shabbat", [this] { s.shabbat_active = true; }, click(0), "Шабат: торговля запрещена до воскресенья"},
      {"block: view only", size(1, "0.01", false), click(1), "BTCUSDT: ордер не отправлен, \"watch\" только просмотр"},
      {"block: no connection", size(2, "0.01", false), click(2), "BTCUSDT: ордер не отправлен, нет подключения"},
      {"block: no keys", [this] { s.clients.erase(1); }, click(0),
       "BTCUSDT: ордер не отправлен, нет API-ключей: Настройки → Подключения"},
      {"price: none yet", size(0, "0.01", false), click(0, std::nan("")),
       "BTCUSDT: ордер не отправлен: ждём цену"},
      {"price: a key over an empty book", [this] { s.hovered_column = 4; }, key("buy_before_bid"),
       "BTCUSDT: стакан ещё пуст"},
      {"price: a key with no column under the pointer", [this] { s.hovered_column.reset(); }, key("buy_market"),
       "Купить по рынку: наведи мышь на колонку"},
  };
  // ImGui sizes a window on the frame it is created and shows it from the
  // next: the toasts' window exists before the first case, as it does once
  // the screen showed any toast.
  s.toasts.push_back(Toast{"warm-up", mono});
  gui.frame([&] { draw_screen(s); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    s.toasts.clear();
    s.shabbat_active = false;
    s.clients.insert_or_assign(1, AccountClient(binance_client_for("binance_usdm", "stand-in", "stand-in")));
    c.set_up();
    c.act();
    gui.frame([&] { draw_screen(s); });
    // The toast wraps its text: its lines are read back joined.
    std::string all;
    for (const DrawnText& t : gui.texts()) all += t.text + " ";
    EXPECT_THAT(all, HasSubstr(c.shown));
    EXPECT_THAT(log.lines().back(), HasSubstr(c.shown));
  }
  EXPECT_THAT(sink->placed, IsEmpty());
  // The same refusal again is not stacked: it is shown afresh.
  s.toasts.clear();
  send_click_order(s, 2, "BUY_OPEN", 100.0);
  send_click_order(s, 2, "BUY_OPEN", 100.0);
  EXPECT_EQ(s.toasts.size(), 1u);
}

// A switched-off connection whose keys wait in the locked vault says so in
// its columns, with the way to unlock; any other switched-off one keeps the
// painter's own text.
TEST_F(OrderSender, AColumnOfALockedVaultsConnectionSaysWhereToUnlock) {
  test_support::TempDir dir("vantrel-off-text");
  {
    KeyVault maker(dir.path() / "keys.vault", KdfCost{256, 1});
    ASSERT_TRUE(maker.set_master_password("correct-horse-1").ok());
  }
  KeyVault vault(dir.path() / "keys.vault", KdfCost{256, 1});
  s.vault = &vault;
  Connection& saved = add_connection(1, "binance_usdm", /*enabled=*/false);
  saved.save_keys = true;
  add_connection(2, "binance_usdm", /*enabled=*/false).save_keys = false;
  add_connection(3, "binance_usdm").save_keys = true;
  const std::string locked = "ключи закрыты мастер-паролем\nНастройки → Настройки → Ввести мастер-пароль";
  EXPECT_EQ(column_off_text(s, 1), locked);
  EXPECT_EQ(column_off_text(s, 2), "") << "keys not kept in the vault";
  EXPECT_EQ(column_off_text(s, 3), "") << "switched on";
  EXPECT_EQ(column_off_text(s, 9), "") << "no such connection";
  ASSERT_TRUE(vault.unlock("correct-horse-1").ok());
  EXPECT_EQ(column_off_text(s, 1), "") << "an open vault is not the cause";
}

// A coin-sized column shows what its order sends: the size cut to whole
// steps, with the coin; nothing in USD mode or for a size that sends nothing.
TEST(CoinSizeSends, TheSizeCutToStepsWithTheCoin) {
  Instrument btc;
  btc.symbol = "BTCUSDT";
  btc.step = "0.001";
  btc.base = "BTC";
  struct Case {
    const char* qty;
    bool usd;
    bool instrument;
    const char* shown;
  };
  const Case cases[] = {
      {"0.0255", false, true, "→ 0.025 BTC"}, {"0,5", false, true, "→ 0.500 BTC"}, {"100", true, true, ""},
      {"0.0004", false, true, ""},            {"abc", false, true, ""},            {"1", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qty);
    LadderColumn column;
    column.qty = c.qty;
    column.qty_usd = c.usd;
    EXPECT_EQ(coin_size_sends(column, c.instrument ? &btc : nullptr), c.shown);
  }
}

class FrameActions : public testing::Test, public ScreenFixture {
 protected:
  void apply(std::vector<ColumnActions> actions, FrameRequests requests = {}) {
    apply_frame_actions(s, actions, requests);
  }
  Instrument instrument(const char* symbol, const char* tick = "0.1") {
    Instrument i;
    i.symbol = symbol;
    i.tick = tick;
    i.step = "0.001";
    i.min_qty = 0.001;
    i.max_leverage = 20;
    return i;
  }
};

TEST_F(FrameActions, AddingAColumnNeedsRoomAndAnEnabledConnection) {
  FrameRequests add;
  add.add_column = true;
  apply({}, add);
  EXPECT_TRUE(s.columns.empty());
  EXPECT_THAT(log_text(), HasSubstr("нет включённых подключений: Настройки → Подключения"));
  EXPECT_TRUE(s.menu.open.settings);
  EXPECT_EQ(s.settings_tab, 0);

  add_connection(5, "ghost_venue", false);
  add_connection(6, "no_such_venue");  // unknown venues count as Borvex
  apply({}, add);
  ASSERT_EQ(s.columns.size(), 1u);
  EXPECT_EQ(s.columns[0].conn, 6u);
  EXPECT_EQ(s.columns[0].ex(), "borvex");
  EXPECT_EQ(s.columns[0].sym(), "");

  s.max_columns = 1;
  apply({}, add);
  EXPECT_EQ(s.columns.size(), 1u);
  EXPECT_THAT(log.lines().back(), HasSubstr("колонка не поместится: в окне сейчас помещается 1"));
}

TEST_F(FrameActions, APickedTickerFillsAnEmptyColumnThenANewOne) {
  add_connection(1, "binance_usdm");
  add_column(1, "binance_usdm", "BTCUSDT");
  add_column(1, "binance_usdm", "");
  FrameRequests pick;
  pick.ticker_pick = instrument("ETHUSDT", "0.01");
  apply(std::vector<ColumnActions>(2), pick);
  ASSERT_EQ(s.columns.size(), 2u);
  EXPECT_EQ(s.columns[1].sym(), "ETHUSDT");

  pick.ticker_pick = instrument("SOLUSDT", "0.001");
  apply(std::vector<ColumnActions>(2), pick);
  ASSERT_EQ(s.columns.size(), 3u);
  EXPECT_EQ(s.columns[2].sym(), "SOLUSDT");
  EXPECT_EQ(s.columns[2].scale(), "0.001");
  EXPECT_EQ(s.columns[2].conn, 1u);

  s.max_columns = 3;
  pick.ticker_pick = instrument("XRPUSDT");
  apply({}, pick);
  EXPECT_EQ(s.columns.size(), 3u);
  EXPECT_THAT(log.lines().back(), HasSubstr("XRPUSDT: новая колонка не поместится"));
}

TEST_F(FrameActions, ColumnActionsRunInColumnOrder) {
  add_connection(1, "binance_usdm");
  add_connection(2, "okx_swap");
  add_instrument("binance_usdm", "BTCUSDT", "0.1", "0.001", 0.001);
  add_column(1, "binance_usdm", "BTCUSDT");  // 0
  add_column(1, "binance_usdm", "BTCUSDT");  // 1: a sister column of 0
  add_column(1, "binance_usdm", "ETHUSDT");  // 2
  add_column(1, "binance_usdm", "BTCUSDT");  // 3
  s.columns[3].feed.task = FeedTask(FeedControl::make(s.ex, s.feed_options));

  std::vector<ColumnActions> actions(4);
  actions[0].leverage_change = 7;
  actions[1].step_change = 10;
  actions[2].close_column = true;
  actions[3].connection_change = 2;
  apply(std::move(actions));

  ASSERT_EQ(s.columns.size(), 3u);
  EXPECT_EQ(s.columns[0].lev, 7u);
  EXPECT_EQ(s.columns[1].lev, 7u) << "one account and coin share one leverage";
  EXPECT_EQ(s.columns[1].factor, 10u);
  EXPECT_EQ(s.columns[1].feed.step_e8, price_key(1.0));
  // The former fourth column: on the OKX connection, without a coin.
  EXPECT_EQ(s.columns[2].conn, 2u);
  EXPECT_EQ(s.columns[2].ex(), "okx_swap");
  EXPECT_EQ(s.columns[2].sym(), "");
  EXPECT_FALSE(s.columns[2].feed.task);

  FrameRequests keep;
  keep.keep_first_column = true;
  apply({}, keep);
  EXPECT_EQ(s.columns.size(), 1u);
}

TEST_F(FrameActions, ALeverageChangeForgetsOnlyAnEndedSendOfThatValue) {
  add_connection(1, "binance_usdm");
  add_column(1, "binance_usdm", "BTCUSDT");
  struct Case {
    const char* name;
    std::uint32_t sent;
    bool ended;
    bool kept;
  };
  const Case kCases[] = {
      {"the same value, ended: sent again", 10, true, false},
      {"the same value, still running", 10, false, true},
      {"another value, ended: the lifecycle step resends", 5, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LeverageTask task;
    task.leverage = c.sent;
    task.done->store(c.ended);
    s.leverage_tasks.clear();
    s.leverage_tasks.emplace(std::make_pair(1u, std::string("BTCUSDT")), task);
    std::vector<ColumnActions> actions(1);
    actions[0].leverage_change = 10;
    apply(std::move(actions));
    EXPECT_EQ(s.leverage_tasks.size(), c.kept ? 1u : 0u);
  }
}

TEST_F(FrameActions, TheHostedWindowsRequestsGoWithThePanelsOnce) {
  // Without a client each close is one refusal line: the lines count them.
  add_connection(1, "binance_usdm");
  s.clients.clear();
  s.window_requests.close_position = FrameRequests::ClosePosition{1, "ETHUSDT", true};
  FrameRequests panels;
  panels.close_position = FrameRequests::ClosePosition{1, "BTCUSDT", false};
  apply({}, panels);
  EXPECT_THAT(log_text(), HasSubstr("ETHUSDT: закрытие не отправлено"));
  EXPECT_THAT(log_text(), HasSubstr("BTCUSDT: закрытие не отправлено"));
  EXPECT_EQ(log_count(), 2u);
  EXPECT_FALSE(s.window_requests.close_position) << "the windows' slot is empty for the next frame";
  apply({});
  EXPECT_EQ(log_count(), 2u);
}

TEST(Toasts, LiveTenSeconds) {
  ScreenState s;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  s.toasts.push_back({"old", t0 - std::chrono::milliseconds(10000)});
  s.toasts.push_back({"young", t0 - std::chrono::milliseconds(9900)});
  expire_toasts(s, t0);
  ASSERT_EQ(s.toasts.size(), 1u);
  EXPECT_EQ(s.toasts[0].text, "young");
}

}  // namespace
