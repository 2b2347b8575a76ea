/*
 * Follows key presses from one frame's input to their effect. The first tests call the matching,
 * price and compression functions directly with tables of cases; the later ones send frames
 * through dispatch_hotkeys and check the screen state, the log, the clipboard and the orders that
 * reached the sink. Modifiers count when they change between frames, so the fixture's run() sends
 * an empty frame after each press. Actions on a column use `hovered_column`, which a test has to
 * set first. Prices and steps named `_e8` are integers in units of 1e-8.
 */
#include "ui/hotkey_dispatch.h"

#include "screen_fixture.h"
#include "ui/hotkeys_file.h"
#include "trade/session/direct/bybit_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace screentest;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// `text` is the whole combination and `name` the key alone, as in "Ctrl+Shift+F5" and "F5". Copy
// and paste also get their own event kind, set here from the text; other keys keep the default
// kind.
KeyEvent press(std::string text, std::string_view name, bool repeat = false) {
  KeyEvent e;
  e.text = std::move(text);
  e.name = name;
  e.repeat = repeat;
  if (e.text == "Ctrl+C") e.kind = KeyEvent::copy;
  if (e.text == "Ctrl+V") e.kind = KeyEvent::paste;
  return e;
}

KeyMods shift() {
  KeyMods m;
  m.shift = true;
  return m;
}

// A modifier has no event of its own: its press is seen by comparing `previous` with the frame's
// modifiers. Other keys come as events. Each case therefore gives both, and the result is compared
// with its order, since several actions may answer one key.
TEST(HotkeyMatching, ModifiersKeysAndFocus) {
  HotkeyTable table = default_hotkeys();
  // Shift on a trading action too, and Q shared by two actions.
  table.find("buy_market")->key = "Shift";
  // In the defaults Q is already buy_market, so moving "center" to Q puts two actions on one key.
  HotkeyTable shared = default_hotkeys();
  shared.find("center")->key = "Q";
  HotkeyTable off = default_hotkeys();
  off.find("buy_market")->on = false;

  struct Case {
    const char* name;
    const HotkeyTable* table;
    KeyMods previous;
    FrameKeys keys;
    std::vector<std::string_view> ids;
  };
  const HotkeyTable defaults = default_hotkeys();
  // The values of the keys stand in the order modifiers, events, text input, widget focus and,
  // where given, a window that takes the keyboard. In the first case a text field has the focus:
  // "center" still answers to Shift, but the order bound to the same key must not go.
  const Case kCases[] = {
      {"Shift pressed while typing re-centres, the Shift-bound order does not go",
       &table,
       {},
       {shift(), {}, true, true},
       {"center"}},
      {"Shift pressed outside a text field does both, in table order",
       &table,
       {},
       {shift(), {}, false, false},
       {"center", "buy_market"}},
      {"a held Shift is no new press", &table, shift(), {shift(), {}, false, false}, {}},
      {"two actions on one key both run in table order",
       &shared,
       {},
       {{}, {press("Q", "Q")}, false, false},
       {"center", "buy_market"}},
      {"a repeating key does not fire again", &defaults, {}, {{}, {press("Q", "Q", true)}, false, false}, {}},
      {"a widget with the keyboard takes the keys", &defaults, {}, {{}, {press("Q", "Q")}, false, true}, {}},
      {"a switched-off action stays quiet", &off, {}, {{}, {press("Q", "Q")}, false, false}, {}},
      {"copy and paste are their key texts",
       &defaults,
       {},
       {{}, {press("Ctrl+C", "C"), press("Ctrl+V", "V")}, false, false},
       {"copy_ticker", "paste_ticker"}},
      {"F11 closes all", &defaults, {}, {{}, {press("F11", "F11")}, false, false}, {"close_all"}},
      // A window that takes the keyboard is open: only the window toggles
      // and the scripts' stop answer; no order, cancel, close or size.
      {"behind a dialog, keys that trade stay quiet",
       &defaults,
       {},
       {{}, {press("Z", "Z"), press("O", "O"), press("F11", "F11"), press("1", "1"), press("F1", "F1"),
             press("F12", "F12")}, false, false, true},
       {"win_settings", "scripts_stop"}},
      {"behind a dialog, a Shift-bound order does not go either", &table, {}, {shift(), {}, false, false, true}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The ids come in table order, not in the order the keys were pressed: behind the dialog F1
    // and F12 are the last two of six events and the only ones that answer.
    EXPECT_EQ(matched_hotkeys(*c.table, c.previous, c.keys), c.ids);
  }
}

// Joining orders take the best price of their own side, and the "before" ones step one tick into
// the spread. Market orders start from the opposite side, a buy from the ask and a sell from the
// bid, go 0.2% beyond it and round outwards to the tick.
TEST(HotkeyPrices, FromTheBestPricesAndTheTick) {
  struct Case {
    const char* id;
    std::int64_t bid, ask, step;
    std::optional<ActionPrice> want;
  };
  // Keys in 1e-8: 100.00 / 100.05 with a 0.01 tick.
  const std::int64_t b = 10000000000, a = 10005000000, t = 1000000;
  // With these numbers one tick inside the spread is 100.01 for the buy and 100.04 for the sell.
  // An id that is no price action, such as compress_10, gives no price at all.
  const Case kCases[] = {
      {"buy_bid", b, a, t, ActionPrice{true, b}},
      {"sell_ask", b, a, t, ActionPrice{false, a}},
      {"buy_before_bid", b, a, t, ActionPrice{true, b + t}},
      {"sell_before_ask", b, a, t, ActionPrice{false, a - t}},
      // A one-tick spread: stepping in would cross, so the order joins the best price.
      {"buy_before_bid", b, b + t, t, ActionPrice{true, b}},
      {"sell_before_ask", b, b + t, t, ActionPrice{false, b + t}},
      // 100.05 × 1.002 = 100.2501, up to 100.26; 100 × 0.998 = 99.8 exactly stays.
      {"buy_market", b, a, t, ActionPrice{true, 10026000000}},
      {"sell_market", b, a, t, ActionPrice{false, 9980000000}},
      {"compress_10", b, a, t, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    std::optional<ActionPrice> got = book_action_price(c.bid, c.ask, c.step, c.id);
    // ASSERT leaves the test on a mismatch, so below `want` holds a value whenever `got` does.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->is_buy, c.want->is_buy);
      EXPECT_EQ(got->price_e8, c.want->price_e8);
    }
  }
  // An empty bid side gives no price for an order that joins the bid, even though the ask is
  // known.
  EXPECT_EQ(book_action_price(std::nullopt, a, t, "buy_bid"), std::nullopt);
}

TEST(HotkeyCompression, StepsOfTheFactor) {
  struct Case {
    const char* id;
    std::uint32_t f, want;
  };
  // A factor of 0 counts as 1 when compressing, so "next" gives 2 and compress_10 gives 10. A
  // value between the steps goes up to the next one, 7 to 10, and from 100 upwards "next" starts
  // again at 1. Expanding divides whole numbers and may give 0, as 5 / 10 does; the column turns
  // that into 1 later.
  const Case kCases[] = {
      {"compress_next", 0, 2},    {"compress_next", 1, 2},   {"compress_next", 2, 5},   {"compress_next", 7, 10},
      {"compress_next", 50, 100}, {"compress_next", 100, 1}, {"compress_next", 300, 1}, {"compress_10", 0, 10},
      {"expand_10", 5, 0},        {"expand_10", 250, 25},    {"compress_100", 3, 300},  {"expand_1000", 999, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.id) + " of " + std::to_string(c.f));
    EXPECT_EQ(compression_after(c.id, c.f), c.want);
  }
  EXPECT_EQ(compression_after("center", 1), std::nullopt);
}

class HotkeyActions : public testing::Test, public ScreenFixture {
 protected:
  // Sends one frame with the keys, then one with nothing held. Without the second frame a Shift
  // from one call would still count as held in the next and not as a new press. A focused text
  // field also sets the widget focus, as a field being typed in has both.
  void run(const std::vector<KeyEvent>& events, KeyMods mods = {}, bool text_input = false) {
    FrameKeys keys;
    keys.mods = mods;
    keys.events = events;
    keys.text_input = text_input;
    keys.widget_focus = text_input;
    dispatch_hotkeys(s, keys);
    dispatch_hotkeys(s, FrameKeys{});  // and released
  }
};

TEST_F(HotkeyActions, ActionsOnAColumnNeedThePointerOverOne) {
  add_connection(1, "binance_usdm");
  add_column(1, "binance_usdm", "BTCUSDT");
  // With no column under the pointer the action only logs a line that names it, and the column
  // keeps its size.
  run({press("3", "3")});
  EXPECT_THAT(log_text(), HasSubstr("Рабочий объём 3: наведи мышь на колонку"));
  EXPECT_EQ(s.columns[0].qty, "1");

  s.hovered_column = 0;
  run({press("3", "3")});
  EXPECT_TRUE(s.columns[0].qty_usd);
  EXPECT_EQ(s.columns[0].qty, "50") << "the fixed sizes, whatever the presets";
  // The column's own fifth preset is changed to show that key 5 does not read it: the size still
  // becomes 250.
  s.columns[0].usd_presets[4] = "999";
  run({press("5", "5")});
  EXPECT_EQ(s.columns[0].qty, "250");
}

TEST_F(HotkeyActions, OrderKeysTradeAtTheBooksPrices) {
  add_connection(1, "binance_usdm");
  add_instrument("binance_usdm", "BTCUSDT", "0.01", "0.001", 0.001);
  LadderColumn& c = add_column(1, "binance_usdm", "BTCUSDT", "0.01");
  c.feed.tick = 0.01;
  c.qty = "0.5";
  s.hovered_column = 0;

  // The first press comes before fill_book on purpose: with no best price the action logs the
  // reason and places nothing.
  run({press("Z", "Z")});  // before the bid, with nothing in the book
  EXPECT_THAT(log_text(), HasSubstr("BTCUSDT: стакан ещё пуст"));
  EXPECT_THAT(sink->placed, IsEmpty());

  fill_book(c, {{price_key(100.00), 1}}, {{price_key(100.05), 1}});
  // All four keys arrive in one frame and give four orders in this order. From 100.00 / 100.05, Z
  // buys at 100.01 and X sells at 100.04; Q buys at 100.05 × 1.002 rounded up to 100.26, and W
  // sells at 100.00 × 0.998 = 99.80.
  run({press("Z", "Z"), press("X", "X"), press("Q", "Q"), press("W", "W")});
  ASSERT_EQ(sink->placed.size(), 4u) << log_text();
  EXPECT_EQ(sink->placed[0].price, "100.01");
  EXPECT_TRUE(sink->placed[0].is_buy);
  EXPECT_EQ(sink->placed[1].price, "100.04");
  EXPECT_FALSE(sink->placed[1].is_buy);
  EXPECT_EQ(sink->placed[2].price, "100.26");
  EXPECT_EQ(sink->placed[3].price, "99.80");
  // Price and quantity are sent with the decimals of the instrument's steps, so the typed "0.5"
  // becomes "0.500" at a step of 0.001.
  EXPECT_EQ(sink->placed[3].quantity, "0.500");

  // With a text field focused, a trading action bound to Shift stays quiet.
  sink->placed.clear();
  s.hotkeys.find("buy_market")->key = "Shift";
  run({}, shift(), /*text_input=*/true);
  EXPECT_THAT(sink->placed, IsEmpty());
  // This is a new press only because run() released Shift after the call above. The single order
  // also shows that "center" on the same key does not keep buy_market from running.
  run({}, shift(), false);
  EXPECT_EQ(sink->placed.size(), 1u);
}

// The refusals are met one by one: a spot venue, then a futures column without a position. Only
// with a position and a filled book does the order go out.
TEST_F(HotkeyActions, ReverseNeedsAFuturesPosition) {
  add_connection(1, "binance_spot");
  add_column(1, "binance_spot", "BTCUSDT");
  s.hovered_column = 0;
  run({press("R", "R")});
  EXPECT_THAT(log_text(), HasSubstr("разворот: только для фьючерсов на биржах с API-ключами"));

  add_connection(2, "binance_usdm");
  add_instrument("binance_usdm", "BTCUSDT", "0.1", "0.001", 0.001);
  LadderColumn& c = add_column(2, "binance_usdm", "BTCUSDT");
  // The size is given in dollars to show that the reversal, which needs a size in coins, puts both
  // the number and the unit back afterwards.
  c.qty = "25";
  c.qty_usd = true;
  s.hovered_column = 1;
  run({press("R", "R")});
  EXPECT_THAT(log_text(), HasSubstr("BTCUSDT: нет позиции для разворота"));

  fill_book(s.columns[1], {{price_key(100.0), 1}}, {{price_key(100.1), 1}});
  // A long of 0.3 coins is reversed by one sell of 0.6: the first 0.3 closes it and the rest opens
  // a short of the same size. The price is the market sell, 100.0 × 0.998 = 99.8, at a tick of
  // 0.1. The position names connection 2, the same as the hovered column's.
  s.positions->set({Position{.symbol = "BTCUSDT", .leverage = "5", .quantity_coins = 0.3, .available_coins = 0.3, .entry_price = 99, .connection = 2, .is_long = true}});
  run({press("R", "R")});
  ASSERT_EQ(sink->placed.size(), 1u) << log_text();
  EXPECT_FALSE(sink->placed[0].is_buy);
  EXPECT_EQ(sink->placed[0].quantity, "0.600");
  EXPECT_EQ(sink->placed[0].price, "99.8");
  EXPECT_EQ(s.columns[1].qty, "25") << "the column's size comes back";
  EXPECT_TRUE(s.columns[1].qty_usd);
}

// In hedge mode a long and a short are held separately, so a double-sized order would not turn one
// into the other. Only a mode known to be hedge refuses; an unknown one lets the order go.
TEST_F(HotkeyActions, ReverseRefusesABybitSymbolHeldInHedgeMode) {
  add_connection(1, "bybit_linear");
  auto bybit = new_bybit_client("bybit_linear", "k", "s");
  // The client is registered under the column's connection id, which links the modes edited below
  // to the hovered column.
  s.clients.insert_or_assign(1, AccountClient(bybit));
  add_instrument("bybit_linear", "BTCUSDT", "0.1", "0.001", 0.001);
  add_column(1, "bybit_linear", "BTCUSDT");
  fill_book(s.columns[0], {{price_key(100.0), 1}}, {{price_key(100.1), 1}});
  s.positions->set({Position{.symbol = "BTCUSDT", .leverage = "5", .quantity_coins = 0.3, .available_coins = 0.3,
                             .entry_price = 99, .connection = 1, .is_long = true}});
  s.hovered_column = 0;
  struct Case {
    PositionMode mode;
    std::size_t orders;
  };
  const Case kCases[] = {{PositionMode::hedge, 0}, {PositionMode::one_way, 1}, {PositionMode::unknown, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // The mode is kept for each symbol, and the same client is changed between presses, so the
    // reversal has to read it anew each time.
    bybit->position_modes.edit([&](auto& m) { m["BTCUSDT"] = c.mode; });
    sink->placed.clear();
    const std::size_t lines = log_count();
    run({press("R", "R")});
    EXPECT_EQ(sink->placed.size(), c.orders) << log_text();
    // The log keeps the refusal from the first case. Checking that it has grown since `lines`
    // stops an old last line from being taken for a new refusal.
    const bool refused = log_count() > lines && log.lines().back().find("в хедж-режиме") != std::string::npos;
    EXPECT_EQ(refused, c.orders == 0) << log_text();
  }
  EXPECT_THAT(log_text(), HasSubstr("Bybit BTCUSDT: разворот двойным ордером доступен только в одностороннем режиме; "
                                    "в хедж-режиме стороны закрываются отдельно"));
}

TEST_F(HotkeyActions, F12StopsEveryRunningScript) {
  auto a = std::make_shared<ScriptRuntime>();
  auto b = std::make_shared<ScriptRuntime>();
  a->id = 1;
  b->id = 2;
  // A command is queued before the key is pressed, so the empty queue at the end shows that
  // stopping dropped it.
  a->push(ScriptCommand{});
  s.scripts.running = {{1, a}, {2, b}};
  run({press("F12", "F12")});
  EXPECT_TRUE(a->stop->load());
  EXPECT_TRUE(b->stop->load());
  EXPECT_THAT(a->take_queue(), IsEmpty()) << "a stopped script's commands are dropped";
}

TEST_F(HotkeyActions, CopyAndPasteTheColumnsTicker) {
  add_connection(1, "okx_swap");
  add_instrument("okx_swap", "ETH-USDT-SWAP", "0.01", "0.01", 0.01, "ETH");
  add_instrument("okx_swap", "BTC-USDT-SWAP", "0.1", "0.01", 0.01, "BTC");
  add_instrument("binance_usdm", "SOLUSDT", "0.01", "1", 1, "SOL");
  add_column(1, "okx_swap", "ETH-USDT-SWAP");
  s.hovered_column = 0;

  run({press("Ctrl+C", "C")});
  EXPECT_EQ(clipboard->held, "ETH-USDT-SWAP");
  EXPECT_THAT(log_text(), HasSubstr("тикер ETH-USDT-SWAP скопирован"));

  struct Case {
    const char* pasted;
    const char* opens;  // null: not found
  };
  // The cases run in a row on one column, which starts on ETH and goes to BTC, back to ETH and to
  // BTC again, so each successful paste has to change the ticker. Spaces, letter case and
  // separators are ignored in the lookup.
  const Case kCases[] = {
      {"  btc ", "BTC-USDT-SWAP"},       // the base coin
      {"ethusdtswap", "ETH-USDT-SWAP"},  // without the separators
      {"btc-usdt-swap", "BTC-USDT-SWAP"},
      {"SOLUSDT", nullptr},  // another venue's market
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pasted);
    clipboard->held = c.pasted;
    run({press("Ctrl+V", "V")});
    if (c.opens) {
      EXPECT_EQ(s.columns[0].sym(), c.opens);
    } else {
      EXPECT_THAT(log_text(), HasSubstr("тикер «SOLUSDT» не найден на бирже колонки"));
    }
  }
}

TEST_F(HotkeyActions, CompressionGoesThroughTheColumnsOwnInstrument) {
  add_connection(1, "binance_usdm");
  add_instrument("binance_usdm", "BTCUSDT", "0.1", "0.001", 0.001);
  // Another venue's BTCUSDT with another tick must not be used.
  add_instrument("bybit_linear", "BTCUSDT", "0.5", "0.001", 0.001);
  LadderColumn& c = add_column(1, "binance_usdm", "BTCUSDT");
  c.factor = 5;
  s.hovered_column = 0;
  // 5 / 10 gives 0, taken as 1, so the step is one tick of 0.1. The other venue's tick would make
  // it 0.5.
  run({press("-", "-")});  // expand_10 of 5 is 0, which counts as 1
  EXPECT_EQ(s.columns[0].factor, 1u);
  EXPECT_EQ(s.columns[0].feed.step_e8, price_key(0.1));
  // The factor goes from 1 to 10, and ten ticks of 0.1 make a step of 1.0.
  run({press("=", "=")});
  EXPECT_EQ(s.columns[0].factor, 10u);
  EXPECT_EQ(s.columns[0].feed.step_e8, price_key(1.0));
}

// While `capture_id` is set, the next key becomes that action's binding. A modifier alone is
// settled only on release, because until then another key could still complete the combination.
TEST_F(HotkeyActions, CaptureTakesTheNextKeyOrALoneModifier) {
  const std::filesystem::path dir = test_support::kTempSettingsParent.path / "capture";
  // The folder is left absent, so saving the new binding has to create it.
  std::filesystem::remove_all(dir);
  s.settings_dir = dir;

  s.hotkey_state.capture_id = "center";
  run({press("Ctrl+Shift+F5", "F5")});
  EXPECT_EQ(s.hotkeys.find("center")->key, "Ctrl+Shift+F5");
  EXPECT_FALSE(s.hotkey_state.capture_id);
  std::ifstream in(dir / "hotkeys.json");
  // The file is compared with the text made from the table in memory, so the binding was saved at
  // once and the other entries along with it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), hotkeys_json_text(s.hotkeys));

  // Escape cancels; the old key stays.
  s.hotkey_state.capture_id = "center";
  run({press("Escape", "Escape")});
  EXPECT_EQ(s.hotkeys.find("center")->key, "Ctrl+Shift+F5");

  // Ctrl held, then Shift too, then both released: a lone Ctrl.
  s.hotkeys.find("close_all")->on = false;
  s.hotkey_state.capture_id = "close_all";
  KeyMods ctrl;
  ctrl.ctrl = true;
  // These frames go to dispatch_hotkeys directly, since run() would release the keys after each
  // one and end the capture too early.
  dispatch_hotkeys(s, FrameKeys{ctrl, {}, false, false});
  KeyMods both = ctrl;
  both.shift = true;
  dispatch_hotkeys(s, FrameKeys{both, {}, false, false});
  EXPECT_TRUE(s.hotkey_state.capture_id) << "still waiting while a modifier is held";
  dispatch_hotkeys(s, FrameKeys{});
  // The modifier that was held first wins: adding Shift on the way does not turn the binding into
  // a combination. Binding a key also switches the action on, though it was turned off above.
  EXPECT_EQ(s.hotkeys.find("close_all")->key, "Ctrl");
  EXPECT_TRUE(s.hotkeys.find("close_all")->on);
  EXPECT_FALSE(s.hotkey_state.capture_id);
}

TEST_F(HotkeyActions, WindowAndViewToggles) {
  add_column(1, "binance_usdm", "BTCUSDT");
  // The three values are set away from what the keys should restore, so the checks below cannot
  // pass by default.
  s.columns[0].top_e8 = 123;
  s.columns[0].follow = false;
  s.columns[0].weight = 3;
  s.hotkeys.find("equal_widths")->key = "E";
  s.hotkeys.find("equal_widths")->on = true;
  s.hotkeys.find("hide_menu")->key = "M";
  s.hotkeys.find("hide_menu")->on = true;
  // Five keys in one frame each have their effect. No column is hovered here, so these actions,
  // and the re-centring by Shift below, work without the pointer over one.
  run({press("F1", "F1"), press("F2", "F2"), press("F3", "F3"), press("E", "E"), press("M", "M")});
  EXPECT_TRUE(s.menu.open.settings);
  EXPECT_TRUE(s.menu.open.results);
  EXPECT_TRUE(s.menu.open.trades);
  EXPECT_TRUE(s.top_hidden);
  EXPECT_EQ(s.columns[0].weight, 1.f);
  run({}, shift());
  EXPECT_EQ(s.columns[0].top_e8, 0);
  EXPECT_TRUE(s.columns[0].follow);
}

}  // namespace
