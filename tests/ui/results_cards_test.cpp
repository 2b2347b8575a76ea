// The results window's cards drawn headless, with stand-ins for the table
// rows and the reset controls that the window brings.
#include "trade/session/direct/binance_client.h"
#include "shell/lang.h"
#include "ui/headless_gui.h"
#include "ui/results_cards.h"
#include "ui/widget_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 24 * kHourMs;
// 2024-01-05 12:00 UTC.
constexpr std::int64_t kFridayNoonUtc = 1704456000000;

struct EnglishScope {
  explicit EnglishScope(bool on) : old(is_english()) { set_english(on); }
  ~EnglishScope() { set_english(old); }
  bool old;
};

Connection conn(std::uint32_t id, const char* venue, const char* name) {
  Connection c;
  c.id = id;
  c.exchange = venue;
  c.name = name;
  c.color = {200, 40, 90};
  return c;
}

// The cards' inputs, a record of what the stand-ins were given, and a
// driver that draws the list every frame.
class ResultsCards : public ::testing::Test {
 protected:
  ResultsCards() {
    in.connections = &connections;
    in.collapsed = &collapsed;
    in.clients = &clients;
    in.finrez = &finrez;
    in.results = results;
    in.finrez_changed = &changed;
    in.tz_hours = 3;
    in.now_ms = kFridayNoonUtc;
    in.theme = &theme;
    in.fonts = &gui.fonts();
    in.table = [this](const Theme&, const std::vector<std::string>& hidden, const FinrezValue& record, FinrezState& state,
                      const Connection& c, bool&) {
      table_calls.push_back(c.id);
      if (table_hook) table_hook(state, c);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      const std::string row = "ROW " + c.name + " hidden " + std::to_string(hidden.size()) +
                              (std::holds_alternative<BorvexSnapshot>(record) ? " bv" : " fr");
      ImGui::TextUnformatted(row.c_str());
    };
    in.reset_controls = [this](FinrezState&, const Connection& c, std::int64_t since, float) {
      reset_since.push_back({c.id, since});
      ImGui::TextUnformatted("RESET");
    };
  }

  void add_client(std::uint32_t id) {
    clients.insert_or_assign(id, AccountClient(binance_client_for("binance_usdm", "stand-in", "stand-in")));
  }
  // Two frames drawn: a grid fits its columns to their contents on its second.
  std::unique_ptr<WidgetDriver> driver() {
    auto d = std::make_unique<WidgetDriver>(gui, [this] {
      table_calls.clear();
      reset_since.clear();
      results_card_list(in, 1100);
    });
    d->frame();
    return d;
  }

  HeadlessGui gui{1200, 800};
  Theme theme = default_theme();
  std::vector<Connection> connections;
  std::vector<std::uint32_t> collapsed;
  std::map<std::uint32_t, AccountClient> clients;
  FinrezState finrez;
  FinrezResults results = make_shared_slot<std::map<std::uint32_t, FinrezValue>>();
  bool changed = false;
  ResultsCardsIn in;
  std::function<void(FinrezState&, const Connection&)> table_hook;
  std::vector<std::uint32_t> table_calls;
  std::vector<std::pair<std::uint32_t, std::int64_t>> reset_since;
};

TEST_F(ResultsCards, CountingStartIsTheResetOrLocalMidnightAlsoBelowZero) {
  struct Case {
    const char* name;
    std::int64_t now;
    std::int64_t tz;
    std::int64_t reset;  // 0: no reset
    std::int64_t since;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"Moscow noon", kFridayNoonUtc, 3, 0, kFridayNoonUtc - 15 * kHourMs, "с 05.01 00:00"},
      {"after UTC midnight, local day before", kFridayNoonUtc - 10 * kHourMs, -5, 0,
       kFridayNoonUtc - 12 * kHourMs - kDayMs + 5 * kHourMs, "с 04.01 00:00"},
      {"local time before the epoch", kHourMs, -3, 0, -kDayMs + 3 * kHourMs, "с 31.12 00:00"},
      {"epoch itself, west", 0, -10, 0, -kDayMs + 10 * kHourMs, "с 31.12 00:00"},
      {"east past midnight", kFridayNoonUtc + 11 * kHourMs, 14, 0, kFridayNoonUtc - 2 * kHourMs, "с 06.01 00:00"},
      {"a reset point", kFridayNoonUtc, 3, kFridayNoonUtc - 2 * kHourMs, kFridayNoonUtc - 2 * kHourMs,
       "с 05.01 13:00"},
  };
  connections = {conn(1, "borvex", "acc")};
  auto d = driver();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in.now_ms = c.now;
    in.tz_hours = c.tz;
    finrez.clear();
    if (c.reset) finrez[1].reset_ms = c.reset;
    d->frame();
    EXPECT_EQ(finrez_since(finrez, 1, c.tz, c.now), c.since);
    ASSERT_EQ(reset_since.size(), 1u);
    EXPECT_EQ(reset_since[0].second, c.since);  // the reset controls get the same start
    EXPECT_TRUE(d->shows(c.shown)) << d->dump();
  }
  EnglishScope en(true);
  d->frame();
  EXPECT_TRUE(d->shows("since 05.01 13:00")) << d->dump();
}

TEST_F(ResultsCards, HeaderBadgeNameAndBodyByVenue) {
  connections = {conn(1, "binance_usdm", "main"), conn(2, "no_such_venue", "odd"), conn(3, "borvex", "web"),
                 conn(4, "binance_usdm", "keyed")};
  add_client(4);
  results->set({{1, FinrezResult{.status_text = "hidden by the keys message"}},
                {3, BorvexSnapshot{.error = std::string("сессия истекла")}}});
  auto d = driver();
  EXPECT_TRUE(d->shows("BN F")) << d->dump();
  EXPECT_TRUE(d->shows("?"));
  for (const char* name : {"main", "odd", "web", "keyed"}) EXPECT_TRUE(d->shows(name)) << name;
  // Listed without a client: the keys message and no table, whatever the results hold.
  EXPECT_TRUE(d->shows("нужны API-ключи: Настройки → Подключения"));
  EXPECT_FALSE(d->shows("hidden by the keys message"));
  EXPECT_TRUE(d->shows("для этой биржи финрез ещё не подключён"));
  // Borvex is not a listed venue, and still shows its table and status.
  EXPECT_EQ(table_calls, (std::vector<std::uint32_t>{3, 4}));
  EXPECT_TRUE(d->shows("ROW web hidden 0 bv"));
  EXPECT_TRUE(d->shows("сессия истекла"));
  EXPECT_TRUE(d->shows("ROW keyed hidden 0 fr"));  // no record: an empty one
  EXPECT_EQ(d->dump().find("нет подключений"), std::string::npos);

  EnglishScope en(true);
  d->frame();
  EXPECT_TRUE(d->shows("API keys required: Settings → Connections")) << d->dump();
  EXPECT_TRUE(d->shows("results are not available for this exchange yet"));
}

TEST_F(ResultsCards, CollapsedCardShowsItsHeaderOnlyAndTheToggleFlipsIt) {
  connections = {conn(5, "borvex", "web"), conn(6, "borvex", "other")};
  collapsed = {6, 5, 6};
  finrez[5].hidden = {"BTC"};
  auto d = driver();
  EXPECT_TRUE(d->shows("web"));
  EXPECT_TRUE(d->shows("other"));
  EXPECT_EQ(gui.find("v").size(), 2u) << d->dump();
  EXPECT_EQ(gui.find("RESET").size(), 2u);  // the reset controls are part of the header
  EXPECT_TRUE(table_calls.empty());
  EXPECT_FALSE(d->shows_containing("показать скрытые"));

  d->click("v");

  d->frame();  // the first card's: every occurrence of its id goes
  EXPECT_EQ(collapsed, (std::vector<std::uint32_t>{6, 6}));
  EXPECT_EQ(table_calls, std::vector<std::uint32_t>{5});
  EXPECT_TRUE(d->shows("^"));
  EXPECT_TRUE(d->shows("показать скрытые (1)"));
  d->click("^");
  d->frame();
  EXPECT_EQ(collapsed, (std::vector<std::uint32_t>{6, 6, 5}));
  EXPECT_TRUE(table_calls.empty());
}

TEST_F(ResultsCards, ShowHiddenEmptiesTheListAndMakesTheEntryWhenMissing) {
  connections = {conn(7, "borvex", "web")};
  finrez[7] = FinrezEntry{{"BTC", "ETH"}, kFridayNoonUtc - kHourMs, 5};
  auto d = driver();
  EXPECT_TRUE(d->shows("ROW web hidden 2 fr"));
  d->click("показать скрытые (2)");
  d->frame();
  EXPECT_TRUE(changed);
  EXPECT_EQ(finrez[7], (FinrezEntry{{}, kFridayNoonUtc - kHourMs, 5}));  // only the hidden list changes
  EXPECT_FALSE(d->shows_containing("показать скрытые"));

  // The rows drop the entry in the frame of the click: the button makes a fresh one.
  finrez[7] = FinrezEntry{{"SOL"}, kFridayNoonUtc - kHourMs, 5};
  changed = false;
  d->frame();
  {
    EnglishScope en(true);
    d->frame();
    ASSERT_TRUE(d->shows("show hidden (1)")) << d->dump();
  }
  d->frame();
  table_hook = [](FinrezState& state, const Connection& c) {
    if (ImGui::IsMouseReleased(0)) state.erase(c.id);
  };
  d->click("показать скрытые (1)");
  d->frame();
  table_hook = nullptr;
  ASSERT_TRUE(finrez.contains(7));
  EXPECT_EQ(finrez[7], FinrezEntry{});
  EXPECT_TRUE(changed);
  EXPECT_EQ(finrez_since(finrez, 7, 3, kFridayNoonUtc), kFridayNoonUtc - 15 * kHourMs);  // back to the day's start
}

TEST_F(ResultsCards, NoConnectionsShowOneWeakLine) {
  auto d = driver();
  const std::vector<DrawnText> all = gui.texts();
  ASSERT_EQ(all.size(), 1u) << d->dump();
  EXPECT_EQ(all[0].text, "нет подключений");
  EXPECT_EQ(results_row_color(theme, true), theme[AppColor::row_a]);
  EXPECT_EQ(results_row_color(theme, false), theme[AppColor::row_b]);
}

}  // namespace
