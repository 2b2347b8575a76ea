// The order tasks of a connection at the loopback mock, started as the
// screen starts them: what each kind puts on the wire, byte for byte on a
// stopped clock; how the placeholder settles in the shared list; the
// cancelled-order list; the recorder's events; one log line each, after the
// refresh flag; and the texts that must never reach a signed request.
#include "accounts/cancelled_orders.h"
#include "accounts/order_tasks.h"
#include "client_mock.h"
#include "feed/recorder.h"
#include "shell/json_writer.h"
#include "spot/spot_support.h"
#include "support/temp_dir.h"
#include "trade/placement_support.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

namespace json = boost::json;
using client_test::ClientHosts;
using client_test::Lines;
using client_test::our_lines;
using client_test::stopped;
using placement_test::LanguageScope;
using testing::HasSubstr;

// The key and secret the direct clients below are built with. hex_mac uses the same secret, so
// both sides of a signature comparison move together if it changes.
constexpr std::string_view kKey = placement_test::kKey;
constexpr std::string_view kSecret = placement_test::kSecret;
constexpr const char* kTs = "1700000000123";  // client_test::kClock
// The LBank session's token. The recorder test also searches the log and the recording for it, so
// it has to be a text that occurs nowhere else.
constexpr const char* kToken = "tok-5e1f90";

// The 18 headers of the LBank website, for the session below.
Lines lbank_headers() {
  // A request's lines are compared as one ordered list. The token, uid and device id must stay
  // equal to the ones the fixture's `lbank` session is built from.
  return {
      {"Content-Type", "application/json"},
      {"User-Agent", std::string(kLBankDefaultAgent)},
      {"ex-browser-name", "Chrome"},
      {"ex-os-name", "Windows"},
      {"ex-language", "en-US"},
      {"Accept-language", "en-US"},
      {"ex-timestamp", kTs},
      {"businessVersionCode", "202"},
      {"ex-client-version-code", "20251120"},
      {"ex-client-type", "WEB"},
      {"ex-client-channel", "WEB"},
      {"ex-client-source", "WEB"},
      {"ex-station", "1"},
      {"source", "4"},
      {"versionFlage", "true"},
      {"ex-token", kToken},
      {"ex-uid", "uid-77"},
      {"ex-device-id", "dev-42"},
  };
}

// Uses the program's own HMAC, so it cannot reveal a wrong hash. That is checked against published
// values in client_requests_test.cpp; here only the signed text is in question.
std::string hex_mac(std::string_view text) { return hmac_sha256_hex(kSecret, text); }

// What Binance gets for a query: the query, the time, the window, and the
// HMAC of exactly those bytes.
std::string binance_target(std::string_view path, std::string_view query) {
  // For "symbol=BTCUSDT&orderId=4011" the signed text is
  // "symbol=BTCUSDT&orderId=4011&timestamp=1700000000123&recvWindow=5000". The query must not be
  // empty, or the text would begin with "&", which the client does not send.
  const std::string signed_text = std::string(query) + "&timestamp=" + kTs + "&recvWindow=5000";
  // The path and the signature itself stay outside the signed text.
  return std::string(path) + "?" + signed_text + "&signature=" + hex_mac(signed_text);
}

// The signature is over time, key, window and body joined without any separator, so the body given
// here has to be the exact bytes sent, in sorted order.
Lines bybit_headers(std::string_view body) {
  return {{"Content-Type", "application/json"},
          {"X-BAPI-API-KEY", std::string(kKey)},
          {"X-BAPI-TIMESTAMP", kTs},
          {"X-BAPI-RECV-WINDOW", "5000"},
          {"X-BAPI-SIGN", hex_mac(std::string(kTs) + std::string(kKey) + "5000" + std::string(body))}};
}

// "12 ms" and "(3 ms)" become "N ms": the latency is the one figure a
// test cannot fix.
std::string without_latency(const std::string& line) {
  // Built once for all calls. Every match in the line is replaced, so an expected line writes "N
  // ms" wherever a figure of milliseconds can stand.
  static const std::regex kMs("[0-9]+ ms");
  return std::regex_replace(line, kMs, "N ms");
}

// The events of a finished recording, start and stop lines left out.
std::vector<std::pair<std::string, json::object>> recorded_events(const std::filesystem::path& file) {
  // One JSON object per line, with the name under "event" and the fields under "data". A line that
  // does not parse or lacks either one throws and fails the test. Call it after stop_recording, so
  // that the file is complete.
  std::ifstream in(file, std::ios::binary);
  std::vector<std::pair<std::string, json::object>> out;
  for (std::string line; std::getline(in, line);) {
    json::value v = json::parse(line);
    const std::string event(v.at("event").as_string());
    if (event == "start" || event == "stop") continue;
    // Kept in file order, with repeated names kept too; the tests compare sequences and counts.
    out.emplace_back(event, v.at("data").as_object());
  }
  return out;
}

// One mock for the direct clients and the futures hosts the Venue rows
// use, clients on a stopped clock, and the screen's shared handles.
class OrderTasks : public testing::Test {
 public:
  // The extra bases cover the hosts of the OKX, Bitget and KuCoin sessions. The body tells the
  // Bybit client that BTCUSDT is in one-way mode: with the mode unknown an order first reads the
  // position list, and the tests that count one request per order would see two.
  OrderTasks()
      : hosts_({url_base(private_rest_base(Venue::okx_swap)), url_base(private_rest_base(Venue::bitget_usdt)),
                url_base(private_rest_base(Venue::kucoin_usdt))}) {
    bybit->position_modes.edit([](auto& m) { m["BTCUSDT"] = PositionMode::one_way; });
  }

  // Inside the fixture `mock()` is this method, while `mock::` still names the namespace, because
  // lookup of a name before "::" skips functions.
  mock::MockVenue& mock() { return hosts_.venue; }
  // The total since the fixture was made. Tests note it before a task and compare the difference,
  // as several rows share one mock.
  std::size_t request_count() const { return hosts_.venue.requests().size(); }

  // Fills a job as the screen would, with the list and the flag shared and the log passed as a
  // plain pointer. The task must therefore end before the fixture does, which run() ensures by
  // blocking. Leverage, recorder and reduce_only keep their defaults unless a test sets them.
  LimitOrderJob limit(const AccountClient& client, std::uint32_t conn, std::string price = "63000.5",
                      std::string quantity = "0.025", bool is_buy = true, std::string symbol = "BTCUSDT") {
    LimitOrderJob job{.client = client};
    job.side_text = is_buy ? "BUY" : "SELL";
    job.label = job.side_text;
    job.symbol = std::move(symbol);
    job.price = std::move(price);
    job.quantity = std::move(quantity);
    // The connection number makes the id differ between rows: connection 101 gets
    // "pending-1700000000000-101". Settlement finds the entry in the shared list by this id.
    job.placeholder_id = "pending-1700000000000-" + std::to_string(conn);
    job.open_orders = orders;
    job.refresh_flag = refresh;
    job.log = &log;
    job.connection = conn;
    job.is_buy = is_buy;
    return job;
  }
  // The order id is passed on as given, also when it is empty or malformed; the tests of bad input
  // depend on that.
  CancelJob cancel(const AccountClient& client, std::uint32_t conn, std::string order_id,
                   std::string symbol = "BTCUSDT") {
    CancelJob job{.client = client};
    job.symbol = std::move(symbol);
    job.order_id = std::move(order_id);
    job.open_orders = orders;
    job.refresh_flag = refresh;
    job.log = &log;
    job.connection = conn;
    return job;
  }
  // `is_long` is the side of the position that is held, not of the order that closes it: true
  // leads to a sell. Unlike the other two jobs, this one gets no order list and no connection
  // number.
  CloseJob close(const AccountClient& client, bool is_long, std::string quantity = "0.5",
                 std::string symbol = "BTCUSDT") {
    CloseJob job{.client = client};
    job.symbol = std::move(symbol);
    job.quantity = std::move(quantity);
    job.is_long = is_long;
    job.refresh_flag = refresh;
    job.log = &log;
    return job;
  }

  // The placeholder of a limit job, as the screen pushes it.
  OpenOrder placeholder(const LimitOrderJob& job) const {
    // The price is always 63000.5, whatever the job's own price text says. Tests with another
    // price therefore compare the id and not the whole entry.
    return OpenOrder{job.placeholder_id, job.symbol, job.side_text, job.quantity, 63000.5, job.connection};
  }

  // Blocks until the task has ended, so the list, the log and the flag can be read right
  // afterwards without waiting.
  void run(net::awaitable<void> task) { block_on(rt_, std::move(task)); }
  template <class T>
  T run(net::awaitable<T> task) {
    return block_on(rt_, std::move(task));
  }

  // The task's one line: exactly one more than before, its text after the
  // time stamp, with the refresh flag already up.
  std::string one_line(std::size_t before) {
    // `before` is the number of log lines noted just before the task ran. Because the count must
    // rise by exactly one, a task that logs twice or not at all fails here, whatever the caller
    // then does with the text.
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(lines.size(), before + 1) << "one line per task";
    // Reads and lowers the flag in one step, so the next task in the same test has to raise it
    // again by itself.
    EXPECT_TRUE(refresh->exchange(false)) << "the refresh flag goes up with the line";
    if (lines.empty()) return "";
    const std::string& last = lines.back();
    // Cuts at the first "] " only; a later one inside the message stays. A line without a stamp is
    // returned whole.
    const std::size_t at = last.find("] ");
    return at == std::string::npos ? last : last.substr(at + 2);
  }

  // Declared first, so it is built before the clients below and destroyed after them: the mock is
  // up for as long as any client exists.
  ClientHosts hosts_;
  Runtime rt_{2};
  AppLog log;
  OpenOrderList orders = make_shared_slot<std::vector<OpenOrder>>();
  RefreshFlag refresh = std::make_shared<std::atomic<bool>>(false);
  AccountClient binance{stopped(binance_client_for("binance_usdm", kKey, kSecret))};
  AccountClient aster{stopped(binance_client_for("aster_usdm", kKey, kSecret))};
  // Kept as a pointer of its own beside `bybit_client`. Both refer to one client, so a test that
  // edits position_modes here changes what the next order through `bybit_client` sees.
  BybitClientPtr bybit = stopped(new_bybit_client("bybit_linear", kKey, kSecret));
  AccountClient bybit_client{bybit};
  AccountClient lbank{stopped(lbank_session_from_paste(kToken, "uid-77", "dev-42"))};
  AccountClient okx{placement_test::order_session("okx_swap", "BTC-USDT-SWAP")};
};

// ---- The limit order ---------------------------------------------------------------

TEST_F(OrderTasks, LimitOrderOfEachKindIsTheVenuesRequestAndTakesTheRealId) {
  // A row gives the venue's reply and the complete request that must cause it. After the task the
  // placeholder must carry the venue's id and the log one line.
  struct Row {
    const char* name;
    AccountClient client;
    bool is_buy;
    const char* path;  // what the mock answers
    const char* reply;
    const char* method;
    std::string target;
    Lines headers;
    std::string body;
    const char* id;  // the placeholder's new id
    const char* line;
  };
  // positionIdx 0 follows from the one-way mode set in the fixture's constructor. The same text is
  // used as the expected body and as the input of the signature.
  const std::string bybit_body =
      R"({"category":"linear","orderType":"Limit","positionIdx":0,"price":"63000.5","qty":"0.025","side":"Buy",)"
      R"("symbol":"BTCUSDT","timeInForce":"GTC"})";
  // Bybit's and LBank's replies hold no status, and their lines report NEW; a Binance-family line
  // repeats the status of the reply. LBank gets the price as a JSON number but the volume as a
  // text.
  const Row rows[] = {
      {"binance_usdm buy", binance, true, "/fapi/v1/order", R"({"orderId":4011,"status":"NEW","symbol":"BTCUSDT"})",
       "POST",
       binance_target("/fapi/v1/order",
                      "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&price=63000.5&quantity=0.025"),
       {{"X-MBX-APIKEY", std::string(kKey)}}, "", "4011", "BTCUSDT BUY 63000.5 x 0.025: N ms (NEW)"},
      {"aster_usdm sell, partly filled", aster, false, "/fapi/v1/order",
       R"({"orderId":77,"status":"PARTIALLY_FILLED"})", "POST",
       binance_target("/fapi/v1/order",
                      "symbol=BTCUSDT&side=SELL&type=LIMIT&timeInForce=GTC&price=63000.5&quantity=0.025"),
       {{"X-MBX-APIKEY", std::string(kKey)}}, "", "77", "BTCUSDT SELL 63000.5 x 0.025: N ms (PARTIALLY_FILLED)"},
      {"bybit_linear buy, one-way", bybit_client, true, "/v5/order/create",
       R"({"retCode":0,"retMsg":"OK","result":{"orderId":"bb-77","orderLinkId":""}})", "POST", "/v5/order/create",
       bybit_headers(bybit_body), bybit_body, "bb-77", "BTCUSDT BUY 63000.5 x 0.025: N ms (NEW)"},
      {"lbank_usdt sell", lbank, false, "/cfd/cff/v1/SendOrderInsert",
       R"({"code":200,"msg":"ok","data":{"OrderSysID":"1000123","InstrumentID":"BTCUSDT"}})", "POST",
       "/cfd/cff/v1/SendOrderInsert", lbank_headers(),
       R"({"Direction":"1","ExchangeID":"Exchange","InstrumentID":"BTCUSDT","OffsetFlag":"0","OrderPriceType":"0",)"
       R"("OrderType":"0","Price":63000.5,"Volume":"0.025","orderProportion":"0.0000"})",
       "1000123", "BTCUSDT SELL 63000.5 x 0.025: N ms (NEW)"},
  };
  // Each row gets its own connection number, because the list of cancelled orders is shared by the
  // whole process and a mark left under the same number and id would remove the new entry.
  std::uint32_t conn = 100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mock().on("POST", row.path, mock::Reply{.body = row.reply});
    const LimitOrderJob job = limit(row.client, ++conn, "63000.5", "0.025", row.is_buy);
    // The entry has to be in the list before the task runs, as on the screen: settlement changes
    // an existing entry and here has nothing else to find.
    orders->edit([&](auto& list) { list.push_back(placeholder(job)); });
    const std::size_t lines = log.lines().size(), sent = request_count();
    run(place_account_limit_order(job));

    // Ends the test if nothing was sent, since the next line takes the last stored request.
    ASSERT_EQ(request_count(), sent + 1) << "one request, no retry";
    const mock::Request got = mock().requests().back();
    EXPECT_EQ(got.method, row.method);
    EXPECT_EQ(got.target, row.target);
    EXPECT_EQ(our_lines(got), row.headers);
    EXPECT_EQ(got.body, row.body);
    EXPECT_EQ(without_latency(one_line(lines)), row.line);
    // Only the id and the connection are compared here. That the other fields and other entries
    // stay as they were is checked in the settlement test below.
    const std::vector<OpenOrder> list = orders->get();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, row.id);
    EXPECT_EQ(list[0].connection, conn);
    // The list is emptied so that the next row can again expect exactly one entry.
    orders->set({});
  }

  // The Venue kind goes through the futures placement: the same settlement.
  SCOPED_TRACE("okx_swap");
  // For this kind only the path, the log line and the new id are compared, not the headers or the
  // body.
  mock().on("POST", "/api/v5/trade/order",
            mock::Reply{.body = R"({"code":"0","msg":"","data":[{"ordId":"okx-1","clOrdId":"","sCode":"0","sMsg":""}]})"});
  LimitOrderJob job = limit(okx, 200, "43567.5", "0.0155", true, "BTC-USDT-SWAP");
  job.leverage = 10;
  orders->edit([&](auto& list) { list.push_back(placeholder(job)); });
  const std::size_t lines = log.lines().size();
  run(place_account_limit_order(job));
  EXPECT_EQ(mock().requests().back().path, "/api/v5/trade/order");
  EXPECT_EQ(without_latency(one_line(lines)), "BTC-USDT-SWAP BUY 43567.5 x 0.0155: N ms (NEW)");
  ASSERT_EQ(orders->get().size(), 1u);
  EXPECT_EQ(orders->get()[0].id, "okx-1");
}

// The screen's road: the order's first leg runs on the calling thread, so on
// a warm connection a Binance-family order, or a Bybit order whose mode is
// known, reaches the venue while nothing runs its task's executor. An order
// that must ask first (Bybit's unknown mode) and a kind without such a leg
// wait for their task; every one settles as the task alone would.
TEST_F(OrderTasks, StartedLimitOrderLeavesBeforeItsTaskRunsWhereItCan) {
  // The two counts separate what the call itself sends from what its task sends later. `in_all`
  // includes `at_once`.
  struct Row {
    const char* name;
    AccountClient client;
    bool forget_mode;     // the Bybit contract's mode unknown at the click
    std::size_t at_once;  // requests out before the task runs
    std::size_t in_all;
    const char* id;
  };
  mock().on("POST", "/fapi/v1/order", mock::Reply{.body = R"({"orderId":4011,"status":"NEW"})"});
  mock().on("POST", "/v5/order/create", mock::Reply{.body = R"({"retCode":0,"retMsg":"OK","result":{"orderId":"bb-7"}})"});
  // The answer to the mode question: an entry with positionIdx 0 and no size, which is enough for
  // the order that follows to go out.
  mock().on("GET", "/v5/position/list",
            mock::Reply{.body = R"({"retCode":0,"retMsg":"OK","result":{"list":[{"symbol":"BTCUSDT","positionIdx":0,)"
                                R"("size":"0"}],"category":"linear"}})"});
  mock().on("POST", "/cfd/cff/v1/SendOrderInsert",
            mock::Reply{.body = R"({"code":200,"msg":"ok","data":{"OrderSysID":"1000123"}})"});
  // With the mode unknown nothing may leave during the call, and two requests are made in the end:
  // the position list, then the order. LBank has no first leg, so its single request also waits
  // for the task.
  const Row rows[] = {
      {"binance_usdm", binance, false, 1, 1, "4011"},
      {"bybit_linear, mode known", bybit_client, false, 1, 1, "bb-7"},
      {"bybit_linear, mode unknown: read first", bybit_client, true, 0, 2, "bb-7"},
      {"lbank_usdt: no first leg", lbank, false, 0, 1, "1000123"},
  };
  net::io_context ctx;  // run by this thread only, and only in finish()
  // Runs one task to its end on this thread. The completion handler stops the context, and a
  // stopped context would return at once from its next run, so restart() has to come before
  // run_for() on every use. The five seconds limit a task that never ends.
  auto finish = [&ctx](net::awaitable<void> task) {
    net::co_spawn(ctx, std::move(task), [&ctx](std::exception_ptr) { ctx.stop(); });
    ctx.restart();
    ctx.run_for(5s);
  };
  std::uint32_t conn = 300;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A complete first order leaves an open connection behind, which the measured order needs to
    // leave early. It also raises the flag and may touch the list, so both are put back before the
    // measurement starts.
    finish(start_account_limit_order(limit(row.client, ++conn), ctx.get_executor()));  // warms the connection
    refresh->store(false);
    orders->set({});
    // Done after the warm-up, so that the measured order is the one that finds no mode.
    if (row.forget_mode) bybit->position_modes.set({});

    const LimitOrderJob job = limit(row.client, ++conn);
    orders->edit([&](auto& list) { list.push_back(placeholder(job)); });
    // Noted after the warm-up, whose line and requests must not be counted.
    const std::size_t lines = log.lines().size(), sent = request_count();
    // The first leg happens inside this call. The awaitable it returns has not started, as nothing
    // runs `ctx` until finish() below.
    net::awaitable<void> task = start_account_limit_order(job, ctx.get_executor());
    // The mock counts all requests since it was made, so the number to wait for is the old total
    // plus this row's.
    if (row.at_once > 0) {
      EXPECT_TRUE(mock().wait_for_requests(sent + row.at_once, 5s));
    }
    // Leaves time for a request that should not be there to arrive. For the rows that expect none
    // yet, this pause is what gives the next check its meaning.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(request_count(), sent + row.at_once);

    finish(std::move(task));
    EXPECT_EQ(request_count(), sent + row.in_all);
    // The same text as from the task alone: an early start must not show in the log.
    EXPECT_EQ(without_latency(one_line(lines)), std::string("BTCUSDT BUY 63000.5 x 0.025: N ms (NEW)"));
    const std::vector<OpenOrder> list = orders->get();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, row.id);
  }
}

// Each row sets up a list, places one order and compares the complete list afterwards. The entry
// may become the real order or vanish, and everything around it must keep its content and its
// position.
TEST_F(OrderTasks, PlaceholderSettlesWithoutTouchingAnyOtherEntry) {
  struct Row {
    const char* name;
    const char* reply;
    int status;
    bool listed_first;     // the stream listed the real order before the reply came
    bool cancelled_first;  // the cancel task marked it meanwhile
    const char* id;        // what the placeholder became; nullptr: gone
    const char* line;
  };
  // In two rows the venue says NEW but the id cannot be used: "5005" is a text, and
  // 18446744073709551615 is above the largest signed 64-bit number. The line still reports NEW,
  // while the placeholder goes, since there is no id to give it.
  const Row rows[] = {
      {"resting: the real id", R"({"orderId":5001,"status":"NEW"})", 200, false, false, "5001",
       "BTCUSDT BUY 63000.5 x 0.025: N ms (NEW)"},
      {"filled at once: gone", R"({"orderId":5002,"status":"FILLED"})", 200, false, false, nullptr,
       "BTCUSDT BUY 63000.5 x 0.025: N ms (FILLED)"},
      {"listed first by the stream: once", R"({"orderId":5003,"status":"NEW"})", 200, true, false, nullptr,
       "BTCUSDT BUY 63000.5 x 0.025: N ms (NEW)"},
      {"cancelled meanwhile: gone", R"({"orderId":5004,"status":"NEW"})", 200, false, true, nullptr,
       "BTCUSDT BUY 63000.5 x 0.025: N ms (NEW)"},
      {"an id written as a text is not the order's", R"({"orderId":"5005","status":"NEW"})", 200, false, false,
       nullptr, "BTCUSDT BUY 63000.5 x 0.025: N ms (NEW)"},
      {"an id past the signed range", R"({"orderId":18446744073709551615,"status":"NEW"})", 200, false, false,
       nullptr, "BTCUSDT BUY 63000.5 x 0.025: N ms (NEW)"},
      // A 2xx reply is read too: whatever does not say the order exists is a
      // refusal with the venue's text, or the body quoted.
      {"a status that is not a text", R"({"orderId":5006,"status":1})", 200, false, false, nullptr,
       R"(BTCUSDT BUY 63000.5: ERROR в ответе биржи нет orderId/status: {"orderId":5006,"status":1} (N ms))"},
      {"a 2xx body that is not JSON", "<html>ok</html>", 200, false, false, nullptr,
       "BTCUSDT BUY 63000.5: ERROR HTTP 200 OK: <html>ok</html> (N ms)"},
      {"a refusal beside a 200", R"({"code":-2019,"msg":"Margin is insufficient."})", 200, false, false, nullptr,
       "BTCUSDT BUY 63000.5: ERROR -2019: Margin is insufficient. (N ms)"},
      {"an empty 200", "", 200, false, false, nullptr, "BTCUSDT BUY 63000.5: ERROR HTTP 200 OK:  (N ms)"},
      {"a body cut short", R"({"orderId":5007,"sta)", 200, false, false, nullptr,
       R"(BTCUSDT BUY 63000.5: ERROR HTTP 200 OK: {"orderId":5007,"sta (N ms))"},
      {"an object that names no order", R"({"symbol":"BTCUSDT"})", 200, false, false, nullptr,
       R"(BTCUSDT BUY 63000.5: ERROR в ответе биржи нет orderId/status: {"symbol":"BTCUSDT"} (N ms))"},
      {"rejected keys", R"({"code":-2015,"msg":"Invalid API-key, IP, or permissions for action."})", 401, false,
       false, nullptr,
       R"(BTCUSDT BUY 63000.5: ERROR HTTP 401 Unauthorized: {"code":-2015,"msg":"Invalid API-key, IP, or permissions for action."} (N ms))"},
  };
  std::uint32_t conn = 300;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ++conn;
    mock().on("POST", "/fapi/v1/order", mock::Reply{.status = row.status, .body = row.reply});
    const LimitOrderJob job = limit(binance, conn);
    // Another connection's order, and another placeholder of this one (a
    // second order placed in the same millisecond): both must stay.
    const OpenOrder other{"9", "ETHUSDT", "SELL", "1", 3000, conn + 1000};
    // The id is the placeholder's plus one letter, so a match by prefix instead of the whole id
    // would change or remove this entry.
    const OpenOrder twin{job.placeholder_id + "x", "BTCUSDT", "BUY", "0.025", 63000.5, conn};
    // The placeholder stands between two other entries, so that moving it to the end of the list
    // would be noticed.
    std::vector<OpenOrder> start = {other, placeholder(job), twin};
    std::string real_id;
    boost::system::error_code ec;
    // Parsed here only to learn the id the venue gave. The error code keeps a malformed body from
    // throwing, and a failed parse counts as no reply.
    json::value reply = row.status == 200 ? json::parse(row.reply, ec) : json::value();
    if (ec) reply = nullptr;
    // boost::json stores a number above the signed range as unsigned, so neither that row nor the
    // one with a text id passes is_int64, and `real_id` stays empty.
    if (const json::value* id = reply.is_object() ? reply.as_object().if_contains("orderId") : nullptr;
        id && id->is_int64())
      real_id = std::to_string(id->as_int64());
    // As if the account stream had been faster than the reply. The placeholder then has to go, or
    // the same order would be listed twice.
    if (row.listed_first) start.push_back(OpenOrder{real_id, "BTCUSDT", "BUY", "0.025", 63000.5, conn});
    // Marked under this row's own connection number, so the mark cannot reach an order of another
    // row.
    if (row.cancelled_first) mark_order_cancelled(conn, real_id);
    orders->set(start);

    const std::size_t lines = log.lines().size();
    run(place_account_limit_order(job));
    EXPECT_EQ(without_latency(one_line(lines)), row.line);

    // For the first row this gives other, 5001, twin: the new id takes the placeholder's place.
    // For the row listed first by the stream it gives other, twin, 5003.
    std::vector<OpenOrder> want = {other};
    if (row.id) want.push_back(OpenOrder{row.id, "BTCUSDT", "BUY", "0.025", 63000.5, conn});
    want.push_back(twin);
    if (row.listed_first) want.push_back(OpenOrder{real_id, "BTCUSDT", "BUY", "0.025", 63000.5, conn});
    EXPECT_EQ(orders->get(), want);
  }
}

// Binance and AsterDex answer some refusals with a 200; a portal, a proxy
// or a cut connection gives a 200 of their own. None of them is an order
// placed, cancelled, closed or a leverage set.
TEST_F(OrderTasks, BinanceFamilyTwoHundredsAreReadForTheVenuesVerdict) {
  // Correct JSON by its brackets, but nested 100,000 deep. It must be turned down like a body that
  // is not JSON, without exhausting the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Longer than 300 characters, so the error text shows that a quoted body is cut.
  const std::string portal = "<html><head><title>Wi-Fi</title></head><body>" + std::string(400, '-') + "</body></html>";
  // A page that repeats the request's key header. The quoted text must show "***" in its place,
  // since it ends up in the log.
  const std::string echo = "<html>X-MBX-APIKEY: " + std::string(kKey) + "</html>";
  struct Row {
    const char* name;
    std::string body;
    std::string error;
    bool leverage_ok;  // a leverage reply needs no order in it
  };
  const Row rows[] = {
      {"a refusal beside a 200", R"({"code":-2019,"msg":"Margin is insufficient."})", "-2019: Margin is insufficient.",
       false},
      {"a portal page", portal, "HTTP 200 OK: " + portal.substr(0, 300), false},
      {"a page that echoes the key", echo, "HTTP 200 OK: <html>X-MBX-APIKEY: ***</html>", false},
      {"an empty body", "", "HTTP 200 OK: ", false},
      {"a body cut short", R"({"orderId":4011,"status":"NE)", R"(HTTP 200 OK: {"orderId":4011,"status":"NE)", false},
      {"100 000 levels deep", deep, "HTTP 200 OK: " + deep.substr(0, 300), false},
      {"an object that names no order", "{}", "в ответе биржи нет orderId/status: {}", true},
  };
  // The recorder runs alongside because its events state their own verdict: an order the log calls
  // refused must not be recorded as accepted.
  test_support::TempDir dir;
  RecordingState state;
  Result<std::filesystem::path> file = start_recording_file(state, dir.path() / "orders.jsonl");
  ASSERT_TRUE(file.ok()) << file.error();
  RecorderHandle recorder = current_recorder(*state.current);
  std::uint32_t conn = 1100;
  std::size_t placements = 0;
  for (const AccountClient& client : {binance, aster}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      ++conn;
      // Place and close use POST and cancel uses DELETE on one path, so one body under both
      // methods reaches all three operations.
      for (const char* method : {"POST", "DELETE"}) mock().on(method, "/fapi/v1/order", mock::Reply{.body = row.body});
      mock().on("POST", "/fapi/v1/leverage", mock::Reply{.body = row.body});

      LimitOrderJob job = limit(client, conn);
      job.recorder = recorder;
      // It has the id that the body cut short would have named. If half a reply were believed,
      // this entry would be affected.
      const OpenOrder resting{"4011", "BTCUSDT", "BUY", "0.025", 63000.5, conn};
      // The placeholder comes second, and only it may go. The resting order has to survive the
      // placement and the cancel that follows.
      orders->set({resting, placeholder(job)});
      std::size_t lines = log.lines().size();
      run(place_account_limit_order(job));
      ++placements;
      EXPECT_EQ(without_latency(one_line(lines)), "BTCUSDT BUY 63000.5: ERROR " + row.error + " (N ms)");
      EXPECT_EQ(orders->get(), std::vector<OpenOrder>{resting}) << "the placeholder goes";

      lines = log.lines().size();
      // The entry and the missing mark are both checked afterwards: a mark set by mistake would
      // hide an order that can still be filled.
      run(cancel_account_order(cancel(client, conn, "4011")));
      EXPECT_EQ(one_line(lines), "BTCUSDT cancel ERROR: " + row.error);
      EXPECT_FALSE(is_order_cancelled(conn, "4011")) << "the order still rests";
      EXPECT_EQ(orders->get(), std::vector<OpenOrder>{resting});

      lines = log.lines().size();
      run(close_account_position(close(client, true)));
      EXPECT_EQ(one_line(lines), "BTCUSDT закрыть LONG: ERROR " + row.error);

      // Leverage is set without a log line, and its error is the returned text itself. For "{}"
      // the call succeeds, because no refusal code is in it and no order is expected.
      Result<> lev = run(set_account_leverage(client, "BTCUSDT", 5));
      if (row.leverage_ok) {
        EXPECT_TRUE(lev.ok()) << lev.error();
      } else {
        ASSERT_FALSE(lev.ok());
        EXPECT_EQ(lev.error(), row.error);
      }
    }
  }
  // The recording is closed before it is read, so the events of the last row are in the file too.
  ASSERT_TRUE(stop_recording(state).ok());
  std::size_t responses = 0;
  // Only the limit jobs were given the recorder; the filter leaves their requests aside and keeps
  // the responses.
  for (const auto& [name, data] : recorded_events(*file)) {
    if (name != "limit_response") continue;
    ++responses;
    EXPECT_FALSE(data.at("accepted").as_bool()) << write_json(data);
    EXPECT_TRUE(data.at("order_id").is_null()) << write_json(data);
  }
  // Two clients and seven bodies make fourteen responses. Without this count, the loop above would
  // pass on an empty recording.
  EXPECT_EQ(responses, placements);
}

// The refusal comes from the task and not from the venue: the request count stays the same, yet
// the line is written and the refresh flag raised as for a real failure.
TEST_F(OrderTasks, ReduceOnlyIsRefusedBeforeSendingExceptOnBybit) {
  struct Row {
    const char* name;
    AccountClient client;
    std::string symbol;
  };
  const Row rows[] = {{"binance_usdm", binance, "BTCUSDT"},
                      {"lbank_usdt", lbank, "BTCUSDT"},
                      {"okx_swap", okx, "BTC-USDT-SWAP"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LimitOrderJob job = limit(row.client, 400, "63000.5", "0.025", true, row.symbol);
    // This flag decides the refusal. The label set next to it only replaces the side in the log
    // line.
    job.reduce_only = true;
    job.label = "закрыть SHORT";
    const std::size_t lines = log.lines().size(), sent = request_count();
    run(place_account_limit_order(job));
    // No route was registered for these rows, as no request may be made.
    EXPECT_EQ(request_count(), sent);
    EXPECT_EQ(without_latency(one_line(lines)),
              row.symbol +
                  " закрыть SHORT 63000.5: ERROR Reduce-only limit order is unavailable for this connection (N ms)");
  }

  // Bybit sends it, with the hedge side's index of a reducing sell.
  bybit->position_modes.edit([](auto& m) { m["BTCUSDT"] = PositionMode::hedge; });
  mock().on("POST", "/v5/order/create", mock::Reply{.body = R"({"retCode":0,"result":{"orderId":"bb-9"}})"});
  // A sell that reduces can only belong to a held long.
  LimitOrderJob job = limit(bybit_client, 401, "63000.5", "0.025", false);
  job.reduce_only = true;
  run(place_account_limit_order(job));
  // positionIdx is 1 here, where the one-way orders of the other tests send 0. The job's flag
  // appears as "reduceOnly":true between the sorted names.
  EXPECT_EQ(mock().requests().back().body,
            R"({"category":"linear","orderType":"Limit","positionIdx":1,"price":"63000.5","qty":"0.025",)"
            R"("reduceOnly":true,"side":"Sell","symbol":"BTCUSDT","timeInForce":"GTC"})");
}

// ---- The cancelled-order list --------------------------------------------------------

TEST(CancelledOrders, KeepsTheNewestThousandByConnectionAndId) {
  // Connection numbers of this test alone: the list is process-wide.
  constexpr std::uint32_t kConn = 9001;
  // After 1001 marks the thousand places hold id-2 to id-1001. Marks left by tests that ran before
  // are older, so they have dropped out by then.
  for (int i = 1; i <= 1001; ++i) mark_order_cancelled(kConn, "id-" + std::to_string(i));
  EXPECT_FALSE(is_order_cancelled(kConn, "id-1")) << "the 1001st mark drops the oldest";
  EXPECT_TRUE(is_order_cancelled(kConn, "id-2"));
  EXPECT_TRUE(is_order_cancelled(kConn, "id-1001"));

  // An empty id is ignored. Had it been stored, it would have pushed out id-2, which is now the
  // oldest; the check below would then fail.
  mark_order_cancelled(kConn + 1, "");
  EXPECT_FALSE(is_order_cancelled(kConn + 1, ""));
  EXPECT_TRUE(is_order_cancelled(kConn, "id-2")) << "an empty id took no place";

  // The same id under two connections makes two entries. They push out id-2 and id-3, and id-4
  // becomes the oldest one left.
  mark_order_cancelled(kConn + 2, "same");
  mark_order_cancelled(kConn + 3, "same");
  EXPECT_TRUE(is_order_cancelled(kConn + 2, "same"));
  EXPECT_TRUE(is_order_cancelled(kConn + 3, "same"));
  EXPECT_FALSE(is_order_cancelled(kConn + 4, "same"));
  EXPECT_FALSE(is_order_cancelled(kConn + 2, "Same")) << "ids match byte for byte";
  // Two entries, two places: id-2 and id-3 went.
  EXPECT_FALSE(is_order_cancelled(kConn, "id-3"));
  EXPECT_TRUE(is_order_cancelled(kConn, "id-4"));
}

// ---- Cancel, close and leverage, started as the screen starts them -----------------

TEST_F(OrderTasks, CancelOfADirectClientMarksTheOrderOnlyWhenTheReplyConfirmsIt) {
  // A cancel can end in three ways here: confirmed, which removes the entry and marks the order;
  // accepted without proof, which logs the same line but leaves both alone; and refused, which
  // logs an error.
  struct Row {
    const char* name;
    AccountClient client;
    const char* method;
    const char* path;
    mock::Reply reply;
    std::string target;
    Lines headers;
    std::string body;
    // Null for the proxy's page, whose expected line is too long for the table and is put together
    // below.
    const char* line;
    bool marked;
  };
  // Well over 300 characters, so that the cut of the quoted page is part of the test.
  const std::string page = "<html><head><title>502 Bad Gateway</title></head><body>" + std::string(400, 'x') +
                           "</body></html>";
  // What confirms a cancel differs: Binance must say CANCELED, and Bybit must name the order. A
  // Binance reply with status NEW or a Bybit reply with an empty result counts as sent, and
  // nothing more.
  const Row rows[] = {
      {"binance_usdm", binance, "DELETE", "/fapi/v1/order",
       mock::Reply{.body = R"({"orderId":4011,"status":"CANCELED"})"}, binance_target("/fapi/v1/order",
                                                                                      "symbol=BTCUSDT&orderId=4011"),
       {{"X-MBX-APIKEY", std::string(kKey)}}, "", "BTCUSDT cancel 4011", true},
      {"binance_usdm, another state: only sent", binance, "DELETE", "/fapi/v1/order",
       mock::Reply{.body = R"({"orderId":4011,"status":"NEW"})"},
       binance_target("/fapi/v1/order", "symbol=BTCUSDT&orderId=4011"), {{"X-MBX-APIKEY", std::string(kKey)}}, "",
       "BTCUSDT cancel 4011", false},
      {"binance_usdm, a refusal beside a 200", binance, "DELETE", "/fapi/v1/order",
       mock::Reply{.body = R"({"code":-2011,"msg":"Unknown order sent."})"},
       binance_target("/fapi/v1/order", "symbol=BTCUSDT&orderId=4011"), {{"X-MBX-APIKEY", std::string(kKey)}}, "",
       "BTCUSDT cancel ERROR: -2011: Unknown order sent.", false},
      {"bybit_linear", bybit_client, "POST", "/v5/order/cancel",
       mock::Reply{.body = R"({"retCode":0,"retMsg":"OK","result":{"orderId":"4011","orderLinkId":""}})"},
       "/v5/order/cancel", bybit_headers(R"({"category":"linear","orderId":"4011","symbol":"BTCUSDT"})"),
       R"({"category":"linear","orderId":"4011","symbol":"BTCUSDT"})", "BTCUSDT cancel 4011", true},
      {"bybit_linear, no order named: only sent", bybit_client, "POST", "/v5/order/cancel",
       mock::Reply{.body = R"({"retCode":0,"retMsg":"OK","result":{}})"}, "/v5/order/cancel",
       bybit_headers(R"({"category":"linear","orderId":"4011","symbol":"BTCUSDT"})"),
       R"({"category":"linear","orderId":"4011","symbol":"BTCUSDT"})", "BTCUSDT cancel 4011", false},
      // LBank's reply names no order: sent, and left to the refresh.
      {"lbank_usdt", lbank, "POST", "/cfd/action/v1.0/SendOrderAction",
       mock::Reply{.body = R"({"code":200,"msg":"ok","data":null})"}, "/cfd/action/v1.0/SendOrderAction",
       lbank_headers(), R"({"ActionFlag":"1","OrderSysID":"4011"})", "BTCUSDT cancel 4011", false},
      {"a refusal", binance, "DELETE", "/fapi/v1/order",
       mock::Reply{.status = 400, .body = R"({"code":-2011,"msg":"Unknown order sent."})"},
       binance_target("/fapi/v1/order", "symbol=BTCUSDT&orderId=4011"), {{"X-MBX-APIKEY", std::string(kKey)}}, "",
       R"(BTCUSDT cancel ERROR: HTTP 400 Bad Request: {"code":-2011,"msg":"Unknown order sent."})", false},
      {"a proxy's HTML page", binance, "DELETE", "/fapi/v1/order",
       mock::Reply{.status = 502, .body = page, .content_type = "text/html"},
       binance_target("/fapi/v1/order", "symbol=BTCUSDT&orderId=4011"), {{"X-MBX-APIKEY", std::string(kKey)}}, "",
       nullptr, false},
  };
  // The page is quoted up to its 300th character, after the status line.
  const std::string page_line = "BTCUSDT cancel ERROR: HTTP 502 Bad Gateway: " + page.substr(0, 300);
  std::uint32_t conn = 600;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ++conn;
    mock().on(row.method, row.path, row.reply);
    // Two connections hold an order with the same id. Only the first is cancelled, so a removal or
    // a mark that looked at the id alone would show up on the second.
    const std::vector<OpenOrder> start = {{"4011", "BTCUSDT", "BUY", "0.025", 63000.5, conn},
                                          {"4011", "BTCUSDT", "BUY", "0.025", 63000.5, conn + 1000}};
    orders->set(start);
    const std::size_t lines = log.lines().size(), sent = request_count();
    run(cancel_account_order(cancel(row.client, conn, "4011")));

    ASSERT_EQ(request_count(), sent + 1);
    const mock::Request got = mock().requests().back();
    EXPECT_EQ(got.method, row.method);
    EXPECT_EQ(got.target, row.target);
    EXPECT_EQ(our_lines(got), row.headers);
    EXPECT_EQ(got.body, row.body);
    EXPECT_EQ(one_line(lines), row.line ? std::string(row.line) : page_line);
    // A confirmed cancel takes its entry at once; anything else leaves it to
    // the refresh, which lists the order again while it still rests.
    const std::vector<OpenOrder> want = row.marked ? std::vector<OpenOrder>{start[1]} : start;
    // Also compared for the refused and the merely accepted rows, where the list has to be exactly
    // as it was.
    EXPECT_EQ(orders->get(), want);
    // The mark and the removal go together. The mark is what keeps a late placement reply or
    // listing from bringing the order back.
    EXPECT_EQ(is_order_cancelled(conn, "4011"), row.marked);
    EXPECT_FALSE(is_order_cancelled(conn + 1000, "4011"));
  }
}

// The session cancels go one step further than the direct ones: an order the venue no longer knows
// is treated as gone, although the cancel itself was refused. The recording keeps the two facts
// apart as "accepted" and "no_longer_open".
TEST_F(OrderTasks, CancelOfAVenueSessionActsOnWhatTheVenueKnows) {
  test_support::TempDir dir;
  RecordingState state;
  Result<std::filesystem::path> file = start_recording_file(state, dir.path() / "cancels.jsonl");
  ASSERT_TRUE(file.ok()) << file.error();
  RecorderHandle recorder = current_recorder(*state.current);
  AccountClient bitget{placement_test::order_session("bitget_usdt", "BTCUSDT")};
  AccountClient kucoin{placement_test::order_session("kucoin_usdt", "XBTUSDTM")};
  // Bitget's refusal for an order it cannot find. The list of pending orders is answered as empty,
  // so nothing at the mock contradicts it.
  const std::string gone = R"({"code":"43001","msg":"The order does not exist","requestTime":1,"data":null})";
  const std::string empty_list = R"({"code":"00000","msg":"success","data":{"entrustedList":null}})";
  const std::string page = "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>";
  struct Row {
    const char* name;
    AccountClient client;
    const char* symbol;
    // Method and reply; the path is shared by all entries of a row.
    std::vector<std::pair<const char*, mock::Reply>> replies;  // method, reply; by path below
    const char* path;
    bool english;
    std::string line;
    // Stands for two results at once, the entry's removal and the mark, because they have to
    // agree.
    bool removed;  // the entry left the list and the order is marked
    // The "%" marks where the row's connection number goes, which is only known in the loop.
    const char* response;
  };
  // The first two rows differ only in the id the venue names. A reply for 99 does not prove that
  // 4011 was cancelled, so the entry stays; a reply for 4011 does. Both are recorded as accepted.
  const Row rows[] = {
      {"accepted only: the entry waits", bitget, "BTCUSDT",
       {{"POST", mock::Reply{.body = R"({"code":"00000","msg":"success","data":{"orderId":"99","clientOid":"c"}})"}}},
       "/api/v2/mix/order/cancel-order", false, "BTCUSDT cancel 4011", false,
       R"({"accepted":true,"connection":%,"no_longer_open":false,"order_id":"4011","symbol":"BTCUSDT"})"},
      {"confirmed: gone at once", bitget, "BTCUSDT",
       {{"POST",
         mock::Reply{.body = R"({"code":"00000","msg":"success","data":{"orderId":"4011","clientOid":"c"}})"}}},
       "/api/v2/mix/order/cancel-order", false, "BTCUSDT cancel 4011", true,
       R"({"accepted":true,"connection":%,"no_longer_open":false,"order_id":"4011","symbol":"BTCUSDT"})"},
      {"no longer open, Russian", bitget, "BTCUSDT", {{"POST", mock::Reply{.status = 400, .body = gone}}},
       "/api/v2/mix/order/cancel-order", false, "BTCUSDT: ордер 4011 уже отсутствует среди открытых", true,
       R"({"accepted":false,"connection":%,"no_longer_open":true,"order_id":"4011","symbol":"BTCUSDT"})"},
      {"no longer open, English", bitget, "BTCUSDT", {{"POST", mock::Reply{.status = 400, .body = gone}}},
       "/api/v2/mix/order/cancel-order", true, "BTCUSDT: order 4011 is no longer open", true,
       R"({"accepted":false,"connection":%,"no_longer_open":true,"order_id":"4011","symbol":"BTCUSDT"})"},
      {"KuCoin behind a proxy's page", kucoin, "XBTUSDTM",
       {{"DELETE", mock::Reply{.status = 502, .body = page, .content_type = "text/html"}}}, "/api/v1/orders/4011",
       false, "XBTUSDTM cancel ERROR: " + page + " (HTTP 502 Bad Gateway)", false,
       R"({"accepted":false,"connection":%,"no_longer_open":false,"order_id":"4011","symbol":"XBTUSDTM"})"},
  };
  mock().on("GET", "/api/v2/mix/order/orders-pending", mock::Reply{.body = empty_list});
  std::uint32_t conn = 650;
  std::vector<std::string> responses;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Has to be in place before the task runs, since the task words its line in the language it
    // finds.
    LanguageScope language(row.english);
    ++conn;
    for (const auto& [method, reply] : row.replies) mock().on(method, row.path, reply);
    const OpenOrder entry{"4011", row.symbol, "BUY", "0.025", 63000.5, conn};
    const OpenOrder other{"4011", row.symbol, "BUY", "0.025", 63000.5, conn + 1000};
    // As in the test above, the second entry has the same id on another connection and must stay.
    orders->set({entry, other});
    CancelJob job = cancel(row.client, conn, "4011", row.symbol);
    job.recorder = recorder;
    const std::size_t lines = log.lines().size();
    run(cancel_account_order(job));
    EXPECT_EQ(one_line(lines), row.line);
    const std::vector<OpenOrder> want = row.removed ? std::vector<OpenOrder>{other} : std::vector<OpenOrder>{entry, other};
    EXPECT_EQ(orders->get(), want);
    EXPECT_EQ(is_order_cancelled(conn, "4011"), row.removed);
    std::string response = row.response;
    // For the first row "%" becomes 651, giving "connection":651.
    response.replace(response.find('%'), 1, std::to_string(conn));
    responses.push_back(response);
  }
  // Closes the file before it is read, so that the last response is not missed.
  ASSERT_TRUE(stop_recording(state).ok());
  std::vector<std::string> got;
  for (const auto& [name, data] : recorded_events(*file))
    if (name == "cancel_response") got.push_back(write_json(data));
  // The responses are compared as one list, so their number and their order have to match the rows
  // as well.
  EXPECT_EQ(got, responses);
}

// Rows cover both sides, both languages and a refusal. The close order has no result to return, so
// its outcome is read from the one log line.
TEST_F(OrderTasks, CloseSendsTheOppositeSideReduceOnlyAndLogsInTheUsersLanguage) {
  struct Row {
    const char* name;
    AccountClient client;
    // The position's side. The expected request has the opposite one.
    bool is_long;
    bool english;
    const char* path;
    mock::Reply reply;
    std::string target;
    std::string body;
    const char* line;
  };
  // Binance and Bybit mark a close with reduceOnly. LBank instead gets OffsetFlag "1" and the side
  // of the position in PosiDirection: closing a long sends Direction "1" with PosiDirection "0",
  // and closing a short the reverse.
  const Row rows[] = {
      {"binance_usdm long, English", binance, true, true, "/fapi/v1/order",
       mock::Reply{.body = R"({"orderId":1,"status":"NEW"})"},
       binance_target("/fapi/v1/order", "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.5&reduceOnly=true"), "",
       "BTCUSDT close LONG 0.5"},
      {"aster_usdm short, Russian", aster, false, false, "/fapi/v1/order",
       mock::Reply{.body = R"({"orderId":2,"status":"NEW"})"},
       binance_target("/fapi/v1/order", "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.5&reduceOnly=true"), "",
       "BTCUSDT закрыть SHORT 0.5"},
      {"bybit_linear long, Russian", bybit_client, true, false, "/v5/order/create",
       mock::Reply{.body = R"({"retCode":0,"result":{"orderId":"c1"}})"}, "/v5/order/create",
       R"({"category":"linear","orderType":"Market","positionIdx":0,"qty":"0.5","reduceOnly":true,"side":"Sell",)"
       R"("symbol":"BTCUSDT"})",
       "BTCUSDT закрыть LONG 0.5"},
      {"bybit_linear short, English", bybit_client, false, true, "/v5/order/create",
       mock::Reply{.body = R"({"retCode":0,"result":{"orderId":"c2"}})"}, "/v5/order/create",
       R"({"category":"linear","orderType":"Market","positionIdx":0,"qty":"0.5","reduceOnly":true,"side":"Buy",)"
       R"("symbol":"BTCUSDT"})",
       "BTCUSDT close SHORT 0.5"},
      {"lbank_usdt long, English", lbank, true, true, "/cfd/cff/v1/SendOrderInsert",
       mock::Reply{.body = R"({"code":200,"data":{"OrderSysID":"9"}})"}, "/cfd/cff/v1/SendOrderInsert",
       R"({"Direction":"1","ExchangeID":"Exchange","InstrumentID":"BTCUSDT","OffsetFlag":"1","OrderPriceType":"4",)"
       R"("OrderType":"1","PosiDirection":"0","Volume":"0.5"})",
       "BTCUSDT close LONG 0.5"},
      {"lbank_usdt short, Russian", lbank, false, false, "/cfd/cff/v1/SendOrderInsert",
       mock::Reply{.body = R"({"code":200,"data":{"OrderSysID":"9"}})"}, "/cfd/cff/v1/SendOrderInsert",
       R"({"Direction":"0","ExchangeID":"Exchange","InstrumentID":"BTCUSDT","OffsetFlag":"1","OrderPriceType":"4",)"
       R"("OrderType":"1","PosiDirection":"1","Volume":"0.5"})",
       "BTCUSDT закрыть SHORT 0.5"},
      {"a refused close, Russian", binance, true, false, "/fapi/v1/order",
       mock::Reply{.status = 400, .body = R"({"code":-2022,"msg":"ReduceOnly Order is rejected."})"},
       binance_target("/fapi/v1/order", "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.5&reduceOnly=true"), "",
       R"(BTCUSDT закрыть LONG: ERROR HTTP 400 Bad Request: {"code":-2022,"msg":"ReduceOnly Order is rejected."})"},
      {"a refused close, English", lbank, false, true, "/cfd/cff/v1/SendOrderInsert",
       mock::Reply{.body = R"({"code":23001,"message":"no position"})"}, "/cfd/cff/v1/SendOrderInsert",
       R"({"Direction":"0","ExchangeID":"Exchange","InstrumentID":"BTCUSDT","OffsetFlag":"1","OrderPriceType":"4",)"
       R"("OrderType":"1","PosiDirection":"1","Volume":"0.5"})",
       "BTCUSDT close SHORT: ERROR 23001 no position"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LanguageScope language(row.english);
    mock().on("POST", row.path, row.reply);
    const std::size_t lines = log.lines().size(), sent = request_count();
    run(close_account_position(close(row.client, row.is_long)));
    // Holds for the refused rows too: a refusal by the venue is not tried again.
    ASSERT_EQ(request_count(), sent + 1);
    const mock::Request got = mock().requests().back();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, row.target);
    EXPECT_EQ(got.body, row.body);
    EXPECT_EQ(one_line(lines), row.line);
  }
}

// The result comes back to the caller and is not logged, so this test looks at the returned value
// and the request alone.
TEST_F(OrderTasks, LeverageIsOneRequestPerKindAndBybitsAlreadySetIsASuccess) {
  struct Row {
    const char* name;
    AccountClient client;
    std::uint32_t leverage;
    const char* path;
    const char* reply;
    std::string target;
    std::string body;
    // Compared word for word; a row with an error must fail with exactly this text.
    const char* error;  // nullptr: success
  };
  // Bybit answers 110043 when the leverage already has the wanted value, and the trader has then
  // got what was asked, so it counts as success. Another non-zero code, 10001 here, is an error.
  // Bybit takes the figure as texts for both sides, LBank as integers, and Binance once in the
  // query.
  const Row rows[] = {
      {"binance_usdm", binance, 1, "/fapi/v1/leverage", R"({"leverage":1,"symbol":"BTCUSDT"})",
       binance_target("/fapi/v1/leverage", "symbol=BTCUSDT&leverage=1"), "", nullptr},
      {"bybit_linear: texts", bybit_client, 20, "/v5/position/set-leverage", R"({"retCode":0,"result":{}})",
       "/v5/position/set-leverage", R"({"buyLeverage":"20","category":"linear","sellLeverage":"20","symbol":"BTCUSDT"})",
       nullptr},
      {"bybit_linear: 110043, already so", bybit_client, 20, "/v5/position/set-leverage",
       R"({"retCode":110043,"retMsg":"leverage not modified","result":{}})", "/v5/position/set-leverage",
       R"({"buyLeverage":"20","category":"linear","sellLeverage":"20","symbol":"BTCUSDT"})", nullptr},
      {"bybit_linear: another code", bybit_client, 200, "/v5/position/set-leverage",
       R"({"retCode":10001,"retMsg":"leverage invalid","result":{}})", "/v5/position/set-leverage",
       R"({"buyLeverage":"200","category":"linear","sellLeverage":"200","symbol":"BTCUSDT"})",
       "10001: leverage invalid"},
      {"lbank_usdt: integers", lbank, 125, "/cfd/position/v1/setMultiLeverage", R"({"code":200,"data":{}})",
       "/cfd/position/v1/setMultiLeverage", R"({"instrumentID":"BTCUSDT","longLeverage":125,"shortLeverage":125})",
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mock().on("POST", row.path, mock::Reply{.body = row.reply});
    const std::size_t sent = request_count();
    Result<> r = run(set_account_leverage(row.client, "BTCUSDT", row.leverage));
    // Setting the same value twice must still send: nothing is remembered from the row before.
    ASSERT_EQ(request_count(), sent + 1);
    const mock::Request got = mock().requests().back();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, row.target);
    EXPECT_EQ(got.body, row.body);
    if (row.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), row.error);
    } else {
      EXPECT_TRUE(r.ok()) << r.error();
    }
  }
}

// ---- Bad input ----------------------------------------------------------------------

TEST_F(OrderTasks, TextsThatWouldChangeASignedRequestSendNothing) {
  struct Row {
    const char* name;
    // Takes the fixture as an argument, so the job is built only when its row runs and not while
    // the table is filled.
    std::function<net::awaitable<void>(OrderTasks&)> task;
    bool english;
    const char* line;
  };
  // The member pointer selects which of the fixture's clients gets the order. The inner lambda
  // copies all the texts, because the parameters are gone by the time the row runs it.
  auto limit_with = [](AccountClient OrderTasks::*client, std::string symbol, std::string price, std::string qty) {
    return [=](OrderTasks& t) {
      return place_account_limit_order(t.limit(t.*client, 700, price, qty, true, symbol));
    };
  };
  // Each text would alter the request if it were pasted in as it is: "&" starts a new parameter,
  // "/" changes a path, and an empty id names no order. The error line quotes the offending text,
  // so the trader sees which field is meant.
  const Row rows[] = {
      {"a parameter after the symbol", limit_with(&OrderTasks::binance, "BTCUSDT&side=SELL", "63000.5", "0.025"),
       false, "BTCUSDT&side=SELL BUY 63000.5: ERROR недопустимое значение «BTCUSDT&side=SELL» (N ms)"},
      {"a parameter after the price", limit_with(&OrderTasks::bybit_client, "BTCUSDT", "1&quantity=9", "0.025"),
       false, "BTCUSDT BUY 1&quantity=9: ERROR недопустимое значение «1&quantity=9» (N ms)"},
      {"two points in the quantity", limit_with(&OrderTasks::lbank, "BTCUSDT", "63000.5", "0.0.25"), true,
       "BTCUSDT BUY 63000.5: ERROR invalid value \"0.0.25\" (N ms)"},
      {"a path in the symbol", limit_with(&OrderTasks::okx, "../v5/account", "63000.5", "0.025"), false,
       "../v5/account BUY 63000.5: ERROR недопустимое значение «../v5/account» (N ms)"},
      {"a parameter after the order id",
       [](OrderTasks& t) { return cancel_account_order(t.cancel(t.binance, 701, "1&orderId=2")); }, false,
       "BTCUSDT cancel ERROR: недопустимое значение «1&orderId=2»"},
      {"a path in the cancel's symbol",
       [](OrderTasks& t) { return cancel_account_order(t.cancel(t.bybit_client, 701, "42", "BTC/../USDT")); },
       true, "BTC/../USDT cancel ERROR: invalid value \"BTC/../USDT\""},
      {"a placeholder-less empty id",
       [](OrderTasks& t) { return cancel_account_order(t.cancel(t.lbank, 701, "")); }, false,
       "BTCUSDT cancel ERROR: недопустимое значение «»"},
      {"a parameter after the close size",
       [](OrderTasks& t) { return close_account_position(t.close(t.binance, true, "0.5&reduceOnly=false")); }, false,
       "BTCUSDT закрыть LONG: ERROR недопустимое значение «0.5&reduceOnly=false»"},
      {"a blank in the close's symbol",
       [](OrderTasks& t) { return close_account_position(t.close(t.lbank, false, "0.5", "BTC USDT")); }, true,
       "BTC USDT close SHORT: ERROR invalid value \"BTC USDT\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LanguageScope language(row.english);
    // Both numbers are taken before the task: the log must grow by one line and the request count
    // not at all.
    const std::size_t lines = log.lines().size(), sent = request_count();
    run(row.task(*this));
    EXPECT_EQ(without_latency(one_line(lines)), row.line);
    EXPECT_EQ(request_count(), sent) << "nothing reaches the venue";
  }
  // Leverage has no log line, so the returned error is checked. No LanguageScope is active at this
  // point, and the text is the Russian one.
  const std::size_t sent = request_count();
  Result<> lev = run(set_account_leverage(binance, "BTCUSDT&leverage=125", 5));
  ASSERT_FALSE(lev.ok());
  EXPECT_EQ(lev.error(), "недопустимое значение «BTCUSDT&leverage=125»");
  EXPECT_EQ(request_count(), sent);
}

// Some refusals come with an HTTP error and some inside a 200. Both must end in an ERROR line, a
// removed placeholder and a single request.
TEST_F(OrderTasks, VenueRefusalsAreLoggedAsTheClientWroteThemAndNotRetried) {
  struct Row {
    const char* name;
    AccountClient client;
    std::string symbol;
    const char* path;
    mock::Reply reply;
    // Null where the text after "ERROR " is left open; only the start of the line is then
    // compared.
    const char* line;
  };
  // Binance's body is quoted whole after the HTTP status, while OKX and Bybit are shown as code
  // and message. Bybit's refusal came with a 200, so its line has no HTTP status.
  const Row rows[] = {
      {"Binance: a time outside the window", binance, "BTCUSDT", "/fapi/v1/order",
       mock::Reply{.status = 400,
                   .body = R"({"code":-1021,"msg":"Timestamp for this request is outside of the recvWindow."})"},
       R"(BTCUSDT BUY 63000.5: ERROR HTTP 400 Bad Request: {"code":-1021,"msg":"Timestamp for this request is outside of the recvWindow."} (N ms))"},
      {"OKX: rejected keys", okx, "BTC-USDT-SWAP", "/api/v5/trade/order",
       mock::Reply{.status = 401, .body = R"({"msg":"Invalid Sign","code":"50113"})"},
       "BTC-USDT-SWAP BUY 63000.5: ERROR 50113: Invalid Sign (HTTP 401 Unauthorized) (N ms)"},
      {"Bybit: a refusal", bybit_client, "BTCUSDT", "/v5/order/create",
       mock::Reply{.body = R"({"retCode":110007,"retMsg":"ab not enough for new order","result":{}})"},
       "BTCUSDT BUY 63000.5: ERROR 110007: ab not enough for new order (N ms)"},
      {"LBank: the session ended", lbank, "BTCUSDT", "/cfd/cff/v1/SendOrderInsert",
       mock::Reply{.body = R"({"code":401,"message":"token expired"})"}, nullptr},
  };
  std::uint32_t conn = 800;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ++conn;
    mock().on("POST", row.path, row.reply);
    const LimitOrderJob job = limit(row.client, conn, "63000.5", "0.025", true, row.symbol);
    // A resting order of the same connection and symbol. A cleanup that went by connection instead
    // of by placeholder id would remove it.
    const OpenOrder kept{"77", row.symbol, "SELL", "1", 64000, conn};
    orders->set({kept, placeholder(job)});
    const std::size_t lines = log.lines().size(), sent = request_count();
    run(place_account_limit_order(job));
    EXPECT_EQ(request_count(), sent + 1) << "no retry";
    const std::string line = without_latency(one_line(lines));
    if (row.line)
      EXPECT_EQ(line, row.line);
    else
      EXPECT_THAT(line, testing::StartsWith("BTCUSDT BUY 63000.5: ERROR "));
    EXPECT_EQ(orders->get(), std::vector<OpenOrder>{kept}) << "only this order's placeholder goes";
  }
}

// ---- The recorder --------------------------------------------------------------------

TEST_F(OrderTasks, RecorderSeesRequestAndResponseUnderOneNumberAndNoSecret) {
  // Two placements and a cancel run with the recorder, two more placements without. The events are
  // compared in full, and then the log and the recording are searched for everything secret that
  // was used.
  test_support::TempDir dir;
  RecordingState state;
  Result<std::filesystem::path> file = start_recording_file(state, dir.path() / "orders.jsonl");
  ASSERT_TRUE(file.ok()) << file.error();
  RecorderHandle recorder = current_recorder(*state.current);
  ASSERT_TRUE(recorder);

  // Two replies for one route, used in order: the first order is accepted and the second is turned
  // away with a 401.
  mock().on("POST", "/fapi/v1/order",
            std::vector<mock::Reply>{mock::Reply{.body = R"({"orderId":4011,"status":"NEW"})"},
                                     mock::Reply{.status = 401, .body = R"({"code":-2015,"msg":"Invalid API-key."})"}});
  mock().on("DELETE", "/fapi/v1/order", mock::Reply{.body = R"({"orderId":4011,"status":"CANCELED"})"});
  mock().on("POST", "/cfd/cff/v1/SendOrderInsert", mock::Reply{.body = R"({"code":200,"data":{"OrderSysID":"8"}})"});
  LimitOrderJob first = limit(binance, 901);
  first.recorder = recorder;
  LimitOrderJob second = limit(binance, 901, "62000", "0.5", false);
  second.recorder = recorder;
  CancelJob cancel_job = cancel(binance, 901, "4011");
  cancel_job.recorder = recorder;
  // Run one after another, so the events have a definite order in the file.
  run(place_account_limit_order(first));
  run(place_account_limit_order(second));
  run(cancel_account_order(cancel_job));
  // Without a recorder the task records nothing, even while one runs.
  mock().on("POST", "/v5/order/create", mock::Reply{.body = R"({"retCode":0,"result":{"orderId":"bb-3"}})"});
  // These jobs have no recorder, so they must add no event. They still write log lines and put a
  // token and a Bybit signature on the wire, which the search at the end needs.
  run(place_account_limit_order(limit(lbank, 902)));
  run(place_account_limit_order(limit(bybit_client, 903)));
  ASSERT_TRUE(stop_recording(state).ok());

  auto events = recorded_events(*file);
  // Changes the events in place: the latency must be a whole number, and is then set to zero so
  // that the rest can be compared as text.
  for (auto& [name, data] : events)
    if (data.contains("latency_ms")) {
      EXPECT_TRUE(data["latency_ms"].is_int64()) << name;
      data["latency_ms"] = 0;
    }
  // The number under "request" ties each response to its request, 1 for the accepted order and 2
  // for the refused one. A refused order has a null id. The cancel events have no number and are
  // matched by their order id.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"limit_request",
       R"({"connection":901,"price":"63000.5","quantity":"0.025","reduce_only":false,"request":1,"side":"BUY","symbol":"BTCUSDT"})"},
      {"limit_response",
       R"({"accepted":true,"connection":901,"latency_ms":0,"order_id":"4011","request":1,"symbol":"BTCUSDT"})"},
      {"limit_request",
       R"({"connection":901,"price":"62000","quantity":"0.5","reduce_only":false,"request":2,"side":"SELL","symbol":"BTCUSDT"})"},
      {"limit_response",
       R"({"accepted":false,"connection":901,"latency_ms":0,"order_id":null,"request":2,"symbol":"BTCUSDT"})"},
      {"cancel_request", R"({"connection":901,"order_id":"4011","symbol":"BTCUSDT"})"},
      {"cancel_response",
       R"({"accepted":true,"connection":901,"no_longer_open":false,"order_id":"4011","symbol":"BTCUSDT"})"},
  };
  // The sizes must agree before the loop indexes both lists.
  ASSERT_EQ(events.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].first, want[i].first);
    EXPECT_EQ(write_json(events[i].second), want[i].second);
  }

  // Neither the log nor the recording holds a credential or a signature.
  std::ifstream in(*file, std::ios::binary);
  // The file and the log are joined into one text, so one search covers both.
  std::string everything((std::istreambuf_iterator<char>(in)), {});
  for (const std::string& line : log.lines()) everything += line + "\n";
  // The fixed credentials come first; the signatures are then collected from the requests that
  // really went out.
  std::vector<std::string> secrets = {std::string(kKey), std::string(kSecret), kToken};
  for (const mock::Request& r : mock().requests()) {
    // The signature is the last parameter of a Binance query, so the text after the 10 characters
    // of "signature=" is all of it.
    const std::size_t at = r.query.find("signature=");
    if (at != std::string::npos) secrets.push_back(r.query.substr(at + 10));
    if (r.has_header("X-BAPI-SIGN")) secrets.push_back(r.header("X-BAPI-SIGN"));
  }
  // Three credentials, a signature each for two Binance orders and one cancel, and one for the
  // Bybit order make seven. If the collecting loop missed any, the search below would pass without
  // having looked for it.
  ASSERT_EQ(secrets.size(), 7u) << "three Binance signatures and one Bybit signature";
  for (const std::string& secret : secrets) EXPECT_THAT(everything, testing::Not(HasSubstr(secret)));
}

// ---- A connection that drops after reading the request ----------------------------

// Answers `ok`, except the second request, which it reads and drops without
// a byte of reply (a venue that went away mid-request).
mock::Handler drop_the_second(std::string ok) {
  // Held by a shared pointer, so that copies of the handler go on counting together.
  auto seen = std::make_shared<std::atomic<int>>(0);
  return [ok = std::move(ok), seen](const mock::Request&) {
    mock::Reply r{.body = ok};
    // The count is raised before the comparison: request 1 is answered, request 2 is dropped, and
    // any later one would be answered again. A copy sent after the drop would thus succeed and be
    // seen in the stored requests.
    r.drop = ++*seen == 2;
    return r;
  };
}

// The venue reads an order, a cancel or a close from a warm kept-alive
// connection and closes it without a reply. The task sends it once (the
// same bytes again would be a second order the venue cannot tell from the
// first), tells the trader that the outcome is unknown, and asks for the
// open orders and positions at once. Over plain HTTP/1.1 and over TLS.
TEST(OrderTasksDroppedConnection, EachOrderCancelAndCloseGoesOutOnceAndItsOutcomeIsUnknown) {
  // What a row does with its client. The lambda in the loop turns it into the matching job.
  enum class Op { order, cancel, close };
  struct Row {
    const char* name;
    const char* venue;  // the client's venue id
    Op op;
    const char* method;
    const char* path;
    const char* reply;
    const char* symbol;
  };
  // The reply is a success for its operation, so the first task of a row ends without an error and
  // the connection stays open for the second.
  const Row rows[] = {
      {"binance_usdm order", "binance_usdm", Op::order, "POST", "/fapi/v1/order", R"({"orderId":4011,"status":"NEW"})",
       "BTCUSDT"},
      {"binance_usdm cancel", "binance_usdm", Op::cancel, "DELETE", "/fapi/v1/order",
       R"({"orderId":4011,"status":"CANCELED"})", "BTCUSDT"},
      {"binance_usdm close", "binance_usdm", Op::close, "POST", "/fapi/v1/order", R"({"orderId":1,"status":"NEW"})",
       "BTCUSDT"},
      {"bybit_linear order", "bybit_linear", Op::order, "POST", "/v5/order/create",
       R"({"retCode":0,"retMsg":"OK","result":{"orderId":"bb-77","orderLinkId":""}})", "BTCUSDT"},
      {"bybit_linear cancel", "bybit_linear", Op::cancel, "POST", "/v5/order/cancel",
       R"({"retCode":0,"retMsg":"OK","result":{"orderId":"4011","orderLinkId":""}})", "BTCUSDT"},
      {"bybit_linear close", "bybit_linear", Op::close, "POST", "/v5/order/create",
       R"({"retCode":0,"retMsg":"OK","result":{"orderId":"c1"}})", "BTCUSDT"},
      {"okx_swap order", "okx_swap", Op::order, "POST", "/api/v5/trade/order",
       R"({"code":"0","msg":"","data":[{"ordId":"okx-1","clOrdId":"","sCode":"0","sMsg":""}]})", "BTC-USDT-SWAP"},
      {"okx_swap cancel", "okx_swap", Op::cancel, "POST", "/api/v5/trade/cancel-order",
       R"({"code":"0","msg":"","data":[{"ordId":"4011","clOrdId":"","sCode":"0","sMsg":""}]})", "BTC-USDT-SWAP"},
      {"okx_swap close", "okx_swap", Op::close, "POST", "/api/v5/trade/close-position",
       R"({"code":"0","msg":"","data":[{"instId":"BTC-USDT-SWAP","posSide":"net"}]})", "BTC-USDT-SWAP"},
      {"binance_spot order", "binance_spot", Op::order, "POST", "/api/v3/order",
       R"({"symbol":"BTCUSDT","orderId":77,"status":"NEW"})", "BTCUSDT"},
      {"binance_spot cancel", "binance_spot", Op::cancel, "DELETE", "/api/v3/order",
       R"({"symbol":"BTCUSDT","orderId":77,"status":"CANCELED"})", "BTCUSDT"},
      {"binance_spot close", "binance_spot", Op::close, "POST", "/api/v3/order",
       R"({"symbol":"BTCUSDT","orderId":78,"status":"FILLED"})", "BTCUSDT"},
  };
  Runtime rt{2};
  AppLog log;
  // The whole table runs twice, with new hosts and new clients for each transport, so no
  // connection from the plain pass can be reused in the TLS pass.
  for (const bool tls : {false, true}) {
    spot_test::SpotHosts hosts({url_base(binance_family_venue("binance_usdm")->rest_base)}, mock::Options{.tls = tls});
    // Set before the clients are made and kept until the end of the pass: the TLS clients need the
    // mock's own certificate authority to accept its certificate.
    loopback::ScopedEnv ca("VANTREL_CA_FILE", hosts.venue.cert_file());
    // One client per venue for both of its operations, as a connection has.
    BybitClientPtr bybit = client_test::stopped(new_bybit_client("bybit_linear", kKey, kSecret));
    // With the mode unknown a Bybit order would read the position list first, which the mock does
    // not answer here.
    bybit->position_modes.edit([](auto& m) { m["BTCUSDT"] = PositionMode::one_way; });
    // The rows of one venue share its client and so its open connection.
    const std::vector<std::pair<std::string, AccountClient>> clients = {
        {"binance_usdm", AccountClient(client_test::stopped(binance_client_for("binance_usdm", kKey, kSecret)))},
        {"bybit_linear", AccountClient(bybit)},
        {"okx_swap", AccountClient(placement_test::order_session("okx_swap", "BTC-USDT-SWAP"))},
        {"binance_spot", AccountClient(spot_test::spot_session("binance_spot"))},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(fmt::format("{}, {}", tls ? "TLS" : "plain HTTP/1.1", row.name));
      // The result of the search is dereferenced directly, so a new row needs its venue in
      // `clients` above.
      const AccountClient& client =
          std::find_if(clients.begin(), clients.end(), [&](const auto& c) { return c.first == row.venue; })->second;
      // A new handler per row starts its count from zero, which makes the row's second request the
      // dropped one.
      hosts.venue.on(row.method, row.path, drop_the_second(row.reply));
      OpenOrderList orders = make_shared_slot<std::vector<OpenOrder>>();
      RefreshFlag refresh = std::make_shared<std::atomic<bool>>(false);
      // Not a coroutine itself: each call fills a new job with the same texts and returns the
      // awaitable of the real task. Calling it twice therefore stands for two separate clicks by
      // the trader. The shared order list stays empty, as only the wire, the log and the flag
      // matter here.
      auto task = [&]() -> net::awaitable<void> {
        switch (row.op) {
          case Op::order: {
            LimitOrderJob job{.client = client};
            job.side_text = job.label = "BUY";
            job.symbol = row.symbol;
            job.price = "63000.5";
            job.quantity = "0.025";
            job.placeholder_id = "pending-1";
            job.open_orders = orders;
            job.refresh_flag = refresh;
            job.log = &log;
            job.connection = 7;
            job.leverage = 10;
            job.is_buy = true;
            return place_account_limit_order(job);
          }
          case Op::cancel: {
            CancelJob job{.client = client};
            job.symbol = row.symbol;
            job.order_id = "4011";
            job.open_orders = orders;
            job.refresh_flag = refresh;
            job.log = &log;
            job.connection = 7;
            return cancel_account_order(job);
          }
          case Op::close: {
            CloseJob job{.client = client};
            job.symbol = row.symbol;
            job.quantity = "0.5";
            job.is_long = true;
            job.refresh_flag = refresh;
            job.log = &log;
            return close_account_position(job);
          }
        }
        // Reached only if `op` is none of the three values; it gives the lambda a return on every
        // path.
        return close_account_position(CloseJob{.client = client});
      };
      // Only requests with the row's method and path count, so any other read a client makes does
      // not disturb the numbers.
      auto ours = [&] {
        std::vector<mock::Request> out;
        for (const mock::Request& r : hosts.venue.requests())
          if (r.method == row.method && r.path == row.path) out.push_back(r);
        return out;
      };
      // Not zero in every row: an order and a close of one venue share method and path. When the
      // binance_usdm close starts, the two requests of the order row are already in the list.
      const std::size_t before = ours().size();

      block_on(rt, task());  // answered: the connection is warm
      // Makes sure that the first task really succeeded. Otherwise the error found after the
      // second could have an unrelated cause.
      const std::string answered = log.lines().back();
      EXPECT_THAT(answered, testing::Not(HasSubstr("ERROR"))) << answered;
      // Every task raises the flag, so it is lowered here; the check at the end then speaks for
      // the dropped request alone.
      refresh->store(false);
      block_on(rt, task());  // read and dropped
      const std::vector<mock::Request> sent = ours();
      // One answered and one dropped request. A third would be a copy of an order whose fate is
      // unknown.
      ASSERT_EQ(sent.size(), before + 2) << "one request per task, never a copy";
      // Equal connection numbers prove that the dropped request travelled on the connection the
      // first one had opened. On a new connection the test would miss the case it is about, where
      // a client is tempted to send again.
      EXPECT_EQ(sent[before + 1].connection, sent[before].connection) << "the warm connection carried it";
      EXPECT_THAT(log.lines().back(), HasSubstr("ERROR"));
      // An ERROR alone could be read as "not placed". The line has to contain the text for an
      // unknown outcome, as the venue had read the request.
      EXPECT_THAT(log.lines().back(), HasSubstr(std::string(kHttpOutcomeUnknown)));
      EXPECT_TRUE(refresh->load()) << "the open orders and positions are read again";
    }
  }
}

}  // namespace
