// The running scripts on the screen: a stand-in for the engine pushes
// commands into a script's queue, as a script's thread would, and the
// frame's walk carries them out with the screen's gates and order road.
#include "ui/script_queue.h"

#include "borvex/poll_fixture.h"
#include "borvex/session.h"
#include "scripts/lua_engine.h"
#include "screen_fixture.h"
#include "services/services_fixture.h"
#include "services/update_check.h"
#include "shell/lang.h"
#include "ui/hotkey_dispatch.h"
#include "ui/shabbat.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace screentest;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr std::uint64_t kScript = 41;
// kFridayNoonUtc at the display offset of +3.
constexpr const char* kStamp = "[15:00:00] ";
// One day after the fixture's Friday noon, a moment inside Shabbat for the stop test below.
constexpr std::int64_t kSaturdayNoonUtc = kFridayNoonUtc + 24 * kHourMs;

// Plays the engine's part without a thread: commands pushed into a runtime stay there until the
// test calls drain, so each test decides what a frame finds.
class ScriptScreen : public ScreenFixture {
 public:
  ScriptScreen() { s.tz_hours = 3; }

  // A script as its start leaves it: its record in the list and its
  // runtime among the running ones.
  ScriptRuntimePtr run_script(std::uint32_t conn, const char* symbol, std::int32_t leverage = 3,
                              std::uint64_t id = kScript, const char* name = "bot") {
    // The record and the runtime are linked by id alone. The record supplies the name and the
    // runtime supplies the connection, symbol and leverage, which is why a test can remove one and
    // keep the other.
    s.scripts.records.push_back(ScriptRecord{.id = id, .name = name, .conn = conn, .sym = symbol});
    auto r = std::make_shared<ScriptRuntime>();
    r->id = id;
    r->connection = conn;
    r->symbol = symbol;
    r->leverage = leverage;
    s.scripts.running[id] = r;
    return r;
  }

  // The script's lines without their time prefix.
  static std::vector<std::string> texts(const ScriptRuntime& r) {
    std::vector<std::string> out;
    for (const std::string& l : r.log->lines()) out.push_back(l.substr(l.find("] ") + 2));
    return out;
  }

  // Uses the fixture's clock, so a test moves time by changing mono before the call.
  void drain() { drain_script_commands(s, mono); }
};

struct PlacedOrder {
  const char* price;
  const char* quantity;
  std::uint32_t leverage;
  bool is_buy;
};

TEST(ScriptQueueDrain, CommandsRunWithTheScreensGates) {
  // A row gives the state before the frame, the commands in the queue and everything the frame may
  // leave behind: script lines, placed orders, toasts and, where set, one terminal line. Omitted
  // toasts mean that none is expected.
  struct Case {
    const char* name;
    std::function<void(ScriptScreen&)> setup;
    std::vector<ScriptCommand> commands;
    std::vector<std::string> script_lines;
    std::vector<PlacedOrder> placed;
    std::size_t toasts = 0;
    const char* terminal_line = nullptr;  // a line the terminal log must hold
  };
  const OpenOrder own_a{"a", "BTCUSDT", "BUY", "1", 100, 1};
  // One order for each way to match or miss connection 1 with BTCUSDT: a fits, b has another
  // symbol, c another connection, and the last fits but still has a pending id. So cancel_all
  // counts 2, a and the pending one.
  const std::vector<OpenOrder> book_orders = {
      own_a,
      OpenOrder{"b", "ETHUSDT", "SELL", "1", 200, 1},
      OpenOrder{"c", "BTCUSDT", "SELL", "1", 300, 2},
      OpenOrder{"pending-1704456000000-3", "BTCUSDT", "SELL", "2", 101, 1},
  };
  auto with_orders = [book_orders](ScriptScreen& f) { f.s.open_orders->set(book_orders); };
  auto two_decimals = [](ScriptScreen& f) { f.add_instrument("binance_usdm", "BTCUSDT", "0.01", "0.001", 0.001); };
  // Each of these letters takes two bytes in UTF-8, so the 300 allowed characters are 600 bytes. A
  // cut counted in bytes would keep 150 of them and fail the row.
  std::string long_alert;
  for (int i = 0; i < 300; ++i) long_alert += "я";
  std::vector<ScriptCommand> eight_alerts;
  std::vector<std::string> eight_lines;
  for (int i = 1; i <= 8; ++i) {
    eight_alerts.push_back(ScriptAlert{fmt::format("alert {}", i)});
    eight_lines.push_back(fmt::format("сигнал: alert {}", i));
  }

  const Case cases[] = {
      {"IOC with a running client is refused, the side named", nullptr,
       {ScriptOrder{.buy = true, .ioc = true, .price = 100, .size = 1}},
       {"BUY IOC не отправлена: IOC пока только для Borvex"}, {}},
      {"a stopped script's queue is dropped unrun", [](ScriptScreen& f) { f.s.scripts.running[kScript]->stop->store(true); },
       {ScriptOrder{.price = 100, .size = 1}, ScriptAlert{"late"}, ScriptCancelAll{}}, {}, {}},
      {"a cancel of an id that is gone", with_orders, {ScriptCancel{"777"}}, {"снять 777: такой заявки уже нет"}, {}},
      {"a cancel of another connection's id is no cancel of its own", with_orders, {ScriptCancel{"c"}},
       {"снять c: такой заявки уже нет"}, {}},
      {"a cancel of its own order", with_orders, {ScriptCancel{"a"}}, {"снять a"}, {}},
      {"cancel_all with no orders counts 0", nullptr, {ScriptCancelAll{}}, {"снять все заявки: 0"}, {}},
      {"cancel_all takes its connection and symbol only", with_orders, {ScriptCancelAll{}},
       {"снять все заявки: 2"}, {}},
      {"the first column of its connection and symbol gives the leverage",
       [](ScriptScreen& f) {
         // The first two columns each miss on one part, symbol or connection. Of the two that
         // match, the earlier wins, so the order goes out with leverage 7 and not 9.
         f.add_column(1, "binance_usdm", "ETHUSDT").lev = 20;
         f.add_column(2, "binance_usdm", "BTCUSDT").lev = 15;
         f.add_column(1, "binance_usdm", "BTCUSDT").lev = 7;
         f.add_column(1, "binance_usdm", "BTCUSDT").lev = 9;
       },
       {ScriptOrder{.buy = false, .price = 100, .size = 1}}, {"SELL GTC 100.00000000 x 1.00000000"},
       {{"100.00000000", "1.00000000", 7, false}}},
      {"without a column the script's own leverage", nullptr, {ScriptOrder{.buy = true, .price = 100, .size = 1}},
       {"BUY GTC 100.00000000 x 1.00000000"}, {{"100.00000000", "1.00000000", 3, true}}},
      {"eight alerts leave the newest six", nullptr, eight_alerts, eight_lines, {}, 6,
       "скрипт «bot» BTCUSDT: alert 1"},
      {"an alert is cut at 300 characters, never inside one", nullptr, {ScriptAlert{long_alert + "я"}},
       {"сигнал: " + long_alert}, {}, 1},
      {"the price in the decimals of the venue's tick", two_decimals,
       {ScriptOrder{.buy = true, .price = 0.123456789, .size = 1.23456}}, {"BUY GTC 0.12 x 1.235"},
       {{"0.12", "1.235", 3, true}}, 0, "скрипт «bot»: BTCUSDT BUY GTC 0.12 x 1.235"},
      {"eight decimals without a row", nullptr, {ScriptOrder{.buy = true, .price = 0.123456789, .size = 0.5}},
       {"BUY GTC 0.12345679 x 0.50000000"}, {{"0.12345679", "0.50000000", 3, true}}},
      {"another venue's row of that name does not count",
       [](ScriptScreen& f) { f.add_instrument("bybit_linear", "BTCUSDT", "0.01", "0.001", 0.001); },
       {ScriptOrder{.buy = true, .price = 0.123456789, .size = 0.5}}, {"BUY GTC 0.12345679 x 0.50000000"},
       {{"0.12345679", "0.50000000", 3, true}}},
      {"a step of absurd decimals is capped",
       [](ScriptScreen& f) {
         // The decimals of an order come from those of the tick, and this tick has dozens of them.
         // The expected price shows that the formatting stops well before that, while the step of
         // "1" gives a quantity without a fraction.
         f.add_instrument("binance_usdm", "BTCUSDT", "0.0000000000000000000000000000000000000001", "1", 0);
       },
       {ScriptOrder{.buy = true, .price = 0.5, .size = 2}}, {"BUY GTC 0.50000000000000000 x 2"},
       {{"0.50000000000000000", "2", 3, true}}},
      {"a price that is no number is refused", nullptr,
       {ScriptOrder{.buy = false, .price = std::numeric_limits<double>::infinity(), .size = 1}},
       {"SELL не отправлена: цена или размер — не число"}, {}},
      {"Shabbat refuses before anything else", [](ScriptScreen& f) { f.s.shabbat_active = true; },
       {ScriptOrder{.buy = false, .ioc = true, .price = 100, .size = 1}},
       {"SELL не отправлена: Шабат: скрипты не запускаются до воскресенья"}, {}},
      {"a listed venue without its client",
       [](ScriptScreen& f) {
         // A Borvex session is present on purpose: an order for a listed venue must be refused
         // when its client is missing and must not slip over to Borvex.
         f.s.clients.clear();
         f.s.borvex_session = std::make_shared<BorvexSession>();
       },
       {ScriptOrder{.buy = true, .ioc = true, .price = 100, .size = 1}},
       {"BUY не отправлена: нет API-ключей: Настройки → Подключения"}, {}},
      // With nothing to close the screen says so where the trader looks.
      {"a close of both sides at market", nullptr, {ScriptClose{}}, {"закрыть позицию по рынку"}, {}, 1,
       "BTCUSDT: нет открытой позиции"},
      {"in order, each on its own", with_orders,
       {ScriptCancel{"a"}, ScriptOrder{.buy = true, .ioc = true, .price = 1, .size = 1}, ScriptAlert{"done"}},
       {"снять a", "BUY IOC не отправлена: IOC пока только для Borvex", "сигнал: done"}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptScreen f;
    f.add_connection(1, "binance_usdm");
    // The second connection gives the filters a wrong candidate of the same venue; all the scripts
    // here run on connection 1.
    f.add_connection(2, "binance_usdm");
    ScriptRuntimePtr r = f.run_script(1, "BTCUSDT");
    // The setup comes after run_script because the row of the stopped script reaches into its
    // runtime.
    if (c.setup) c.setup(f);
    for (const ScriptCommand& command : c.commands) r->push(command);
    f.drain();

    EXPECT_THAT(ScriptScreen::texts(*r), ElementsAreArray(c.script_lines));
    // The frame takes the whole queue, whether a command was carried out, refused or dropped, so
    // nothing is left to run a frame later.
    EXPECT_TRUE(r->take_queue().empty());
    ASSERT_EQ(f.sink->placed.size(), c.placed.size());
    for (std::size_t i = 0; i < c.placed.size(); ++i) {
      const OrderRequest& o = f.sink->placed[i];
      EXPECT_EQ(o.connection, 1u);
      EXPECT_EQ(o.venue, "binance_usdm");
      EXPECT_EQ(o.symbol, "BTCUSDT");
      EXPECT_EQ(o.price, c.placed[i].price);
      EXPECT_EQ(o.quantity, c.placed[i].quantity);
      EXPECT_EQ(o.leverage, c.placed[i].leverage);
      EXPECT_EQ(o.is_buy, c.placed[i].is_buy);
      EXPECT_FALSE(o.reduce_only);
    }
    ASSERT_EQ(f.s.toasts.size(), c.toasts);
    // Eight alerts with room for six push out the two oldest, so the toasts run from alert 3 to
    // alert 8, while the script's log keeps all eight lines.
    if (c.toasts == 6) {
      EXPECT_EQ(f.s.toasts.front().text, "bot · BTCUSDT\nalert 3");
      EXPECT_EQ(f.s.toasts.back().text, "bot · BTCUSDT\nalert 8");
      EXPECT_EQ(f.s.toasts.back().created, f.mono);
    }
    if (c.terminal_line) {
      EXPECT_THAT(f.log_text(), HasSubstr(c.terminal_line));
    }
    // A Borvex fallback would have raised the refresh flag (cancel and
    // close tasks raise it too, when they end: those rows are left out).
    const bool orders_only = std::all_of(c.commands.begin(), c.commands.end(),
                                         [](const ScriptCommand& k) { return k.index() == 0; });
    // Index 0 is the order command, so this holds for rows made of orders alone, placed or
    // refused.
    if (orders_only) {
      EXPECT_FALSE(f.s.refresh_requested->load());
    }
  }
}

TEST(ScriptQueueDrain, TheLogIsStampedAndSpeaksTheLanguageOfTheMoment) {
  ScriptScreen f;
  f.add_connection(1, "binance_usdm");
  ScriptRuntimePtr r = f.run_script(1, "BTCUSDT");
  r->push(ScriptCancel{"9"});
  f.drain();
  // The language is read when a line is written: the line already in the log stays Russian and the
  // next one is English.
  set_english(true);
  r->push(ScriptCancel{"9"});
  f.drain();
  // The language is global to the process, so it is set back here for the tests that follow.
  set_english(false);
  EXPECT_THAT(r->log->lines(), ElementsAre(std::string(kStamp) + "снять 9: такой заявки уже нет",
                                           std::string(kStamp) + "cancel 9: order no longer exists"));
}

TEST(ScriptQueueDrain, AScriptWithoutARecordHasAnEmptyName) {
  ScriptScreen f;
  f.add_connection(1, "binance_usdm");
  ScriptRuntimePtr r = f.run_script(1, "BTCUSDT");
  // The name is looked up when the frame runs, not stored in the runtime. Without a record the
  // alert is still shown, with nothing before the separator.
  f.s.scripts.records.clear();
  r->push(ScriptAlert{"x"});
  f.drain();
  ASSERT_EQ(f.s.toasts.size(), 1u);
  EXPECT_EQ(f.s.toasts[0].text, " · BTCUSDT\nx");
}

// The rows check precedence, not just the reasons. The first has all three obstacles at once and
// must name the update; the second drops the update and must name Shabbat; the third leaves the
// missing client.
TEST(ScriptStartGate, UpdateThenShabbatThenTheConnection) {
  struct Case {
    const char* name;
    bool update, shabbat, client;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"open", false, false, true, std::nullopt},
      {"a required update first", true, true, false, "вышло обязательное обновление"},
      {"then Shabbat", false, true, false, "Шабат: скрипты не запускаются до воскресенья"},
      {"then the connection", false, false, false, "нет API-ключей: Настройки → Подключения"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptScreen f;
    f.add_connection(1, "binance_usdm");
    if (!c.client) f.s.clients.clear();
    f.s.shabbat_active = c.shabbat;
    // A required offer blocks only a copy that can install it: this one
    // passes for the installed program.
    services_test::ScopedOptions options{{}, {}};
    options.edit([](ServicesOptions& o) { o.exe_path = "/opt/vantrel/vantrel-terminal"; });
    f.s.maker.update = std::make_shared<UpdateState>();
    // An offer is present in every row and only its last field, the required mark, changes. The
    // open row thus also proves that an optional update does not block a start.
    f.s.maker.update->offer = UpdateInfo{"0.9.0", "https://dl.invalid/vantrel-terminal", "", "ab", "cd", c.update};
    EXPECT_EQ(script_start_gate(f.s, 1), c.reason);
  }
  ScriptScreen f;
  // A connection that does not exist has its own reason, different from one that exists without a
  // client.
  EXPECT_EQ(script_start_gate(f.s, 99), "нет подключения");
}

TEST(ScriptConnectionVenue, TheConnectionsOwnVenueElseBorvex) {
  ScriptScreen f;
  f.add_connection(1, "bybit_linear");
  Connection unknown;
  unknown.id = 2;
  unknown.exchange = "no_such_venue";
  f.s.connections.push_back(unknown);
  // Three rows with the same symbol and different ticks, so the tick tells which venue was chosen:
  // 0.5 is Bybit, 0.2 is Borvex. The 0.1 row would show up if any row of that name were taken.
  f.add_instrument("binance_usdm", "BTCUSDT", "0.1", "0.001", 0.001);
  f.add_instrument("bybit_linear", "BTCUSDT", "0.5", "0.01", 0.01);
  f.add_instrument("borvex", "BTCUSDT", "0.2", "0.0001", 0.0001);

  ASSERT_TRUE(script_connection_venue(f.s, 1, "BTCUSDT"));
  EXPECT_EQ(script_connection_venue(f.s, 1, "BTCUSDT")->tick, "0.5");
  EXPECT_EQ(script_connection_venue(f.s, 2, "BTCUSDT")->tick, "0.2");   // a venue not known acts as Borvex
  EXPECT_EQ(script_connection_venue(f.s, 77, "BTCUSDT")->tick, "0.2");  // so does a connection not known
  // The symbol has to be listed on the venue; a known connection alone gives no row.
  EXPECT_EQ(script_connection_venue(f.s, 1, "ETHUSDT"), std::nullopt);
}

TEST(ScriptBalance, ReadAgainOnlyAfterMoreThanASecond) {
  ScriptScreen f;
  f.add_connection(1, "binance_usdm");
  ScriptRuntimePtr r = f.run_script(1, "BTCUSDT");
  const auto t0 = f.mono;
  // The times are offsets from the first frame. A step where read_at equals at must read, and one
  // with an earlier read_at must leave the last reading time alone.
  struct Step {
    const char* name;
    std::chrono::nanoseconds at;
    bool due;
    std::chrono::nanoseconds read_at;  // the last read after the step
  };
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  // The wait counts from the last read and has to exceed one second: 1000 ms is refused and one
  // nanosecond more is accepted. The step at 1100 ms comes about 100 ms after that read and passes
  // through the flag alone; at 1200 ms the flag is spent and the wait holds again.
  const Step steps[] = {
      {"the first frame reads", nanoseconds(0), false, nanoseconds(0)},
      {"half a second later no", milliseconds(500), false, nanoseconds(0)},
      {"exactly one second is too early", milliseconds(1000), false, nanoseconds(0)},
      {"just over it reads", milliseconds(1000) + nanoseconds(1), false, milliseconds(1000) + nanoseconds(1)},
      {"balances_due skips the wait", milliseconds(1100), true, milliseconds(1100)},
      {"and is spent", milliseconds(1200), false, milliseconds(1100)},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    f.mono = t0 + st.at;
    f.s.balances_due = st.due;
    f.drain();
    ASSERT_TRUE(r->last_balance);
    EXPECT_EQ((*r->last_balance - t0).count(), st.read_at.count());
    // The frame consumes the flag, so one request causes one early read and not a read in each
    // later frame.
    EXPECT_FALSE(f.s.balances_due);
  }
  // An ended script reads nothing more.
  r->stop->store(true);
  // Ten seconds would be long past due for a live script, so an unchanged time here comes from the
  // stop alone.
  f.mono = t0 + std::chrono::seconds(10);
  f.drain();
  EXPECT_EQ((*r->last_balance - t0).count(), nanoseconds(milliseconds(1100)).count());
}

// Every running script stops at once, whoever asks: the hotkey (F12) and
// the start of Shabbat; their queues never run.
TEST(ScriptStop, TheHotkeyAndShabbatStopEveryScript) {
  struct Case {
    const char* name;
    std::function<void(ScriptScreen&)> stop;
  };
  const Case cases[] = {
      {"F12", [](ScriptScreen& f) {
         FrameKeys keys;
         KeyEvent e;
         e.text = "F12";
         e.name = "F12";
         keys.events.push_back(e);
         dispatch_hotkeys(f.s, keys);
         dispatch_hotkeys(f.s, FrameKeys{});
       }},
      {"Shabbat begins", [](ScriptScreen& f) {
         // The wall clock decides Shabbat, so moving it and taking one step is enough to set it
         // off.
         f.wall = kSaturdayNoonUtc;
         shabbat_step(f.s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptScreen f;
    f.add_connection(1, "binance_usdm");
    ScriptRuntimePtr a = f.run_script(1, "BTCUSDT", 3, 1, "a");
    ScriptRuntimePtr b = f.run_script(1, "ETHUSDT", 3, 2, "b");
    // Queued before the stop and still there when the frame runs. The empty log and toasts below
    // prove that the frame does not carry it out.
    a->push(ScriptAlert{"queued before the stop"});
    ASSERT_EQ(count_running_scripts(f.s.scripts), 2u);
    c.stop(f);
    EXPECT_EQ(count_running_scripts(f.s.scripts), 0u);
    EXPECT_TRUE(a->stop->load());
    EXPECT_TRUE(b->stop->load());
    f.drain();
    EXPECT_THAT(a->log->lines(), IsEmpty());
    EXPECT_THAT(f.s.toasts, IsEmpty());
  }
}

// ---- Borvex ---------------------------------------------------------------------

constexpr const char* kCreatePath = "/capi/v1/futures/order/create";
constexpr const char* kAvailablePath = "/capi/v1/futures/asset/available";

// A screen with one Borvex connection and a mock venue behind it, so that orders and balance reads
// become real requests. Replies are handled off the test's thread, so their effects are awaited
// with wait_until and not checked right after drain.
class BorvexScripts : public testing::Test, public ScriptScreen {
 protected:
  BorvexScripts() {
    // The connection is added by hand and gets no entry in s.clients: Borvex orders go out over
    // the session.
    Connection c;
    c.id = 5;
    c.exchange = "borvex";
    c.name = "bv";
    c.view_only = false;
    c.enabled = true;
    s.connections.push_back(c);
    add_instrument("borvex", "BTCUSDT", "0.1", "0.001", 0.001, "BTC");

    session_ = bvtest::test_session();
    s.borvex_session = session_;
    // Starts as valid, so the expiry test can see the flag fall.
    s.borvex_session_valid->store(true);
  }

  std::vector<mock::Request> requests_to(const char* path) const {
    std::vector<mock::Request> out;
    for (const mock::Request& r : venue_.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  // Polls every 10 ms for up to five seconds. The condition is asked once more at the end, so one
  // met during the last sleep still counts. It is called many times and must have no side effects.
  template <class Pred>
  bool wait_until(Pred pred) {
    for (int i = 0; i < 500 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
  }

  mock::MockVenue venue_;
  // Declared after venue_ because it is built from it; members are destroyed in reverse order, so
  // it also goes first.
  bvtest::BorvexHosts hosts_{venue_};
  BorvexSessionPtr session_;
};

TEST_F(BorvexScripts, AnOrderGoesAsAnOpenLegAndIOCStaysIOC) {
  // The same answer serves both orders, so the replies say nothing about their order of arrival.
  venue_.on("POST", kCreatePath, mock::Reply{.body = R"({"code":0,"msg":"success","data":{"orderId":"9001"}})"});
  ScriptRuntimePtr r = run_script(5, "BTCUSDT", 12);
  // With a tick of 0.1 and a step of 0.001 the price 63250.55 becomes 63250.6 and the size 0.0256
  // becomes 0.026.
  r->push(ScriptOrder{.buy = true, .ioc = true, .price = 63250.55, .size = 0.0256});
  r->push(ScriptOrder{.buy = false, .ioc = false, .price = 63300, .size = 0.01});
  drain();
  EXPECT_TRUE(s.refresh_requested->load());
  // The script's lines are written by the frame in queue order, so their order can be checked,
  // unlike that of the requests.
  EXPECT_THAT(texts(*r), ElementsAre("BUY IOC 63250.6 x 0.026", "SELL GTC 63300.0 x 0.010"));
  ASSERT_TRUE(wait_until([&] { return requests_to(kCreatePath).size() >= 2; }));
  struct Want {
    const char *side, *tif, *price, *qty;
  };
  const Want wants[] = {{"BUY_OPEN", "IOC", "63250.6", "0.026"}, {"SELL_OPEN", "GTC", "63300.0", "0.010"}};
  std::vector<std::string> sides;
  for (const mock::Request& req : requests_to(kCreatePath)) {
    const json::object body = json::parse(req.body).as_object();
    sides.push_back(json::value_to<std::string>(body.at("side")));
  }
  // The two tasks run side by side: either may reach the venue first.
  EXPECT_THAT(sides, testing::UnorderedElementsAre("BUY_OPEN", "SELL_OPEN"));
  for (const mock::Request& req : requests_to(kCreatePath)) {
    const json::object body = json::parse(req.body).as_object();
    // The row is picked by the side in the body, since the position in the request list is not
    // fixed.
    const Want& w = body.at("side") == "BUY_OPEN" ? wants[0] : wants[1];
    SCOPED_TRACE(w.side);
    EXPECT_EQ(body.at("time_in_force"), w.tif);
    EXPECT_EQ(body.at("price"), w.price);
    EXPECT_EQ(body.at("quantity_base"), w.qty);
    // With no column for this connection and symbol, the script's own leverage of 12 goes out, as
    // a string like the other numbers.
    EXPECT_EQ(body.at("leverage"), "12");
    EXPECT_EQ(body.at("symbol_id"), "BTCUSDT");
  }
  EXPECT_THAT(log_text(), HasSubstr("скрипт «bot»: BTCUSDT BUY IOC 63250.6 x 0.026"));
}

TEST_F(BorvexScripts, AnExpiredSessionClearsTheSessionFlag) {
  // The expiry is told by the code in the body. It comes back after the frame has ended, so the
  // flag is awaited.
  venue_.on("POST", kCreatePath, mock::Reply{.body = R"({"code":30000,"msg":"authentication failed"})"});
  ScriptRuntimePtr r = run_script(5, "BTCUSDT");
  r->push(ScriptOrder{.buy = true, .price = 100, .size = 1});
  drain();
  ASSERT_TRUE(wait_until([&] { return !s.borvex_session_valid->load(); }));
  EXPECT_THAT(log_text(), Not(HasSubstr("ctok-5e1d9a7c3b")));
}

// The session's secrets in a reply that echoes them: the failure reaches
// the terminal log redacted, and the script's log holds only its own lines.
TEST_F(BorvexScripts, NoSecretReachesTheScriptOrTerminalLog) {
  venue_.on("POST", kCreatePath,
            mock::Reply{.body = R"({"code":500,"msg":"bad c_token=ctok-5e1d9a7c3b; d=dev-77aa41"})"});
  ScriptRuntimePtr r = run_script(5, "BTCUSDT");
  r->push(ScriptOrder{.buy = true, .price = 100, .size = 1});
  r->push(ScriptAlert{"after"});
  const std::size_t before = log_count();
  drain();
  // The failure has to be in the log before the search; otherwise the absence of the secrets would
  // prove nothing.
  ASSERT_TRUE(wait_until([&] { return log_text().find("ERROR") != std::string::npos; }));
  EXPECT_GT(log_count(), before);
  std::vector<std::pair<std::string, std::string>> places;
  for (const std::string& l : r->log->lines()) places.emplace_back("script log", l);
  for (const std::string& l : log.lines()) places.emplace_back("terminal log", l);
  for (const auto& [where, text] : places)
    for (const char* secret : {"ctok-5e1d9a7c3b", "dev-77aa41"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where << ": " << text;
}

TEST_F(BorvexScripts, TheBalanceCellTakesTheAvailableMargin) {
  // The four amounts differ, so 1234.25 can only have come from availableMargin and not from the
  // total.
  venue_.on("GET", kAvailablePath,
            mock::Reply{.body = R"([{"total":"1500.5","availableMargin":"1234.25","positionMargin":"1","orderMargin":"2"}])"});
  ScriptRuntimePtr r = run_script(5, "BTCUSDT");
  EXPECT_EQ(r->balance->get(), std::nullopt);
  drain();
  ASSERT_TRUE(wait_until([&] { return r->balance->get().has_value(); }));
  EXPECT_EQ(r->balance->get(), 1234.25);

  // An unreadable reply keeps what the script had.
  venue_.on("GET", kAvailablePath, mock::Reply{.body = "<html>login</html>"});
  // Two seconds pass the one second wait between balance reads, so the next frame asks again.
  mono += std::chrono::seconds(2);
  drain();
  ASSERT_TRUE(wait_until([&] { return requests_to(kAvailablePath).size() >= 2; }));
  // The request is recorded before its reply has been handled, so the reply gets a moment in which
  // it could wrongly replace the value.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(r->balance->get(), 1234.25);
}

TEST_F(BorvexScripts, TheDirectOrderPathIsOpenOnlyWhileTheGatesAre) {
  ScriptRuntimePtr r = run_script(5, "BTCUSDT");
  // The context is what opens the direct path: while it is set, the script's thread may send
  // without a frame.
  auto open = [&] { return r->borvex_context->get().has_value(); };
  struct Step {
    const char* name;
    std::function<void()> change;
    bool open;
  };
  // A second session object, so the pointer comparison below can tell whether the context follows
  // a swap or still holds the old session.
  BorvexSessionPtr fresh = bvtest::test_session();
  const Step steps[] = {
      {"a running Borvex script with a session", [] {}, true},
      {"Shabbat closes it", [&] { s.shabbat_active = true; }, false},
      {"and its end opens it again", [&] { s.shabbat_active = false; }, true},
      {"a new session takes the old one's place", [&] { s.borvex_session = fresh; }, true},
      {"no session", [&] { s.borvex_session.reset(); }, false},
      {"the session back", [&] { s.borvex_session = fresh; }, true},
      {"the script stopped", [&] { r->stop->store(true); }, false},
  };
  // The steps build on one another and their order matters: each change stays in force until a
  // later step undoes it, and the stopped script comes last because nothing here starts it again.
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    st.change();
    drain();
    EXPECT_EQ(open(), st.open);
    if (st.open) {
      EXPECT_EQ(r->borvex_context->get()->session, s.borvex_session);
    }
  }

  // A script of another venue never gets one.
  ScriptScreen other;
  other.add_connection(1, "binance_usdm");
  // The other screen has a session as well, so its empty context is due to the venue and not to a
  // missing session.
  other.s.borvex_session = session_;
  ScriptRuntimePtr b = other.run_script(1, "BTCUSDT");
  other.drain();
  EXPECT_FALSE(b->borvex_context->get());

  // The stop closes it at once, before the next frame.
  ScriptRuntimePtr again = run_script(5, "ETHUSDT", 3, 77, "again");
  drain();
  ASSERT_TRUE(again->borvex_context->get());
  // No drain follows: the stop itself has to empty the context, or the script's thread could still
  // send until the next frame.
  stop_screen_scripts(s);
  EXPECT_FALSE(again->borvex_context->get());
}

// The product's engine with the direct path: while the context is open, a
// running Borvex script's orders reach the venue from its own thread with
// no frame in between and never enter the queue; while it is shut (here
// Shabbat) they wait in the queue for the frame and its gates.
TEST_F(BorvexScripts, WhileTheDirectPathIsOpenOrdersSkipTheQueue) {
  venue_.on("POST", kCreatePath, mock::Reply{.body = R"({"code":0,"msg":"success","data":{"orderId":"9001"}})"});
  // Compiled once and run in both cases. The two orders cover both sides and both times in force,
  // cancel_all is the command that stays in the queue, and stop() ends the run.
  Result<std::shared_ptr<CompiledScript>> compiled = LuaScriptEngine().compile(ScriptRecord{
      .code = "buy_ioc(63250.55, 0.0256) sell(63300, 0.01) cancel_all() stop()"});
  ASSERT_TRUE(compiled.ok()) << compiled.error();
  ScriptRun run;
  run.record.name = "bot";
  run.market.venue_id = "borvex";
  // The direct path has no frame to format its orders, so the run carries the decimals: one for
  // the price, three for the size.
  run.market.tick_decimals = 1;
  run.market.lot_decimals = 3;
  run.log = &log;
  run.tz_hours = 3;
  struct Case {
    const char* name;
    bool shabbat;
    std::size_t queued;  // commands left for the frame
    std::size_t sent;    // orders at the venue before any frame
  };
  // With the path shut both orders and the cancel wait, which makes three commands. With it open
  // the two orders are already at the venue and the cancel alone waits.
  const Case cases[] = {
      {"path shut", true, 3, 0},
      {"path open", false, 1, 2},  // the cancel still goes by the queue
  };
  // A fresh id per case gives a fresh runtime, so neither queue nor context carries over from the
  // case before.
  std::uint64_t id = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.shabbat_active = c.shabbat;
    ScriptRuntimePtr r = run_script(5, "BTCUSDT", 12, ++id);
    drain();  // the frame before the run fills or empties the context
    ASSERT_EQ(r->borvex_context->get().has_value(), !c.shabbat);
    const std::size_t before = requests_to(kCreatePath).size();
    // Runs on the test's own thread, so after it returns the script adds no more commands and the
    // queue can be counted.
    compiled.value()->run(*r, run);  // returns at stop()
    EXPECT_EQ(r->take_queue().size(), c.queued);
    if (c.sent == 0) {
      // An absence cannot be awaited, so a stray order gets 50 ms to arrive before the count is
      // compared.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(requests_to(kCreatePath).size(), before);
      continue;
    }
    ASSERT_TRUE(wait_until([&] { return requests_to(kCreatePath).size() >= before + c.sent; }));
    std::vector<std::string> sent;
    // Reads all orders the venue has seen, not just those of this case. That works because the
    // shut case before it sent none; another sending case would have to skip the first "before"
    // requests.
    for (const mock::Request& req : requests_to(kCreatePath)) {
      const json::object body = json::parse(req.body).as_object();
      sent.push_back(fmt::format("{} {} {} {} {} {}", json::value_to<std::string>(body.at("side")),
                                 json::value_to<std::string>(body.at("time_in_force")),
                                 json::value_to<std::string>(body.at("price")),
                                 json::value_to<std::string>(body.at("quantity_base")),
                                 json::value_to<std::string>(body.at("leverage")),
                                 json::value_to<std::string>(body.at("symbol_id"))));
    }
    // The two tasks run side by side: either may reach the venue first.
    EXPECT_THAT(sent, testing::UnorderedElementsAre("BUY_OPEN IOC 63250.6 0.026 12 BTCUSDT",
                                                    "SELL_OPEN GTC 63300.0 0.010 12 BTCUSDT"));
    // The lines must match those of the queued path, rounding included, although no frame has run
    // since the orders were made.
    EXPECT_THAT(texts(*r), testing::IsSupersetOf({std::string("BUY IOC 63250.6 x 0.026"),
                                                  std::string("SELL GTC 63300.0 x 0.010")}));
    EXPECT_THAT(log_text(), HasSubstr("скрипт «bot»: BTCUSDT BUY IOC 63250.6 x 0.026"));
    EXPECT_TRUE(s.refresh_requested->load());
  }
}

}  // namespace
