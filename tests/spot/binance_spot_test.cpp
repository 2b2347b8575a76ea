/*
 * Sends requests through the Binance-style client to a loopback mock and checks what arrives and
 * what comes back. Callers use Binance's /api/v3 paths; the client maps path and query to the
 * venue, adds timestamp and recvWindow and signs last. The first test therefore reads the recorded
 * query from its front for the content and from its end for the signature. The second fixes which
 * replies become JSON and which become an error text.
 */
#include "spot/spot_session.h"

#include "trade/session/direct/bybit_client.h"
#include "spot/spot_support.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using spot_test::json_reply;
using testing::HasSubstr;
using testing::StartsWith;

// What the client appends to the caller's query before it signs. The comparison is exact, so the
// clock behind the timestamp has to stand at this value.
constexpr std::string_view kSigned = "&timestamp=1700000000000&recvWindow=5000";

// Makes a new session for each call and keeps it in a local until block_on returns, so it outlives
// the request made with its client.
Result<json::value> send(Runtime& rt, std::string_view venue_id, std::string method, std::string path,
                         std::string query) {
  SpotSessionPtr s = spot_test::spot_session(venue_id);
  return block_on(rt, send_binance_spot_request(spot_test::binance_client_of(*s), std::move(method),
                                                std::move(path), std::move(query)));
}

// The signature must cover every byte before it, the added side effect too.
void expect_signed_whole(const mock::Request& r) {
  // Everything before the last &signature= is the signed text, and the digest starts 11 characters
  // on, the length of that marker. Hashing the bytes as recorded catches a parameter added after
  // signing.
  const std::size_t at = r.query.rfind("&signature=");
  ASSERT_NE(at, std::string::npos) << r.query;
  EXPECT_EQ(r.query.substr(at + 11), hmac_sha256_hex(spot_test::kSecret, r.query.substr(0, at)));
}

TEST(BinanceSpotRequest, MapsPathsAndAddsTheMarginSideEffect) {
  struct Case {
    const char* venue;
    const char* method;
    const char* path;
    const char* query;
    const char* sent_path;
    const char* sent_query;  // before timestamp, recvWindow and signature
  };
  // Margin orders gain a parameter by side: SELL gets AUTO_REPAY and BUY gets AUTO_BORROW_REPAY,
  // while the margin cancel and reads gain nothing. Margin paths move under /sapi/v1/margin and
  // Aster's to /api/v1; Binance spot, MEXC and Ourbit keep theirs.
  const Case cases[] = {
      {"binance_margin", "POST", "/api/v3/order", "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.5",
       "/sapi/v1/margin/order", "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.5&sideEffectType=AUTO_REPAY"},
      {"binance_margin", "POST", "/api/v3/order",
       "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&quantity=0.5&price=60000", "/sapi/v1/margin/order",
       "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&quantity=0.5&price=60000&sideEffectType=AUTO_BORROW_REPAY"},
      {"binance_margin", "DELETE", "/api/v3/order", "symbol=BTCUSDT&orderId=12", "/sapi/v1/margin/order",
       "symbol=BTCUSDT&orderId=12"},
      {"binance_margin", "GET", "/api/v3/account", "", "/sapi/v1/margin/account", ""},
      {"binance_margin", "GET", "/api/v3/openOrders", "symbol=BTCUSDT", "/sapi/v1/margin/openOrders",
       "symbol=BTCUSDT"},
      {"aster_spot", "POST", "/api/v3/order", "symbol=ASTERUSDT&side=BUY&type=MARKET&quantity=3", "/api/v1/order",
       "symbol=ASTERUSDT&side=BUY&type=MARKET&quantity=3"},
      {"aster_spot", "GET", "/api/v3/account", "", "/api/v1/account", ""},
      {"binance_spot", "POST", "/api/v3/order", "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.5",
       "/api/v3/order", "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.5"},
      {"mexc_spot", "POST", "/api/v3/order", "symbol=MXUSDT&side=BUY&type=LIMIT&quantity=1&price=2",
       "/api/v3/order", "symbol=MXUSDT&side=BUY&type=LIMIT&quantity=1&price=2"},
      {"ourbit_spot", "DELETE", "/api/v3/order", "symbol=BTCUSDT&orderId=C02", "/api/v3/order",
       "symbol=BTCUSDT&orderId=C02"},
  };
  spot_test::SpotHosts hosts;
  for (const char* path : {"/sapi/v1/margin/order", "/api/v1/order", "/api/v3/order"})
    for (const char* method : {"POST", "DELETE"}) hosts.venue.on(method, path, json_reply(R"({"orderId":7})"));
  for (const char* path : {"/sapi/v1/margin/account", "/sapi/v1/margin/openOrders", "/api/v1/account"})
    hosts.venue.on("GET", path, json_reply(R"([{"orderId":7}])"));
  Runtime rt(2);
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.venue) + " " + c.method + " " + c.path);
    Result<json::value> r = send(rt, c.venue, c.method, c.path, c.query);
    ASSERT_TRUE(r.ok()) << r.error();
    const std::vector<mock::Request> requests = hosts.venue.requests();
    ASSERT_EQ(requests.size(), seen + 1);
    const mock::Request& sent = requests.back();
    ++seen;
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.path, c.sent_path);
    // A caller's query is joined to the fixed part by its leading &. With an empty query, as for
    // GET account, that & is dropped and the text starts at timestamp=.
    const std::string want = std::string(c.sent_query).empty() ? std::string(kSigned.substr(1))
                                                              : std::string(c.sent_query) + std::string(kSigned);
    EXPECT_THAT(sent.query, StartsWith(want + "&signature="));
    expect_signed_whole(sent);
    EXPECT_TRUE(sent.body.empty());
    // GET replies are arrays and the others objects, so both top-level forms must come back
    // unchanged.
    EXPECT_EQ(r.value(), json::parse(std::string(c.method) == "GET" ? R"([{"orderId":7}])" : R"({"orderId":7})"));
  }
}

TEST(BinanceSpotRequest, TwoHundredBodiesMustBeJson) {
  struct Case {
    const char* name;
    mock::Reply reply;
    const char* value;  // the parsed reply, or nullptr for an error
    const char* error;
  };
  // A 2xx body that does not parse, even an empty one, gives the parser's position. A 400 is an
  // error although its body is valid JSON, and the text keeps status and body whole.
  const Case cases[] = {
      {"empty body", json_reply(""), nullptr, "line 1"},
      {"html", json_reply("<html>busy</html>"), nullptr, "line 1 column 1"},
      {"cut object", json_reply(R"({"orderId":1)"), nullptr, "line 1"},
      {"array", json_reply(R"([])"), "[]", nullptr},
      // A refusal in a 2xx reply is the caller's to read.
      {"code in 200", json_reply(R"({"code":-2010,"msg":"Account has insufficient balance."})"),
       R"({"code":-2010,"msg":"Account has insufficient balance."})", nullptr},
      {"status 400", json_reply(R"({"code":-1013,"msg":"Filter failure: LOT_SIZE"})", 400), nullptr,
       R"(HTTP 400 Bad Request: {"code":-1013,"msg":"Filter failure: LOT_SIZE"})"},
  };
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new mock for each row, so no earlier reply stands for the path.
    spot_test::SpotHosts hosts;
    hosts.venue.on("GET", "/api/v3/openOrders", c.reply);
    Result<json::value> r = send(rt, "binance_spot", "GET", "/api/v3/openOrders", "");
    if (c.value) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r.value(), json::parse(c.value));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_THAT(r.error(), HasSubstr(c.error));
    }
  }
}

}  // namespace
