// The connections tab driven as a user would: the picker and what an added
// connection looks like, the row's Connect rules, Delete with its
// confirmation and the log section.
#include "trade/session/direct/binance_client.h"
#include "ui/connection_form.h"
#include "ui/connections_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using conntest::ConnectionsScreen;

// The groups keep their order, so a comparison with a literal list also checks the order in which
// the filter returns them.
std::vector<std::string> names_of(const std::vector<const VenueGroup*>& groups) {
  std::vector<std::string> out;
  for (const VenueGroup* g : groups) out.emplace_back(g->name);
  return out;
}

// A search matches at the start of a word in a group's name, whatever its case and with the blanks
// around it cut. Thus "com" finds Crypto.com, since the dot begins a new word, while "fin" finds
// nothing although Bitfinex contains it.
TEST(VenuePicker, SearchMatchesGroupNamesOnly) {
  struct Case {
    const char* search;
    std::vector<std::string> want;  // empty with all = true: every group
    bool all = false;
  };
  const Case cases[] = {
      {"bit", {"Bitget", "Bitunix", "Bitfinex", "Bithumb"}},
      {"  BIT\t", {"Bitget", "Bitunix", "Bitfinex", "Bithumb"}},
      {"", {}, true},
      {"   ", {}, true},
      {"BN", {}},    // a tag
      {"Spot", {}},  // a market label
      {"usdt", {}},  // part of venue ids, not of names
      {"crypto.", {"Crypto.com"}},
      {"com", {"Crypto.com"}},  // a word after the dot
      {"x", {"XT"}},            // inside a name is not a match: OKX, MEXC, ...
      {"by", {"Bybit"}},
      {"fin", {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> got = names_of(filter_venue_groups(c.search));
    // An empty want has two meanings: no group for "BN", the whole list for a blank search. The
    // all flag tells them apart, and then only the count is compared, so the 31 has to follow when
    // a group is added or removed.
    if (c.all)
      EXPECT_EQ(got.size(), 31u) << c.search;
    else
      EXPECT_EQ(got, c.want) << "search \"" << c.search << "\"";
  }
}

// Ties the picker's groups to the venue table from both sides. Each id must be known, none may
// occur twice, and there must be as many as kVenueCount; together this leaves no venue out of the
// picker.
TEST(VenuePicker, EveryMarketIdIsAKnownVenueAndEachVenueIsOffered) {
  std::vector<std::string> offered;
  // A market with an empty id is passed over: it stands in the picker but has no venue to look up.
  for (const VenueGroup& g : venue_groups())
    for (const VenueMarket& m : g.markets)
      if (!m.venue.empty()) {
        EXPECT_NE(venue_info(m.venue), nullptr) << m.venue;
        offered.emplace_back(m.venue);
      }
  // adjacent_find compares neighbours only, so equal ids must first be brought side by side.
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(std::adjacent_find(offered.begin(), offered.end()), offered.end()) << "a venue offered twice";
  EXPECT_EQ(offered.size(), kVenueCount);
  EXPECT_EQ(venue_groups().front().name, "Binance");
  EXPECT_EQ(venue_groups().back().name, "Borvex");
}

TEST(ConnectionsTab, PickerFoldsAndShowsTheSearchedGroups) {
  ConnectionsScreen w;
  WidgetDriver& d = w.tab();
  EXPECT_TRUE(d.shows("нет подключений"));
  EXPECT_FALSE(d.shows("Bitget"));
  d.click("+   Добавить подключение");
  // One more frame, so that the texts read below come from a tab drawn after the click took
  // effect.
  d.frame();
  // The sign is a real minus, not the hyphen of the keyboard; a text typed with a hyphen would not
  // match.
  ASSERT_TRUE(d.shows("−   Добавить подключение")) << d.dump();
  EXPECT_TRUE(d.shows("Binance"));
  // The field is found by the text it shows while it is empty. The click must come first, since
  // typed letters go to the widget that has the focus.
  d.click("Поиск бирж...");
  d.type("bit");
  d.frame();
  for (const char* name : {"Bitget", "Bitunix", "Bitfinex", "Bithumb"}) EXPECT_TRUE(d.shows(name)) << name;
  EXPECT_FALSE(d.shows("Binance"));
  EXPECT_EQ(w.s.picker_search, "bit");
}

// A market added for trading or for viewing, through the picker's buttons.
TEST(ConnectionsTab, AddsForTradingAndForViewing) {
  struct Case {
    bool view_only;
    const char* log_line;
  };
  const Case cases[] = {
      {false, "добавлено подключение Lighter Futures"},
      {true, "добавлено подключение Lighter Futures (только просмотр)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view_only ? "view only" : "trading");
    // Each case needs a fresh screen: the id 1, the first colour and the single request expected
    // below hold only for the first connection added.
    ConnectionsScreen w;
    w.s.picker_open = true;
    // The search narrows the picker to one venue, because the button text "Futures" is used by
    // other venues as well.
    w.s.picker_search = "lighter";
    WidgetDriver& d = w.tab();
    d.click(c.view_only ? "просмотр" : "Futures");
    ASSERT_EQ(w.s.connections.size(), 1u);
    const Connection& added = w.s.connections[0];
    EXPECT_EQ(added.id, 1u);
    EXPECT_EQ(added.exchange, "lighter_perp");
    EXPECT_EQ(added.color, kConnectionColors[0]);
    EXPECT_EQ(added.view_only, c.view_only);
    // A view-only connection needs no keys, so it is switched on at once and raises its connect
    // request. One added for trading stays off and raises none, but its settings form opens all
    // the same.
    EXPECT_EQ(added.enabled, c.view_only);
    EXPECT_EQ(w.s.open_settings, std::optional<std::uint32_t>(1));
    EXPECT_TRUE(w.s.connections_changed);
    if (c.view_only)
      EXPECT_EQ(w.s.connect_requests, (std::vector<ConnectRequest>{{1, true}}));
    else
      EXPECT_TRUE(w.s.connect_requests.empty());
    EXPECT_TRUE(w.logged(c.log_line)) << w.log_text();
    // The trading log line is the beginning of the view-only one, so the search above would also
    // accept a line wrongly marked as view only. This check tells the two apart.
    EXPECT_EQ(w.logged("(только просмотр)"), c.view_only);
  }
}

// A market the terminal cannot trade yet (Ourbit futures) says so on its
// button and is added for viewing even when picked for trading.
TEST(ConnectionsTab, AMarketWithoutTradingIsAddedForViewingOnly) {
  ConnectionsScreen w;
  w.s.picker_open = true;
  w.s.picker_search = "ourbit";
  WidgetDriver& d = w.tab();
  d.hover_text("Futures");
  EXPECT_TRUE(d.shows("торговля здесь пока недоступна — добавится только для просмотра")) << d.dump();
  // The trading button is pressed on purpose. The outcome must equal that of the view button:
  // view_only and enabled are both set and a connect request is raised.
  d.click("Futures");
  ASSERT_EQ(w.s.connections.size(), 1u);
  EXPECT_EQ(w.s.connections[0].exchange, "ourbit_usdt");
  EXPECT_TRUE(w.s.connections[0].view_only);
  EXPECT_TRUE(w.s.connections[0].enabled);
  EXPECT_EQ(w.s.connect_requests, (std::vector<ConnectRequest>{{1, true}}));
  EXPECT_TRUE(w.logged("добавлено подключение Ourbit Futures (только просмотр)")) << w.log_text();
}

TEST(ConnectionsTab, NewConnectionsTakeTheNextColourAndNeverAnOldId) {
  ConnectionsScreen w;
  ASSERT_TRUE(add_connection(w.s, {"okx_swap", false}));
  ASSERT_TRUE(add_connection(w.s, {"okx_spot", true}));
  EXPECT_EQ(w.s.connections[1].id, 2u);
  EXPECT_EQ(w.s.connections[1].color, kConnectionColors[1]);
  // Deleted while the vault is closed, its keys may still be stored under
  // its id: a newcomer must not take them.
  w.s.connections.pop_back();
  ASSERT_TRUE(add_connection(w.s, {"gate_usdt", false}));
  // Only id 1 is left in the list, so the highest listed id plus one would give 2 again. Getting 3
  // shows that ids once given are remembered apart from the list.
  EXPECT_EQ(w.s.connections[1].id, 3u);
  EXPECT_EQ(w.s.connections[1].color, kConnectionColors[1]);  // by count, not by id

  const std::size_t before = w.s.connections.size();
  // An unknown venue is refused with false and must leave no half-made entry behind.
  EXPECT_FALSE(add_connection(w.s, {"nosuch_venue", false}));
  EXPECT_EQ(w.s.connections.size(), before);
}

// The market is drawn although it has no venue id. A click on it changes nothing, and its tooltip
// says why.
TEST(ConnectionsTab, AMarketWithoutAnIdCannotBeAdded) {
  ConnectionsScreen w;
  w.s.picker_open = true;
  w.s.picker_search = "binance";
  WidgetDriver& d = w.tab();
  d.click("Alpha (View Only)");
  EXPECT_TRUE(w.s.connections.empty());
  d.hover_text("Alpha (View Only)");
  EXPECT_TRUE(d.shows("скоро")) << d.dump();
}

// Connect on the row: who may switch, and what a refusal does.
TEST(ConnectionsTab, ConnectSwitchesOnlyWhatMayTrade) {
  struct Case {
    const char* name;
    const char* venue;
    bool enabled, view_only;
    const char* key;
    const char* secret;
    bool client;
    bool switches;
  };
  // There is one row for each ground on which the switch may go on: key and secret both typed,
  // view only, a venue without API keys, or a client that is already there. Switching off needs
  // none of them.
  const Case cases[] = {
      {"no keys", "binance_usdm", false, false, "", "", false, false},
      {"key without secret", "binance_usdm", false, false, "k", "", false, false},
      {"key and secret typed", "binance_usdm", false, false, "k", "s", false, true},
      {"view only", "binance_usdm", false, true, "", "", false, true},
      {"a venue without API keys", "borvex", false, false, "", "", false, true},
      {"a running client", "binance_usdm", false, false, "", "", true, true},
      {"switching off", "binance_usdm", true, false, "", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionsScreen w;
    w.add(7, c.venue, c.enabled, c.view_only);
    // An entry is made only when something was typed, so "no keys" also covers an id that
    // key_texts does not hold at all.
    if (*c.key || *c.secret) w.s.key_texts[7] = KeyTextEntry{c.key, c.secret, ""};
    if (c.client) w.s.clients.insert_or_assign(7, AccountClient(binance_client_for("binance_usdm", "k", "s")));
    WidgetDriver& d = w.tab();
    d.click(c.enabled ? "Отключить" : "Подключить");
    if (c.switches) {
      EXPECT_EQ(w.s.connections[0].enabled, !c.enabled);
      // The request carries the state switched to, not the one before: {7, false} for the row that
      // starts enabled, {7, true} for the others.
      EXPECT_EQ(w.s.connect_requests, (std::vector<ConnectRequest>{{7, !c.enabled}}));
      EXPECT_TRUE(w.s.connections_changed);
      EXPECT_FALSE(w.logged("введите API-ключи"));
    } else {
      EXPECT_FALSE(w.s.connections[0].enabled);
      EXPECT_TRUE(w.s.connect_requests.empty());
      EXPECT_TRUE(w.logged("acc7: введи API-ключи и нажми «Применить ключи» — или включи «Только просмотр»"))
          << w.log_text();
      // A refusal opens the form of the same connection. The extra frame draws it, so that the
      // button named in the log line can be found.
      EXPECT_EQ(w.s.open_settings, std::optional<std::uint32_t>(7));
      d.frame();
      EXPECT_TRUE(d.shows("Применить ключи")) << "the form opened";
    }
  }
}

TEST(ConnectionsTab, ShabbatDisablesConnect) {
  ConnectionsScreen w;
  // View only, so that nothing but the Shabbat flag can stop the switch. A trading connection
  // without keys would be refused anyway and the test would prove nothing.
  w.add(3, "binance_usdm", false, true);
  w.s.shabbat_active = true;
  WidgetDriver& d = w.tab();
  d.click("Подключить");
  EXPECT_FALSE(w.s.connections[0].enabled);
  EXPECT_TRUE(w.s.connect_requests.empty());
  d.hover_text("Подключить");
  EXPECT_TRUE(d.shows("Шабат: подключения запрещены до воскресенья")) << d.dump();
}

TEST(ConnectionsTab, RowShowsBadgeStateAndFill) {
  ConnectionsScreen w;
  w.add(1, "binance_usdm", true, false);    // trading
  w.add(2, "okx_spot", true, true);         // watching
  w.add(3, "nosuch_venue", false, false);   // off, an id the table does not know
  w.s.clients.insert_or_assign(1, AccountClient(binance_client_for("binance_usdm", "k", "s")));
  WidgetDriver& d = w.tab();
  // The badges' blanks leave no glyphs; the tags are the venue table's.
  for (const char* badge : {"BN F", "OS S", "?"}) EXPECT_TRUE(d.shows(badge)) << badge << d.dump();
  EXPECT_TRUE(d.shows("ключи есть"));
  EXPECT_TRUE(d.shows("только просмотр"));
  EXPECT_FALSE(d.shows("нет ключей")) << "an unknown venue takes no keys";
  // The colours are compared as exact RGBA values, so a change of the rows' fills has to be made
  // here too.
  EXPECT_TRUE(drew_color({78, 128, 58, 255}));
  EXPECT_TRUE(drew_color({64, 96, 190, 255}));
  EXPECT_TRUE(drew_color({30, 34, 44, 255}));

  // The toggle opens and closes the form; the chip opens it.
  d.click("v");
  // The rows share the label "v"; id 1 shows that the click went to the first of them.
  EXPECT_EQ(w.s.open_settings, std::optional<std::uint32_t>(1));
  // The toggle's text follows the state, "v" when closed and "^" when open, so the open form must
  // be drawn before "^" can be clicked.
  d.frame();
  d.click("^");
  EXPECT_FALSE(w.s.open_settings);
  d.hover_text("v");
  EXPECT_TRUE(d.shows("настройки подключения"));
}

TEST(ConnectionsTab, RenamingMarksTheListChanged) {
  ConnectionsScreen w;
  w.add(1, "binance_usdm");
  WidgetDriver& d = w.tab();
  d.click("acc1");
  d.type("x");
  // Size and presence are checked instead of the text "acc1x", because the letter goes in wherever
  // the click put the cursor: four letters plus one make five.
  EXPECT_EQ(w.s.connections[0].name.size(), 5u);
  EXPECT_NE(w.s.connections[0].name.find('x'), std::string::npos);
  EXPECT_TRUE(w.s.connections_changed);
}

// Delete takes the columns and stored keys: it asks first, and a double
// click on "Удалить" lands on "Отмена".
TEST(ConnectionsTab, DeleteAsksForConfirmation) {
  ConnectionsScreen w;
  w.add(4, "binance_usdm");
  WidgetDriver& d = w.tab();
  d.hover_text("Удалить");
  EXPECT_TRUE(d.shows("удалить подключение, его колонки и сохранённые ключи"));

  d.double_click("Удалить");
  d.frame();
  // No request and the plain button back on the row mean that both clicks were taken: the first
  // opened the question, the second answered it with "Отмена".
  EXPECT_FALSE(w.s.delete_request);
  EXPECT_TRUE(d.shows("Удалить")) << "the double click cancelled";

  d.click("Удалить");
  d.frame();
  EXPECT_FALSE(w.s.delete_request);
  ASSERT_TRUE(d.shows("Да, удалить")) << d.dump();
  d.click("Отмена");
  d.frame();
  EXPECT_FALSE(w.s.delete_request);
  EXPECT_FALSE(d.shows("Да, удалить"));

  d.click("Удалить");
  d.frame();
  d.click("Да, удалить");
  // Only the confirming button sets the request. It holds the connection's id and not its place in
  // the list: 4 here, for the first row.
  EXPECT_EQ(w.s.delete_request, std::optional<std::uint32_t>(4));
}

TEST(ConnectionsTab, InformationShowsTheLogWithErrorsInTheirColour) {
  ConnectionsScreen w;
  log_line(w.log, "OKX: подключено");
  log_line(w.log, "ERROR Bybit: ключ отклонён");
  // The error colour gets a value of the test's own before the tab is drawn, so finding it below
  // shows that the theme's entry was used and not a fixed red.
  w.s.theme[AppColor::error] = Rgba{250, 10, 20, 255};
  WidgetDriver& d = w.tab();
  EXPECT_FALSE(d.shows_containing("OKX: подключено"));
  d.click("Информация");
  d.frame();
  EXPECT_TRUE(d.shows_containing("OKX: подключено")) << d.dump();
  EXPECT_TRUE(d.shows_containing("ERROR Bybit: ключ отклонён"));
  EXPECT_TRUE(drew_color({250, 10, 20, 255}));
}

// The save-keys switch of a form asks the tab for the window; the tab opens
// it only when none shows.
TEST(ConnectionsTab, SaveKeysWithAClosedVaultOpensTheWindowOnce) {
  struct Case {
    conntest::VaultAt vault;
    VaultWindowMode showing;
    VaultWindowMode want;
  };
  // The vault's state picks the window: none yet leads to set, a locked one to unlock, and an
  // unlocked one needs no window. In the third row a window is already up, and it must stay
  // although the vault is locked.
  const Case cases[] = {
      {conntest::VaultAt::none, VaultWindowMode::hidden, VaultWindowMode::set},
      {conntest::VaultAt::locked, VaultWindowMode::hidden, VaultWindowMode::unlock},
      {conntest::VaultAt::locked, VaultWindowMode::change, VaultWindowMode::change},
      {conntest::VaultAt::unlocked, VaultWindowMode::hidden, VaultWindowMode::hidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.want));
    ConnectionsScreen w;
    // For the locked state the fixture sets a password and then opens the same file with a new
    // KeyVault, which has not been given that password.
    w.make_vault(c.vault);
    w.add(1, "binance_usdm");
    w.s.open_settings = 1;
    w.s.vault_window_mode = c.showing;
    WidgetDriver& d = w.tab();
    d.click_containing("хранить ключи в");
    // The switch goes on even while the vault is closed; the user's choice does not wait for the
    // password.
    EXPECT_TRUE(w.s.connections[0].save_keys);
    EXPECT_EQ(w.s.vault_window_mode, c.want);
    EXPECT_TRUE(w.s.connections_changed);
  }
}

TEST(ConnectionsTab, EveryTextHasItsEnglishTwin) {
  // Declared before the screen and so destroyed after it: the former language returns once the
  // screen is gone, and later tests are not left in English.
  conntest::EnglishScope english(true);
  ConnectionsScreen w;
  w.add(1, "binance_usdm", true, false);
  w.add(2, "bitget_usdt", false, true);
  w.add(3, "edgex_perp");
  w.add(4, "borvex");
  w.s.picker_open = true;
  // With the proxy on, whatever the forms show for it is checked too.
  for (Connection& c : w.s.connections) c.proxy_on = true;
  // open_settings holds one id, so only one form shows at a time and the tab is drawn anew for
  // each. Connection 1 adds its row but no form.
  for (std::uint32_t open : {2u, 3u, 4u}) {
    w.s.open_settings = open;
    w.tab();
    for (const DrawnText& t : w.gui.texts()) {
      // In UTF-8 the letters of the Russian alphabet begin with the byte D0 or D1. Neither occurs
      // in ASCII text or as a later byte of another character, so looking for the two bytes is
      // enough.
      const bool cyrillic = t.text.find("\xD0") != std::string::npos || t.text.find("\xD1") != std::string::npos;
      EXPECT_FALSE(cyrillic) << "form of " << open << ": " << t.text;
    }
  }
}

}  // namespace
