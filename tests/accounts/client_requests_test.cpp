// What the three direct clients put on the wire, at the loopback mock on a
// stopped clock: method, target, our headers in order and the body, byte for
// byte. The signatures were worked out with `openssl dgst -sha256 -hmac`.
#include "client_mock.h"

#include "shell/codec.h"
#include "shell/json_writer.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace client_test;
namespace json = boost::json;

// Checks the hash alone against two published vectors. If a signature in the tables below differs
// while this test passes, the cause lies in the key or the text that was hashed and not in the
// HMAC code.
TEST(ClientSigning, HmacIsTheRfcAndBinanceDocValue) {
  // RFC 4231, case 2.
  EXPECT_EQ(hmac_sha256_hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Binance's API documentation example (its parameter order is its own).
  EXPECT_EQ(hmac_sha256_hex("NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j",
                            "symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=0.1&recvWindow=5000&"
                            "timestamp=1499827319559"),
            "c8db56825ae71d6d79447849e617115f4a920fa2acdcab2b053c4b2838bd6b71");
}

// One venue per row: what the caller asks for, what the built client must hold, and the exact
// request line that must leave. A new venue of this family needs one more row here and no new code
// in the loop.
struct BinanceRow {
  const char* venue;
  const char* method;
  const char* path;
  // The unsigned query as a caller passes it, without a leading "?". It may be empty; the client
  // then has to start its own parameters right after the "?".
  const char* query;
  // The client's fixed fields as the connection builder must get them.
  const char* display_name;
  const char* key_header;
  const char* time_path;
  const char* api_prefix;
  // An empty list demands a client without a single stream base, since the sizes are compared
  // before the entries.
  std::vector<std::string> stream_paths;  // each base's path after the host
  // The signature covers the text between "?" and "&signature=" and leaves the path out. The two
  // rows with an empty query show it: /api/v3/account and /api/v1/account carry the same
  // signature, because both sign only the timestamp and the window.
  std::string target;
};

// Each row registers its reply, builds a client on the stopped clock, sends one request and
// compares what the mock stored. The rows share one mock, so the request count after the loop also
// proves that none of them was sent twice.
TEST(ClientRequests, BinanceFamilyAtTheMock) {
  ClientHosts hosts;
  Runtime rt(2);
  // The stopped clock's milliseconds and the window, in the order in which the client appends
  // them. With a running clock the signatures could not be written down as constants.
  const std::string ts = "timestamp=1700000000123&recvWindow=5000";
  const BinanceRow rows[] = {
      {"binance_usdm", "POST", "/fapi/v1/order", "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&quantity=0.01&price=63000",
       "Binance", "X-MBX-APIKEY", "/fapi/v1/time", "/api/v3/", {"/private/ws/", "/ws/"},
       "/fapi/v1/order?symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&quantity=0.01&price=63000&timestamp="
       "1700000000123&recvWindow=5000&signature=6543235718671cd519cb234668ccd57dd575415f040f473a0074a2414d543b58"},
      {"aster_usdm", "DELETE", "/fapi/v1/order", "symbol=BTCUSDT&orderId=42", "AsterDex", "X-MBX-APIKEY",
       "/fapi/v1/time", "/api/v3/", {"/ws/"},
       "/fapi/v1/order?symbol=BTCUSDT&orderId=42&" + ts +
           "&signature=365d1d5363bb2d8ee043c44b2873d806a2b8b4dfbc07c22d545fb6fe2d09d4c6"},
      // No query: no "&" right after "?".
      {"binance_spot", "GET", "/api/v3/account", "", "Binance Spot", "X-MBX-APIKEY", "/api/v3/time", "/api/v3/", {},
       "/api/v3/account?" + ts + "&signature=85b8ca826c4656804034a347b67560d396ff2dd380da65a44b3854de1dc0f14f"},
      {"binance_margin", "GET", "/api/v3/openOrders", "symbol=ETHUSDT", "Binance Margin", "X-MBX-APIKEY",
       "/api/v3/time", "/api/v3/", {},
       "/api/v3/openOrders?symbol=ETHUSDT&" + ts +
           "&signature=42364618b7c0254afce5e408cfe9df92e230c5ba32838106ad0c7e57917dd35e"},
      {"mexc_spot", "POST", "/api/v3/order", "symbol=BTCUSDT&side=SELL", "MEXC Spot", "X-MEXC-APIKEY", "/api/v3/time",
       "/api/v3/", {},
       "/api/v3/order?symbol=BTCUSDT&side=SELL&" + ts +
           "&signature=7de95e88fbe9723b4c423cfb1da2b15c2316b81b869fc84f7994dae4d631ce70"},
      {"aster_spot", "GET", "/api/v1/account", "", "AsterDex Spot", "X-MBX-APIKEY", "/api/v1/time", "/api/v1/", {},
       "/api/v1/account?" + ts + "&signature=85b8ca826c4656804034a347b67560d396ff2dd380da65a44b3854de1dc0f14f"},
      {"ourbit_spot", "DELETE", "/api/v3/order", "symbol=BTCUSDT&orderId=7", "Ourbit Spot", "X-OURBIT-APIKEY",
       "/api/v3/time", "/api/v3/", {},
       "/api/v3/order?symbol=BTCUSDT&orderId=7&" + ts +
           "&signature=3acbb8479a012cc26127d9cea6a52d09aaf8d5bf53efb9438ecb5487fb46ae01"},
  };
  for (const BinanceRow& row : rows) {
    SCOPED_TRACE(row.venue);
    hosts.venue.on(row.method, row.path, mock::Reply{.body = R"({"orderId":1})"});
    // Pasted with blanks and a line break around them: they sign the same.
    BinanceClientPtr client = stopped(binance_client_for(row.venue, "  vk-9f3a\n", "\tvs-51c2e0 "));
    // A null client ends the whole test here, since the checks that follow read through the
    // pointer.
    ASSERT_TRUE(client);
    EXPECT_EQ(client->display_name, row.display_name);
    EXPECT_EQ(client->key_header, row.key_header);
    EXPECT_EQ(client->time_path, row.time_path);
    EXPECT_EQ(client->api_prefix, row.api_prefix);
    // A new client has no server-time correction yet, so the timestamp expected in the target is
    // the stopped clock's own value.
    EXPECT_EQ(client->time_offset_ms.load(), 0);
    // The sizes must agree before the loop, which indexes the client's list by the row's count.
    ASSERT_EQ(client->stream_bases.size(), row.stream_paths.size());
    for (std::size_t i = 0; i < row.stream_paths.size(); ++i) {
      // Only the start of the host and the end of the path are compared, with the actual text
      // printed on failure. The rows without stream paths skip this loop.
      EXPECT_TRUE(client->stream_bases[i].starts_with("wss://fstream.")) << client->stream_bases[i];
      EXPECT_TRUE(client->stream_bases[i].ends_with(row.stream_paths[i])) << client->stream_bases[i];
    }

    Result<std::string> r = block_on(rt, send_binance_request(client, row.method, row.path, row.query));
    ASSERT_TRUE(r.ok()) << r.error();
    // This call hands back the reply's text as it came, without parsing it.
    EXPECT_EQ(*r, R"({"orderId":1})");
    // The mock's list grows over all rows. The last entry is this row's, because block_on has
    // already returned with its reply.
    const mock::Request got = hosts.venue.requests().back();
    EXPECT_EQ(got.method, row.method);
    EXPECT_EQ(got.target, row.target);
    // The key header alone: no body and no Content-Type for any method.
    EXPECT_EQ(our_lines(got), (Lines{{row.key_header, "vk-9f3a"}}));
    EXPECT_EQ(got.body, "");
  }
  // Seven rows give seven requests. Building a client therefore sends nothing by itself either.
  EXPECT_EQ(hosts.venue.requests().size(), std::size(rows)) << "one request each, no retry";
  EXPECT_EQ(binance_client_for("binance_coinm", "k", "s"), nullptr) << "COIN-M signs as a futures session";
  EXPECT_EQ(binance_client_for("nope", "k", "s"), nullptr);
}

// Three clients talk to one mock in turn. Each request is compared as the newest one before the
// next is sent, and the total of four at the end shows that nothing was repeated.
TEST(ClientRequests, BybitAndLBankAtTheMock) {
  ClientHosts hosts;
  Runtime rt(2);
  // Each body holds its venue's own mark of success, retCode 0 for Bybit and code 200 for LBank,
  // around the part the caller wants.
  hosts.venue.on("GET", "/v5/position/list", mock::Reply{.body = R"({"retCode":0,"result":{"list":[]}})"});
  hosts.venue.on("POST", "/v5/order/create", mock::Reply{.body = R"({"retCode":0,"result":{"orderId":"9"}})"});
  hosts.venue.on("GET", "/cfd/query/v1.0/Position", mock::Reply{.body = R"({"code":200,"data":{"list":[]}})"});
  hosts.venue.on("POST", "/cfd/cff/v1/SendOrderInsert", mock::Reply{.body = R"({"code":200,"data":{"id":1}})"});

  // bybit_linear: a GET signs its query, "?" and all.
  BybitClientPtr linear = stopped(new_bybit_client("bybit_linear", " bk-77e1\n", "\xc2\xa0"
                                                                                  "bs-0c9d "));
  // The client above was built from texts with blanks, a line break and a UTF-8 no-break space
  // around them, and the headers below must show the bare key. The secret's literal is split in
  // two because a hex escape takes in every hex digit after it, and the secret starts with "b".
  Result<json::value> positions = block_on(rt, fetch_bybit_linear_positions(linear));
  ASSERT_TRUE(positions.ok()) << positions.error();
  mock::Request got = hosts.venue.requests().back();
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.target, "/v5/position/list?category=linear&settleCoin=USDT&limit=200");
  EXPECT_EQ(our_lines(got), (Lines{{"X-BAPI-API-KEY", "bk-77e1"},
                                   {"X-BAPI-TIMESTAMP", "1700000000123"},
                                   {"X-BAPI-RECV-WINDOW", "5000"},
                                   {"X-BAPI-SIGN", "52b3999f36d2ccdd4aba9fff6f384a7830db572f96d9dcc57adf6c8ece303614"}}));
  EXPECT_EQ(got.body, "");

  // bybit_spot: a POST body goes out sorted whatever the insertion order,
  // and the signature is over exactly those bytes.
  BybitClientPtr spot = stopped(new_bybit_client("bybit_spot", "bk-77e1", "bs-0c9d"));
  // boost::json keeps insertion order, so the sorting has to come from write_json: symbol, side,
  // orderType, qty, price, category goes in, and category, orderType, price, qty, side, symbol
  // comes out.
  json::object order;
  order["symbol"] = "BTCUSDT";
  order["side"] = "Buy";
  order["orderType"] = "Limit";
  order["qty"] = "0.01";
  order["price"] = "63000";
  order["category"] = "spot";
  // With `true` as the last argument the text is sent as the body of a POST.
  Result<json::value> placed = block_on(rt, send_bybit_request(spot, "/v5/order/create", write_json(order), true));
  ASSERT_TRUE(placed.ok()) << placed.error();
  // The caller gets the content of "result" alone; the retCode wrapper has been taken off.
  EXPECT_EQ(json::serialize(*placed), R"({"orderId":"9"})");
  got = hosts.venue.requests().back();
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/v5/order/create");
  EXPECT_EQ(our_lines(got), (Lines{{"Content-Type", "application/json"},
                                   {"X-BAPI-API-KEY", "bk-77e1"},
                                   {"X-BAPI-TIMESTAMP", "1700000000123"},
                                   {"X-BAPI-RECV-WINDOW", "5000"},
                                   {"X-BAPI-SIGN", "94d675a5236a70f4a1956e8157b4cea23d1ed3589b8a9ccec7e25972deaa5b84"}}));
  EXPECT_EQ(got.body, R"({"category":"spot","orderType":"Limit","price":"63000","qty":"0.01","side":"Buy","symbol":"BTCUSDT"})");

  // lbank_usdt: the website's 18 headers, the sorted GET query.
  LBankSessionPtr lbank = stopped(lbank_session_from_paste("tok-3e1f", "uid-88", "dev-0a"));
  ASSERT_TRUE(lbank);
  // The same list is expected for the GET and for the POST, so Content-Type goes out even with an
  // empty body. The order of the lines is part of the comparison.
  const Lines lbank_headers = {
      {"Content-Type", "application/json"},
      {"User-Agent", std::string(kLBankDefaultAgent)},
      {"ex-browser-name", "Chrome"},
      {"ex-os-name", "Windows"},
      {"ex-language", "en-US"},
      {"Accept-language", "en-US"},
      {"ex-timestamp", "1700000000123"},
      {"businessVersionCode", "202"},
      {"ex-client-version-code", "20251120"},
      {"ex-client-type", "WEB"},
      {"ex-client-channel", "WEB"},
      {"ex-client-source", "WEB"},
      {"ex-station", "1"},
      {"source", "4"},
      {"versionFlage", "true"},
      {"ex-token", "tok-3e1f"},
      {"ex-uid", "uid-88"},
      {"ex-device-id", "dev-0a"},
  };
  // An empty list in the reply is a success with no positions, not an error.
  Result<std::vector<json::value>> rows = block_on(rt, fetch_lbank_positions(lbank));
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_TRUE(rows->empty());
  got = hosts.venue.requests().back();
  EXPECT_EQ(got.method, "GET");
  // The sort is by bytes, so capitals come before small letters: ProductGroup, Valid, then
  // pageIndex, pageSize.
  EXPECT_EQ(got.target, "/cfd/query/v1.0/Position?ProductGroup=SwapU&Valid=1&pageIndex=1&pageSize=1000");
  EXPECT_EQ(our_lines(got), lbank_headers);
  EXPECT_EQ(got.body, "");

  // Inserted as volume, instrumentID, direction and sent as direction, instrumentID, volume. The
  // number 0.5 stays a JSON number in the body.
  json::object insert;
  insert["volume"] = 0.5;
  insert["instrumentID"] = "BTCUSDT";
  insert["direction"] = "0";
  Result<json::value> sent = block_on(rt, lbank_web_call(lbank, "POST", "/cfd/cff/v1/SendOrderInsert", insert));
  ASSERT_TRUE(sent.ok()) << sent.error();
  got = hosts.venue.requests().back();
  EXPECT_EQ(got.target, "/cfd/cff/v1/SendOrderInsert");
  EXPECT_EQ(our_lines(got), lbank_headers);
  EXPECT_EQ(got.body, R"({"direction":"0","instrumentID":"BTCUSDT","volume":0.5})");
  EXPECT_EQ(hosts.venue.requests().size(), 4u);
}

// No mock and no runtime here: send_lbank_web_request only returns the HttpRequest it built, and
// the test reads its URL and body directly.
TEST(ClientRequests, LBankQueryIsSortedAndEncoded) {
  LBankSessionPtr lbank = stopped(lbank_session_from_paste("t", "", "d"));
  ASSERT_TRUE(lbank);
  struct Row {
    const char* name;
    // JSON text inside a raw literal. In the row with "\r\n" the C++ compiler leaves the escapes
    // alone and json::parse turns them into a real CR and LF, which must come out as %0D%0A.
    const char* body;
    const char* tail;  // the URL after the path
  };
  const Row rows[] = {
      {"sorted by name, numbers as JSON", R"({"b":2,"a":"Swap"})", "?a=Swap&b=2"},
      {"the fixed values come out unchanged", R"({"productGroup":"SwapU","pageIndex":1,"pageSize":1000,"Valid":"1"})",
       "?Valid=1&pageIndex=1&pageSize=1000&productGroup=SwapU"},
      // A blank, "&", "=", "#" or a line break can neither add a parameter
      // nor break the request line.
      {"texts that would break the query", R"({"q":"a b&c=d#e\r\nX: y"})", "?q=a%20b%26c%3Dd%23e%0D%0AX%3A%20y"},
      {"names are encoded too", R"({"a&b=c":1})", "?a%26b%3Dc=1"},
      {"other values as compact JSON", R"({"l":[1,"x"],"n":null,"t":true})", "?l=%5B1%2C%22x%22%5D&n=null&t=true"},
      {"an empty object adds nothing", "{}", ""},
      {"a non-object adds nothing", "[1,2]", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HttpRequest r = send_lbank_web_request(*lbank, "GET", "/p", json::parse(row.body));
    // The tail includes its own "?", so the rows with an empty tail also prove that no lone "?" is
    // added when there are no parameters.
    EXPECT_EQ(r.url, std::string(kLBankWebBase) + "/p" + row.tail);
    EXPECT_EQ(r.body, "");
  }
  // Another method sends neither query nor body.
  HttpRequest del = send_lbank_web_request(*lbank, "DELETE", "/p", json::parse(R"({"a":1})"));
  EXPECT_EQ(del.url, std::string(kLBankWebBase) + "/p");
  EXPECT_EQ(del.body, "");
}

// The reply is a 500 with an HTML body, on purpose: what matters is that the request goes out once
// and in the right form, whatever comes back.
TEST(ClientRequests, LBankTagsCheckReachesTheMock) {
  ClientHosts hosts;
  Runtime rt(2);
  hosts.venue.on("GET", "/cfd/instrment/v1/tags", mock::Reply{.status = 500, .body = "<html>busy</html>"});
  LBankSessionPtr lbank = stopped(lbank_session_from_paste("tok", "", "dev"));
  ASSERT_TRUE(lbank);
  // The call gives no result to look at, so the request kept by the mock is the only evidence. A
  // count of one shows that the 500 caused no second try.
  block_on(rt, send_lbank_tags_request(lbank));
  ASSERT_EQ(hosts.venue.requests().size(), 1u);
  const mock::Request got = hosts.venue.requests().back();
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.target, "/cfd/instrment/v1/tags?productGroup=SwapU");
  const Lines lines = our_lines(got);
  ASSERT_EQ(lines.size(), 18u);
  // Positions count from zero in the website's list of 18: 14 is versionFlage, 15 the token, 16
  // the uid and 17 the device id.
  EXPECT_EQ(lines[14], (std::pair<std::string, std::string>{"versionFlage", "true"}));
  EXPECT_EQ(lines[16], (std::pair<std::string, std::string>{"ex-uid", ""})) << "sent even when empty";
}

}  // namespace
