// The screen's order sender, close and cancel, watched at the loopback mock
// through real clients: a Binance USD-M and a Bybit connection with their
// direct clients, a Borvex connection through a pasted web session, and a
// Binance connection without a client.
#include "ui/order_sender.h"

#include "ui/screen_layout.h"

#include "trade/session/direct/binance_client.h"
#include "trade/session/direct/bybit_client.h"
#include "borvex/api.h"
#include "borvex/poll_fixture.h"
#include "borvex/session.h"
#include "screen_fixture.h"
#include "services/services_fixture.h"
#include "services/update_check.h"
#include "ui/order_size.h"
#include "venues/borvex_hosts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <thread>

namespace {

using namespace screentest;
using testing::HasSubstr;
using testing::StartsWith;

// The first line holds connection ids, the second indexes into s.columns. The indexes follow the
// order of the add_column calls in the constructor, so the two must change together. kNoClient has
// no column.
constexpr std::uint32_t kBinance = 1, kBybit = 2, kBorvex = 5, kNoClient = 6;
constexpr std::size_t kBinanceColumn = 0, kBybitColumn = 1, kBorvexColumn = 2;
constexpr const char* kBorvexCreate = "/capi/v1/futures/order/create";
constexpr const char* kUpdateGate =
    "ордер не отправлен: вышло обязательное обновление — установи его (меню «Обновление»)";
constexpr const char* kShabbat = "Шабат: торговля запрещена до воскресенья";

// The whole quantity is available, so a case's one number is both what is held and what may be
// closed.
Position position(std::uint32_t connection, const char* symbol, bool is_long, double available) {
  Position p;
  p.symbol = symbol;
  p.leverage = "5";
  p.quantity_coins = available;
  p.available_coins = available;
  p.entry_price = 63000;
  p.connection = connection;
  p.is_long = is_long;
  return p;
}

// Symbol, side, size and price are fixed: the cancel cases differ only in the id and the
// connection.
OpenOrder order(const char* id, std::uint32_t connection) { return OpenOrder{id, "BTCUSDT", "BUY", "0.025", 63000.5, connection}; }

// Public: the cases of the table reach the fixture through a reference.
class Sender : public testing::Test, public ScreenFixture {
 public:
  Sender() {
    // Builds a JSON object that maps each of the four base addresses to the mock's, so requests
    // meant for the venues land there. The comma is written once the text is longer than the
    // opening brace.
    std::string map = "{";
    for (const std::string& base : {std::string("https://fapi.binance.com"), std::string("https://api.bybit.com"),
                                    std::string(kBorvexWebApiBase), std::string(kBorvexWebOrigin)}) {
      if (map.size() > 1) map += ",";
      map += "\"" + base + "\":\"" + quiet_.http_base() + "\"";
    }
    Result<Endpoints> e = Endpoints::parse(map + "}");
    // A fatal assertion cannot be used in a constructor, so the value is guarded by a second
    // check.
    EXPECT_TRUE(e.ok());
    if (e.ok()) set_endpoints(std::move(e).value());
    s.order_sink.reset();  // the screen's own sink: real tasks, real requests
    s.maker.update = std::make_shared<UpdateState>();

    add_connection(kBinance, "binance_usdm");
    s.clients.insert_or_assign(kBinance, AccountClient(binance_client_for("binance_usdm", "ck-1", "cs-1")));
    add_connection(kBybit, "bybit_linear");
    auto bybit = new_bybit_client("bybit_linear", "ck-2", "cs-2");
    // The symbol's mode is on record before any click: the Bybit rows expect exactly one request,
    // the order itself.
    bybit->position_modes.edit([](auto& m) { m["BTCUSDT"] = PositionMode::one_way; });
    s.clients.insert_or_assign(kBybit, AccountClient(bybit));
    add_connection(kBorvex, "borvex");
    // With no direct client under this id, Borvex orders, closes and cancels have to go through
    // the web session set below.
    s.clients.erase(kBorvex);
    add_connection(kNoClient, "binance_usdm");
    // The same venue as kBinance but no client of its own, so nothing may go out under the other
    // connection's keys.
    s.clients.erase(kNoClient);

    add_instrument("binance_usdm", "BTCUSDT", "0.1", "0.001", 0.001);
    add_instrument("binance_usdm", "ETHUSDT", "0.01", "0.01", 0.01);
    add_instrument("bybit_linear", "BTCUSDT", "0.1", "0.001", 0.001);
    // Borvex BTC in contracts of 0.001 coin, as its symbol list gives it.
    add_instrument("borvex", "BTCUSDT", "0.1", "0.001", 0.001, "BTC");
    // The sizes the rows rely on. Bybit's 2 is larger than the 0.5 held, so a cap shows. Borvex's
    // 0.01 is ten contracts of 0.001, enough to be split into a closing and an opening leg.
    add_column(kBinance, "binance_usdm", "BTCUSDT").qty = "0.025";
    add_column(kBybit, "bybit_linear", "BTCUSDT").qty = "2";
    add_column(kBorvex, "borvex", "BTCUSDT").qty = "0.01";

    s.borvex_session = bvtest::test_session();
    s.borvex_session_valid->store(true);

    // Slow enough that a placeholder is still there when the act returns.
    // The ids are this file's own: a cancelled id stays marked for the
    // whole process, and another file's order must not meet it.
    quiet_.on("POST", "/fapi/v1/order", mock::Reply{.body = R"({"orderId":7101,"status":"NEW"})", .delay_ms = 100});
    quiet_.on("DELETE", "/fapi/v1/order", mock::Reply{.body = R"({"orderId":7102,"status":"CANCELED"})"});
    quiet_.on("POST", "/v5/order/create", mock::Reply{.body = R"({"retCode":0,"result":{"orderId":"bb-7"}})"});
    const mock::Reply borvex_ok{.body = R"({"code":0,"msg":"success","data":{"orderId":"9001"}})"};
    quiet_.on("POST", kBorvexCreate, borvex_ok);
    quiet_.on("POST", "/capi/v1/futures/order/cancel", borvex_ok);
    quiet_.on("POST", "/capi/v1/futures/order/close_promptly", borvex_ok);
  }
  // The endpoints are set through a free function and not held by the fixture, so they are emptied
  // again for the tests that follow.
  ~Sender() override { set_endpoints(Endpoints{}); }

  // The switches every case starts from.
  void reset() {
    s.positions->set({});
    s.open_orders->set({});
    // Left set, this would let the Borvex row that expects a refresh pass on an earlier row's
    // request.
    s.refresh_requested->store(false);
    s.shabbat_active = false;
    s.one_way_mode = false;
    s.bv_ioc = false;
    s.menu.open.update = false;
    std::lock_guard lock(s.maker.update->mu);
    // A leftover offer would refuse the orders of every later row. The path set by require_update
    // stays; taking the offer away is enough to let orders through again.
    s.maker.update->offer.reset();
  }
  void require_update() {
    options_.edit([](ServicesOptions& o) { o.exe_path = "/opt/vantrel/vantrel-terminal"; });
    std::lock_guard lock(s.maker.update->mu);
    s.maker.update->offer = UpdateInfo{"0.9.0", "https://dl.invalid/vantrel-terminal", "", "ab", "cd", true};
  }
  // The default price lies on the 0.1 tick of the BTCUSDT rows, so it reaches the venue and the
  // log unchanged.
  void click(std::size_t column, const char* side, double price = 63000.5, bool never_reduce = false) {
    send_click_order(s, column, side, price, never_reduce);
  }
  std::vector<mock::Request> requests_since(std::size_t from) const {
    std::vector<mock::Request> all = quiet_.requests();
    // Clamped, so a start beyond the end gives an empty list and not an iterator past it.
    return std::vector<mock::Request>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }
  // Polls every 10 ms for about 5 seconds at most. Running out of time is no failure by itself:
  // done is asked once more, and the caller checks the outcome.
  bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  }
  // Only lines from the given index on count. Several rows expect the same text, and an older line
  // must not satisfy a newer row.
  bool logged(std::size_t from, std::string_view text) const {
    const std::vector<std::string> lines = log.lines();
    for (std::size_t i = from; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return true;
    return false;
  }

  services_test::ScopedOptions options_{{}, {}};
};

// What one request must say: its path and pieces of its query and body.
struct Sent {
  const char* path;
  // Looked for in the query and the body joined by a blank, so a row need not say which of them
  // carries a piece. lacks is searched in the same text.
  std::vector<const char*> has;
  const char* lacks = nullptr;
};

struct Case {
  const char* name;
  std::function<void(Sender&)> act;  // sets the case up and acts
  std::vector<Sent> sent;            // in the order sent
  const char* line = nullptr;        // a line the case writes, its own or its task's
  std::function<void(Sender&)> check = nullptr;
};

TEST_F(Sender, ClicksClosesAndCancelsReachTheVenueTheyShould) {
  // All rows run on one fixture, so an act must leave behind nothing that reset does not clear. An
  // empty list of requests is a claim too: nothing at all may be sent.
  const Case kCases[] = {
      {"a required update refuses before Shabbat and opens its window",
       [](Sender& t) {
         // Both refusals apply here, and the update's line is the one expected, along with its
         // window being opened.
         t.s.shabbat_active = true;
         t.require_update();
         t.click(kBinanceColumn, "BUY_OPEN");
       },
       {}, kUpdateGate, [](Sender& t) { EXPECT_TRUE(t.s.menu.open.update); }},
      {"Shabbat refuses a click",
       [](Sender& t) {
         t.s.shabbat_active = true;
         t.click(kBinanceColumn, "BUY_OPEN");
       },
       {}, kShabbat},
      {"a price that is no number is refused",
       [](Sender& t) { t.click(kBinanceColumn, "BUY_OPEN", std::numeric_limits<double>::quiet_NaN()); },
       {}, "BTCUSDT: ордер не отправлен: ждём цену"},

      // Bybit one-way: a counter-order only closes.
      {"Bybit one-way: a buy of 2 against a 0.5 short is one reduce-only 0.5",
       [](Sender& t) {
         // The smaller of 2 and the 0.5 held is sent, written with the three decimals of the 0.001
         // step. The remaining 1.5 is dropped and does not open a long.
         t.s.one_way_mode = true;
         t.s.positions->set({position(kBybit, "BTCUSDT", false, 0.5)});
         t.click(kBybitColumn, "BUY_OPEN");
       },
       {{"/v5/order/create", {R"("qty":"0.500")", R"("reduceOnly":true)", R"("side":"Buy")"}}},
       "BTCUSDT закрыть SHORT 63000.5 x 0.500"},
      {"the reversal's order never reduces: a plain 2",
       [](Sender& t) {
         // The same position and click as above; only never_reduce differs, so the cap and the
         // reduce-only flag must both be gone.
         t.s.one_way_mode = true;
         t.s.positions->set({position(kBybit, "BTCUSDT", false, 0.5)});
         t.click(kBybitColumn, "BUY_OPEN", 63000.5, /*never_reduce=*/true);
       },
       {{"/v5/order/create", {R"("qty":"2.000")"}, "reduceOnly"}}, "BTCUSDT BUY 63000.5 x 2.000"},
      {"the cap is cut to the venue's step, not sent in its shortest form",
       [](Sender& t) {
         // 0.12345 is 123.45 steps of 0.001, cut to 123 and written as 0.123.
         t.s.one_way_mode = true;
         t.s.positions->set({position(kBybit, "BTCUSDT", true, 0.12345)});
         t.click(kBybitColumn, "SELL_OPEN");
       },
       {{"/v5/order/create", {R"("qty":"0.123")", R"("reduceOnly":true)"}}}, "BTCUSDT закрыть LONG"},
      {"a cap below one step leaves nothing to close",
       [](Sender& t) {
         // 0.0004 is less than one 0.001 step, so the cap comes to zero. The click is refused with
         // a line and does not turn into a plain sell of 2.
         t.s.one_way_mode = true;
         t.s.positions->set({position(kBybit, "BTCUSDT", true, 0.0004)});
         t.click(kBybitColumn, "SELL_OPEN");
       },
       {}, "BTCUSDT: нет доступного объёма для закрытия"},
      {"one-way off: Bybit sends the whole size",
       [](Sender& t) {
         // reset has switched one-way off, so the short is ignored and no reduce-only flag
         // appears.
         t.s.positions->set({position(kBybit, "BTCUSDT", false, 0.5)});
         t.click(kBybitColumn, "BUY_OPEN");
       },
       {{"/v5/order/create", {R"("qty":"2.000")"}, "reduceOnly"}}},
      {"a Binance connection never reduces from a click",
       [](Sender& t) {
         // One-way is on and a short of 0.01 is open, yet the full 0.025 goes out. The trailing &
         // in the expected text pins the end of the quantity.
         t.s.one_way_mode = true;
         t.s.positions->set({position(kBinance, "BTCUSDT", false, 0.01)});
         t.click(kBinanceColumn, "BUY_OPEN");
       },
       {{"/fapi/v1/order", {"side=BUY&type=LIMIT&timeInForce=GTC&price=63000.5&quantity=0.025&"}, "reduceOnly"}}},
      {"two orders in one frame keep two placeholders",
       [](Sender& t) {
         // Goes through apply_frame_actions and not click, because both orders have to fall into
         // the same frame. The outer list holds one entry per column.
         std::vector<ColumnActions> actions(t.s.columns.size());
         actions[kBinanceColumn].orders = {ClickRequest{kBinanceColumn, "BUY_OPEN", 63000.5},
                                           ClickRequest{kBinanceColumn, "BUY_OPEN", 63000.4}};
         FrameRequests requests;
         apply_frame_actions(t.s, actions, requests);
         const std::vector<OpenOrder> pending = t.s.open_orders->get();
         // A failed assertion here leaves only this lambda; the row's other checks still run.
         ASSERT_EQ(pending.size(), 2u);
         // The time in the id is the same for both orders, so whatever follows it has to tell them
         // apart.
         EXPECT_THAT(pending[0].id, StartsWith("pending-" + std::to_string(kFridayNoonUtc) + "-"));
         EXPECT_THAT(pending[1].id, StartsWith("pending-" + std::to_string(kFridayNoonUtc) + "-"));
         EXPECT_NE(pending[0].id, pending[1].id);
       },
       {{"/fapi/v1/order", {"type=LIMIT", "quantity=0.025&"}}, {"/fapi/v1/order", {"type=LIMIT", "quantity=0.025&"}}}},

      // Borvex: the legs of a one-way counter-order.
      {"Borvex one-way: the own long is closed first, the rest opens",
       [](Sender& t) {
         t.s.one_way_mode = true;
         // Another account's larger long comes first in the list.
         t.s.positions->set({position(9, "BTCUSDT", true, 0.02), position(kBorvex, "BTCUSDT", true, 0.0025)});
         // Of the 0.0025 held, two whole contracts make the closing leg of 0.002, and 0.010 less
         // 0.002 leaves 0.008 to open. Counting connection 9's 0.02 would have turned the whole
         // order into a close.
         t.click(kBorvexColumn, "SELL_OPEN");
       },
       {{kBorvexCreate, {R"("side":"SELL_CLOSE")", R"("quantity_base":"0.002")"}},
        {kBorvexCreate, {R"("side":"SELL_OPEN")", R"("quantity_base":"0.008")"}}},
       nullptr, [](Sender& t) { EXPECT_TRUE(t.s.refresh_requested->load()); }},
      {"Borvex one-way: another connection's long is not this order's",
       [](Sender& t) {
         t.s.one_way_mode = true;
         // The only long belongs to connection 9, so there is no closing leg and all ten contracts
         // open.
         t.s.positions->set({position(9, "BTCUSDT", true, 0.02)});
         t.click(kBorvexColumn, "SELL_OPEN");
       },
       {{kBorvexCreate, {R"("side":"SELL_OPEN")", R"("quantity_base":"0.010")"}}}},
      {"Borvex one-way: a long under one contract is left alone",
       [](Sender& t) {
         t.s.one_way_mode = true;
         // 0.0005 is half a contract and cuts to zero, so no closing leg is sent and the opening
         // one is not shortened.
         t.s.positions->set({position(kBorvex, "BTCUSDT", true, 0.0005)});
         t.click(kBorvexColumn, "SELL_OPEN");
       },
       {{kBorvexCreate, {R"("side":"SELL_OPEN")", R"("quantity_base":"0.010")"}}}},
      {"Клик = IOC: a Ctrl click still rests",
       [](Sender& t) {
         t.s.bv_ioc = true;
         // BUY_GTC is the click's name, not what the venue receives: it goes out as BUY_OPEN with
         // its own time in force, which beats the IOC switch.
         t.click(kBorvexColumn, "BUY_GTC");
       },
       {{kBorvexCreate, {R"("side":"BUY_OPEN")", R"("time_in_force":"GTC")"}}}},
      {"Клик = IOC: a plain click goes immediate-or-cancel",
       [](Sender& t) {
         t.s.bv_ioc = true;
         t.click(kBorvexColumn, "BUY_OPEN");
       },
       {{kBorvexCreate, {R"("side":"BUY_OPEN")", R"("time_in_force":"IOC")"}}}},
      {"without a session object a Borvex click says nothing and sends nothing",
       [](Sender& t) {
         // Taken out for this act only and put back below, since the rows after it need the
         // session. borvex_session_valid stays true, so the missing object alone has to stop the
         // click.
         BorvexSessionPtr kept = std::exchange(t.s.borvex_session, nullptr);
         const std::size_t lines = t.log_count();
         t.click(kBorvexColumn, "BUY_OPEN");
         // Compared here because a row's line can only demand a text, not silence.
         EXPECT_EQ(t.log_count(), lines);
         t.s.borvex_session = kept;
       },
       {}},

      // Closes.
      {"a close of 0.0127 on a 0.01 step sends 0.01",
       [](Sender& t) {
         // 0.0127 is 1.27 steps of 0.01, cut to one. The long is closed by a reduce-only market
         // sell.
         t.s.positions->set({position(kBinance, "ETHUSDT", true, 0.0127)});
         close_position_at_market(t.s, kBinance, "ETHUSDT", CloseSide::both);
       },
       {{"/fapi/v1/order", {"symbol=ETHUSDT&side=SELL&type=MARKET&quantity=0.01&reduceOnly=true"}}}},
      {"a close of 0.1 + 0.2 sends 0.300, with the step's decimals",
       [](Sender& t) {
         // The sum is 0.30000000000000004 as a double. It has to come out as 300 steps of 0.001,
         // with neither a stray digit nor a lost step.
         t.s.positions->set({position(kBinance, "BTCUSDT", false, 0.1 + 0.2)});
         close_position_at_market(t.s, kBinance, "BTCUSDT", CloseSide::shorts);
       },
       {{"/fapi/v1/order", {"symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.300&reduceOnly=true"}}}},
      {"a close of the longs with only a short open",
       [](Sender& t) {
         // The short of 0.3 is there but was not asked for, so the close finds no position and
         // leaves it alone.
         t.s.positions->set({position(kBinance, "BTCUSDT", false, 0.3)});
         close_position_at_market(t.s, kBinance, "BTCUSDT", CloseSide::longs);
       },
       {}, "BTCUSDT: нет открытой позиции"},
      {"a Borvex connection closes through the session",
       [](Sender& t) {
         t.s.positions->set({position(kBorvex, "BTCUSDT", true, 0.003)});
         close_position_at_market(t.s, kBorvex, "BTCUSDT", CloseSide::both);
       },
       {{"/capi/v1/futures/order/close_promptly", {R"("symbol_id":"BTCUSDT")"}}}},

      // Cancels.
      {"a pending placeholder's cancel sends nothing",
       [](Sender& t) { cancel_column_orders(t.s, order("pending-1704456000000-0", kBinance)); }, {}},
      {"in Shabbat a cancel still goes",
       [](Sender& t) {
         // Shabbat stops clicks and closes, not cancels; the close below is the counterpart.
         t.s.shabbat_active = true;
         cancel_column_orders(t.s, order("7102", kBinance));
       },
       {{"/fapi/v1/order", {"symbol=BTCUSDT&orderId=7102"}}}},
      {"in Shabbat a close does not",
       [](Sender& t) {
         t.s.shabbat_active = true;
         t.s.positions->set({position(kBinance, "BTCUSDT", true, 0.3)});
         close_position_at_market(t.s, kBinance, "BTCUSDT", CloseSide::both);
       },
       {}, kShabbat},
      {"a Borvex connection cancels through the session",
       [](Sender& t) { cancel_column_orders(t.s, order("7781", kBorvex)); },
       {{"/capi/v1/futures/order/cancel", {R"("order_id":"7781")"}}}},
      {"another connection without a client: its cancel goes nowhere, session or not",
       [](Sender& t) {
         // The Borvex session is live during both calls. It must not stand in for a Binance
         // connection without a client, nor for an id that is not among the connections.
         cancel_column_orders(t.s, order("55", kNoClient));
         cancel_column_orders(t.s, order("56", 42));  // a connection that is gone
       },
       {}},
      {"another connection without a client: its close goes nowhere, session or not",
       [](Sender& t) {
         // The position exists, so the refusal comes from the missing client. Unlike the cancels
         // above, this row expects a line that says so.
         t.s.positions->set({position(kNoClient, "BTCUSDT", true, 0.3)});
         close_position_at_market(t.s, kNoClient, "BTCUSDT", CloseSide::both);
       },
       {}, "BTCUSDT: закрытие не отправлено, нет API-ключей: Настройки → Подключения"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    reset();
    // Counts taken after reset and before the act mark where this row's requests and log lines
    // begin.
    const std::size_t requests = quiet_.requests().size();
    const std::size_t lines = log_count();
    c.act(*this);
    // Returns at once when the row expects no request. The result is ignored because the count is
    // checked below.
    wait_for([&] { return requests_since(requests).size() >= c.sent.size(); });
    if (c.line) wait_for([&] { return logged(lines, c.line); });
    // Time for anything that should not have gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(c.sent.empty() ? 150 : 50));
    const std::vector<mock::Request> got = requests_since(requests);
    // Not an ASSERT: every row of the table reports.
    EXPECT_EQ(got.size(), c.sent.size()) << log_text();
    // Bounded by the shorter list: a missing or extra request is reported by the count above and
    // never read past the end.
    for (std::size_t i = 0; i < std::min(got.size(), c.sent.size()); ++i) {
      const Sent& want = c.sent[i];
      const std::string text = got[i].query + " " + got[i].body;
      EXPECT_EQ(got[i].path, want.path);
      for (const char* piece : want.has) EXPECT_THAT(text, HasSubstr(piece));
      if (want.lacks) {
        EXPECT_THAT(text, testing::Not(HasSubstr(want.lacks)));
      }
    }
    if (c.line) {
      EXPECT_TRUE(logged(lines, c.line)) << log_text();
    }
    if (c.check) c.check(*this);
    // Let the tasks write their lines before the next case counts them.
    wait_for([&] { return log_count() >= lines + got.size(); });
  }
}

// Bitget Spot needs more than an enabled connection: until the column's book is marked connected,
// trading is blocked with a reason of its own.
TEST_F(Sender, BitgetSpotTradesOnlyOffALiveBook) {
  add_connection(8, "bitget_spot");
  add_instrument("bitget_spot", "BTCUSDT", "0.01", "0.0001", 0.0001);
  LadderColumn& column = add_column(8, "bitget_spot", "BTCUSDT", "0.01");
  EXPECT_EQ(trade_block_reason(s, column), "нет свежих данных стакана Bitget Spot");
  {
    // The book is changed under its mutex, and the braces release it before trade_block_reason is
    // asked again.
    std::lock_guard lock(column.feed.book->mutex);
    column.feed.book->book.connected = true;
  }
  EXPECT_EQ(trade_block_reason(s, column), std::nullopt);
  // The connection's own reason still comes first.
  s.connections.back().enabled = false;
  EXPECT_EQ(trade_block_reason(s, column), "нет подключения");
}

// The value is cut to whole steps, with a small tolerance for float noise: 0.3 over 0.1 falls just
// short of 3 and still counts as three, while 0.0025 over 0.001 is 2.5 and gives 0.002. The result
// of 0.01 - 0.002 is the opening leg of the split Borvex order above.
TEST(RoundToStep, DownToWholeStepsWithTheGivenDecimals) {
  struct Case {
    int decimals;
    // Unusable input never yields an amount: zero, negative, NaN and a step count too large for a
    // double all give zero, written with the decimals asked for. Negative decimals count as none,
    // so -5 prints 3 without a point.
    double step, value;
    const char* text;
  };
  const Case kCases[] = {
      {1, 0.1, 0.3, "0.3"},             // 0.3 / 0.1 is 2.9999999999999996
      {3, 0.001, 0.0025, "0.002"},      // down, never to the nearest
      {3, 0.001, 0.01 - 0.002, "0.008"},
      {0, 1, 7.9, "7"},
      {2, 0.01, 0, "0.00"},
      {2, 0.01, -1, "0.00"},
      {2, 0, 5.5, "5.00"},              // no step counts as 1
      {3, 0.001, std::nan(""), "0.000"},
      {3, 1e-300, 1e300, "0.000"},      // more steps than a double holds
      {400, 0.1, 0.3, "0.3000000000000000"},  // decimals capped
      {-5, 1, 3, "3"},
  };
  for (const Case& c : kCases) {
    // Two rows share the text 0.00, so the value is added to tell them apart in a failure.
    SCOPED_TRACE(std::string(c.text) + " of " + std::to_string(c.value));
    EXPECT_EQ(round_to_step(c.decimals, c.step, c.value), c.text);
  }
}

}  // namespace
