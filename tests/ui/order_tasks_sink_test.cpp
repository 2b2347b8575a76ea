// The screen's default order sink: a click on a column whose connection has
// a running client becomes a placeholder at once and then the venue's real
// order, through the connection's limit order task, at the loopback mock.
#include "ui/order_tasks_sink.h"

#include "trade/session/direct/binance_client.h"
#include "trade/session/direct/bybit_client.h"
#include "trade/session/direct/lbank_session.h"
#include "screen_fixture.h"
#include "shell/codec.h"
#include "shell/lang.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

namespace {

using namespace screentest;
using testing::HasSubstr;
using testing::StartsWith;

// Sends limit orders to a loopback mock through real venue clients and follows each one through
// three shared places: the screen's open order list, the log and the mock's recorded requests. A
// click or a direct spawn_limit_order starts a task that works while the test goes on, so the list
// is read once straight away and again when the task has logged its line. That line is the signal
// that the order is finished, which is why the log count is taken before sending and
// wait_for_lines runs before any final check.
constexpr std::int64_t kClientClock = 1700000000123;

class ClickOrders : public testing::Test, public ScreenFixture {
 protected:
  ClickOrders() {
    // The fixture's quiet mock answers the order paths too; LBank's web
    // API joins the hosts it stands for.
    std::string map = "{";
    // Builds one JSON object that sends the three venue bases to the same mock address. The comma
    // is added only once the text is longer than the opening brace, so the first entry has none
    // before it.
    for (const char* base : {"https://fapi.binance.com", "https://api.bybit.com", "https://lbkperp.lbank.com"}) {
      if (map.size() > 1) map += ",";
      map += std::string("\"") + base + "\":\"" + quiet_.http_base() + "\"";
    }
    Result<Endpoints> e = Endpoints::parse(map + "}");
    EXPECT_TRUE(e.ok());
    if (e.ok()) set_endpoints(std::move(e).value());
    s.order_sink.reset();  // the screen's own sink
  }
  // The endpoint map is not part of the fixture and would outlive it, so an empty one is put back
  // for the tests that run next.
  ~ClickOrders() { set_endpoints(Endpoints{}); }

  // A connection with a real client of its kind on a stopped clock, its
  // column, and its instrument (0.001 coin steps).
  void add_trading_column(std::uint32_t id, const char* venue, AccountClient client) {
    add_connection(id, venue);
    s.clients.insert_or_assign(id, std::move(client));
    add_instrument(venue, "BTCUSDT", "0.1", "0.001", 0.001);
    LadderColumn& c = add_column(id, venue, "BTCUSDT");
    // Deliberately between two steps of 0.001: the orders below must go out as 0.025, rounded down
    // and not up to 0.026.
    c.qty = "0.0255";
  }

  // Waits for the task's line.
  bool wait_for_lines(std::size_t n) {
    // Polls for at most 500 sleeps of 10 ms, about five seconds. `n` is the log's total and not a
    // number of new lines, so callers pass the earlier count plus one.
    for (int i = 0; i < 500 && log_count() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return log_count() >= n;
  }
  std::string last_line() const {
    // Needs at least one line in the log, so call it after a successful wait. The text up to the
    // first "] " is cut off and the measured time, which differs per run, is made fixed: "203 ms"
    // becomes "N ms".
    const std::string line = log.lines().back();
    const std::size_t at = line.find("] ");
    return std::regex_replace(line.substr(at + 2), std::regex("[0-9]+ ms"), "N ms");
  }
};

TEST_F(ClickOrders, AClickIsAPlaceholderAtOnceAndThenTheVenuesOrder) {
  auto binance = binance_client_for("binance_usdm", "ck-1", "cs-1");
  // The timestamp is part of the signed query compared below; with a running clock neither it nor
  // the signature could be predicted.
  binance->clock = [] { return kClientClock; };
  auto bybit = new_bybit_client("bybit_linear", "ck-1", "cs-1");
  bybit->clock = [] { return kClientClock; };
  // The mode is known before the click, and the one-way mode is what gives positionIdx 0 in the
  // expected Bybit body.
  bybit->position_modes.edit([](auto& m) { m["BTCUSDT"] = PositionMode::one_way; });
  auto lbank = lbank_session_from_paste("tok-1", "uid-1", "dev-1");
  lbank->clock = [] { return kClientClock; };
  add_trading_column(1, "binance_usdm", AccountClient(binance));
  add_trading_column(2, "bybit_linear", AccountClient(bybit));
  add_trading_column(3, "lbank_usdt", AccountClient(lbank));
  // Slow replies: the placeholder must be there before any reply is.
  quiet_.on("POST", "/fapi/v1/order", mock::Reply{.body = R"({"orderId":4011,"status":"NEW"})", .delay_ms = 200});
  quiet_.on("POST", "/v5/order/create",
            mock::Reply{.body = R"({"retCode":0,"result":{"orderId":"bb-7"}})", .delay_ms = 200});
  quiet_.on("POST", "/cfd/cff/v1/SendOrderInsert",
            mock::Reply{.body = R"({"code":200,"data":{"OrderSysID":"1000123"}})", .delay_ms = 200});

  struct Case {
    std::size_t column;
    const char* side;
    const char* path;
    const char* body;  // nullptr: the query carries the order
    const char* id;
    const char* line;
  };
  // `column` is an index in the order the columns were added above, so index 0 is connection 1 and
  // index 2 is connection 3.
  const Case kCases[] = {
      {0, "BUY_OPEN", "/fapi/v1/order", nullptr, "4011", "BTCUSDT BUY 63000.5 x 0.025: N ms (NEW)"},
      {1, "SELL_OPEN", "/v5/order/create",
       R"({"category":"linear","orderType":"Limit","positionIdx":0,"price":"63000.5","qty":"0.025","side":"Sell",)"
       R"("symbol":"BTCUSDT","timeInForce":"GTC"})",
       "bb-7", "BTCUSDT SELL 63000.5 x 0.025: N ms (NEW)"},
      {2, "BUY_GTC", "/cfd/cff/v1/SendOrderInsert",
       R"({"Direction":"0","ExchangeID":"Exchange","InstrumentID":"BTCUSDT","OffsetFlag":"0","OrderPriceType":"0",)"
       R"("OrderType":"0","Price":63000.5,"Volume":"0.025","orderProportion":"0.0000"})",
       "1000123", "BTCUSDT BUY 63000.5 x 0.025: N ms (NEW)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::uint32_t conn = s.columns[c.column].conn;
    const std::size_t lines = log_count();
    send_click_order(s, c.column, c.side, 63000.5);

    // Before any reply: the placeholder, as the ladder draws it.
    std::vector<OpenOrder> list = s.open_orders->get();
    ASSERT_EQ(list.size(), 1u) << log_text();
    // The id carries the kFridayNoonUtc time, which is separate from the client's stopped clock
    // seen in the signed query.
    EXPECT_THAT(list[0].id, StartsWith("pending-" + std::to_string(kFridayNoonUtc) + "-"));
    EXPECT_EQ(list[0].symbol, "BTCUSDT");
    EXPECT_EQ(list[0].side, std::string(c.side).starts_with("BUY") ? "BUY" : "SELL");
    EXPECT_EQ(list[0].quantity, "0.025");
    EXPECT_EQ(list[0].price, 63000.5);
    EXPECT_EQ(list[0].connection, conn);

    ASSERT_TRUE(wait_for_lines(lines + 1)) << log_text();
    EXPECT_EQ(last_line(), c.line);
    // Reads the flag and clears it in one step, so the next case can pass only on a refresh its
    // own order asked for.
    EXPECT_TRUE(s.refresh_requested->exchange(false));
    list = s.open_orders->get();
    // Still one entry: the venue's id took the placeholder's place and was not added beside it.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, c.id);
    const mock::Request got = quiet_.requests().back();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.path, c.path);
    if (c.body) {
      EXPECT_EQ(got.body, c.body);
    } else {
      // The signature is an HMAC over this exact text, keyed with the client's secret. Another
      // parameter order or number format would change the digest, so both are pinned here.
      const std::string signed_text =
          "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&price=63000.5&quantity=0.025&timestamp=1700000000123"
          "&recvWindow=5000";
      EXPECT_EQ(got.query, signed_text + "&signature=" + hmac_sha256_hex("cs-1", signed_text));
      EXPECT_EQ(got.header("X-MBX-APIKEY"), "ck-1");
      EXPECT_EQ(got.body, "");
    }
    // Leaves the list empty for the next case, which expects its placeholder to be the only entry.
    s.open_orders->set({});
  }
}

TEST_F(ClickOrders, TwoOrdersInOneMillisecondKeepTheirOwnPlaceholders) {
  std::set<std::string> ids;
  // The set drops duplicates, so 100 entries after 100 calls with the same time mean that no id
  // was repeated.
  for (int i = 0; i < 100; ++i) ids.insert(placeholder_order_id(1700000000000));
  EXPECT_EQ(ids.size(), 100u);
  EXPECT_THAT(*ids.begin(), StartsWith("pending-1700000000000-"));

  auto binance = binance_client_for("binance_usdm", "ck-1", "cs-1");
  add_trading_column(1, "binance_usdm", AccountClient(binance));
  // The first order is refused, the second rests; the clock does not move.
  quiet_.on("POST", "/fapi/v1/order",
            std::vector<mock::Reply>{
                mock::Reply{.status = 400, .body = R"({"code":-2019,"msg":"Margin is insufficient."})", .delay_ms = 150},
                mock::Reply{.body = R"({"orderId":4012,"status":"NEW"})", .delay_ms = 300}});
  send_click_order(s, 0, "BUY_OPEN", 63000.5);
  send_click_order(s, 0, "BUY_OPEN", 63000.4);
  // Read while both replies are still held back, the shorter one for 150 ms, so both placeholders
  // must be present.
  const std::vector<OpenOrder> pending = s.open_orders->get();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_NE(pending[0].id, pending[1].id);
  ASSERT_TRUE(wait_for_lines(2)) << log_text();
  const std::vector<OpenOrder> list = s.open_orders->get();
  // The refusal took away only its own placeholder, and the other became 4012. With a shared id
  // the first result could have hit the wrong entry.
  ASSERT_EQ(list.size(), 1u) << log_text();
  EXPECT_EQ(list[0].id, "4012");
  EXPECT_THAT(log_text(), HasSubstr("ERROR HTTP 400 Bad Request"));
}

TEST_F(ClickOrders, AReducingOrderIsLabelledByThePositionItCloses) {
  auto bybit = new_bybit_client("bybit_linear", "ck-1", "cs-1");
  bybit->position_modes.edit([](auto& m) { m["BTCUSDT"] = PositionMode::one_way; });
  add_trading_column(1, "bybit_linear", AccountClient(bybit));
  add_trading_column(2, "binance_usdm", AccountClient(binance_client_for("binance_usdm", "ck-1", "cs-1")));
  quiet_.on("POST", "/v5/order/create", mock::Reply{.body = R"({"retCode":0,"result":{"orderId":"bb-8"}})"});
  struct Case {
    std::uint32_t connection;
    // With reduce_only set, a buy closes a SHORT and a sell closes a LONG, so the label names the
    // opposite of the order's direction.
    bool is_buy;
    bool english;
    const char* line;
  };
  const Case kCases[] = {
      {1, true, false, "BTCUSDT закрыть SHORT 63000.5 x 0.025: N ms (NEW)"},
      {1, false, true, "BTCUSDT close LONG 63000.5 x 0.025: N ms (NEW)"},
      // Only Bybit takes a reduce-only limit order.
      {2, false, false,
       "BTCUSDT закрыть LONG 63000.5: ERROR Reduce-only limit order is unavailable for this connection (N ms)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    set_english(c.english);
    OrderRequest order;
    order.connection = c.connection;
    order.symbol = "BTCUSDT";
    order.is_buy = c.is_buy;
    order.price = "63000.5";
    order.quantity = "0.025";
    order.reduce_only = true;
    const std::size_t lines = log_count();
    spawn_limit_order(s, s.clients.at(c.connection), order);
    const bool done = wait_for_lines(lines + 1);
    // Comes before the ASSERT, which leaves the test on failure and would otherwise keep English
    // on for later tests. It also comes after the wait, since the task may still be writing its
    // line until then.
    set_english(false);
    ASSERT_TRUE(done) << log_text();
    EXPECT_EQ(last_line(), c.line);
    s.open_orders->set({});
  }
}

}  // namespace
