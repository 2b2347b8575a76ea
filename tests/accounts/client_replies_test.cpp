// What the direct clients and connect_venue make of replies they cannot use:
// the exact texts of refused keys, proxy pages, venue codes and bogus server
// times, and the offsets that such a reply must not move.
#include "client_mock.h"

#include "shell/lang.h"
#include "shell/time.h"
#include "trade/connect.h"
#include "trade/sign/hosts.h"
#include "trade/session/session.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace client_test;
namespace json = boost::json;

// A non-zero start makes a reset to zero as visible as a wrong update, and it differs from the 400
// that a good time reply yields below.
constexpr std::int64_t kOldOffset = 777;

// A 5,000-character HTML page of a proxy: Cyrillic, a four-byte character
// and invalid bytes among ASCII. `lossy_prefix(n)` is what its first n
// characters read as, each bad byte one U+FFFD.
struct ProxyPage {
  // One element per character, with a stray byte counting as one, so an index here is a position
  // in characters and not in bytes.
  std::vector<std::string> chars;
  std::string body;
  ProxyPage() {
    // The byte ff cannot occur in UTF-8, and c3 opens a two-byte character that the following
    // space does not complete. Keep a non-continuation byte after c3, or the two would merge into
    // one valid character and lossy_prefix would be wrong.
    const char* cycle[] = {"<", "h", "\xd0\x96", "\xff", "\xe2\x82\xac", "a", "\xf0\x9d\x84\x9e", "\xc3", " "};
    // The nine characters take 15 bytes, so 300 characters are 499 bytes of the raw page. A limit
    // counted in bytes would stop after 180 characters and fail the proxy page rows.
    for (std::size_t i = 0; chars.size() < 5000; ++i) chars.push_back(cycle[i % std::size(cycle)]);
    for (const std::string& c : chars) body += c;
  }
  // n must not exceed the 5,000 characters, as the index is not checked. A cut at 300 falls after
  // 33 full cycles and three characters, one at 200 after 22 cycles and two.
  std::string lossy_prefix(std::size_t n) const {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += chars[i] == "\xff" || chars[i] == "\xc3" ? "\xef\xbf\xbd" : chars[i];
    return out;
  }
};

// Selects the client, the route and the call in the switch of the first test; a new value needs
// its own branch there.
enum class Who { binance, bybit, lbank, connect_okx };

struct Row {
  const char* name;
  Who who;
  int status;
  std::string body;
  bool english;
  std::string want;  // the error text; empty: success
};

// Every row scripts one reply, sends one request through a fresh client and compares the whole
// error text. Where the client keeps a clock offset, the branch also checks that the reply left it
// at kOldOffset.
TEST(BadInput, ExactTextsAndOffsetsStay) {
  // The OKX host is not among those ClientHosts points at the mock by itself, so the connect rows
  // need it passed in.
  ClientHosts hosts({url_base(private_rest_base(Venue::okx_swap))});
  Runtime rt(2);
  const ProxyPage page;
  const std::string long_body(1000, 'q');
  const std::string binance_401 = R"({"code":-2015,"msg":"Invalid API-key, IP, or permissions for action."})";
  // The parentheses hold the venue's own message. Rows whose message is missing or not a text
  // expect them empty.
  const std::string expired_ru = "сессия LBank закончилась — войдите на сайте и вставьте ex-token заново (token invalid)";
  const std::string expired_en = "LBank session expired — sign in on the website and paste ex-token again (token invalid)";
  // Appended when code 10001 and the mismatch phrase come together, in whatever letter case. The
  // rows with the same code and another message, or the same phrase under 10002, expect the plain
  // text.
  const std::string sentence_ru =
      ". Bybit: не удалось согласовать режим позиции контракта; обновите подключение в терминале.";
  const std::string sentence_en =
      ". Bybit: the contract position mode could not be synchronized; reconnect the account in the terminal.";
  // For Bybit a retCode that is no 64-bit integer counts as no code at all: "0", 0.5 and
  // 9223372036854775808, one past the signed maximum, all fall back to the HTTP status and the
  // body. LBank's code is printed as JSON instead, so a text keeps its quotes and a missing code
  // reads null. The page is cut at 300 characters for Binance and connect_venue, at 200 for Bybit
  // and LBank.
  const Row rows[] = {
      // Binance: any status outside 2xx, 300 whole characters.
      {"binance rejected key", Who::binance, 401, binance_401, false, "HTTP 401 Unauthorized: " + binance_401},
      {"binance long body", Who::binance, 400, long_body, false, "HTTP 400 Bad Request: " + long_body.substr(0, 300)},
      {"binance proxy page", Who::binance, 502, page.body, false, "HTTP 502 Bad Gateway: " + page.lossy_prefix(300)},
      {"binance status without a phrase", Who::binance, 520, "x", false, "HTTP 520 <unknown status code>: x"},
      {"binance 2xx with a venue code is the caller's", Who::binance, 200, R"({"code":-1021,"msg":"late"})", false, ""},
      // Bybit: retCode decides whatever the status.
      {"bybit rejected key", Who::bybit, 401, R"({"retCode":10003,"retMsg":"API key is invalid."})", false,
       "10003: API key is invalid."},
      {"bybit code as a text", Who::bybit, 200, R"({"retCode":"0","result":{}})", false,
       R"(HTTP 200 OK: {"retCode":"0","result":{}})"},
      {"bybit fractional code", Who::bybit, 200, R"({"retCode":0.5})", false, R"(HTTP 200 OK: {"retCode":0.5})"},
      {"bybit code past i64", Who::bybit, 200, R"({"retCode":9223372036854775808})", false,
       R"(HTTP 200 OK: {"retCode":9223372036854775808})"},
      {"bybit proxy page", Who::bybit, 502, page.body, false, "HTTP 502 Bad Gateway: " + page.lossy_prefix(200)},
      {"bybit mismatch, capital P", Who::bybit, 200,
       R"({"retCode":10001,"retMsg":"Position idx not match position mode"})", false,
       "10001: Position idx not match position mode" + sentence_ru},
      {"bybit mismatch in English", Who::bybit, 200,
       R"({"retCode":10001,"retMsg":"POSITION IDX NOT MATCH POSITION MODE"})", true,
       "10001: POSITION IDX NOT MATCH POSITION MODE" + sentence_en},
      {"bybit 10001 with another message", Who::bybit, 200, R"({"retCode":10001,"retMsg":"params error"})", false,
       "10001: params error"},
      {"bybit the phrase under another code", Who::bybit, 200,
       R"({"retCode":10002,"retMsg":"position idx not match position mode"})", false,
       "10002: position idx not match position mode"},
      {"bybit message not a text", Who::bybit, 200, R"({"retCode":110007,"retMsg":7})", false, "110007: "},
      {"bybit accepted, no result", Who::bybit, 200, R"({"retCode":0})", false, ""},
      // LBank: "code" decides whatever the status.
      {"lbank expired", Who::lbank, 200, R"({"code":401,"message":"token invalid"})", false, expired_ru},
      {"lbank expired in English", Who::lbank, 200, R"({"code":401,"message":"token invalid"})", true, expired_en},
      {"lbank expired without a message", Who::lbank, 200, R"({"code":23562})", true,
       "LBank session expired — sign in on the website and paste ex-token again ()"},
      {"lbank the other expired code", Who::lbank, 400, R"({"code":23651,"message":7})", false,
       "сессия LBank закончилась — войдите на сайте и вставьте ex-token заново ()"},
      {"lbank code as a text", Who::lbank, 200, R"({"code":"500","msg":"busy"})", false, "\"500\" busy"},
      {"lbank code 200 as a text", Who::lbank, 200, R"({"code":"200","data":[]})", false, "\"200\" {\"code\":\"200\",\"data\":[]}"},
      {"lbank no code", Who::lbank, 200, R"({"error":"x"})", false, R"(null {"error":"x"})"},
      {"lbank message before msg", Who::lbank, 200, R"({"code":500,"message":"m","msg":"n"})", false, "500 m"},
      {"lbank proxy page", Who::lbank, 502, page.body, false, "HTTP 502 Bad Gateway: " + page.lossy_prefix(200)},
      {"lbank accepted", Who::lbank, 200, R"({"code":200})", false, ""},
      // connect_venue: R with the reader's text.
      {"connect rejected", Who::connect_okx, 401, R"({"code":"50113","msg":"Invalid Sign","data":[]})", false,
       "OKX: ключи не подошли: 50113: Invalid Sign (HTTP 401 Unauthorized)"},
      {"connect rejected in English", Who::connect_okx, 401, R"({"code":"50113","msg":"Invalid Sign","data":[]})",
       true, "OKX: keys rejected: 50113: Invalid Sign (HTTP 401 Unauthorized)"},
      {"connect proxy page", Who::connect_okx, 502, page.body, true, "OKX: keys rejected: " + page.lossy_prefix(300) + " (HTTP 502 Bad Gateway)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Must precede the call, since the error text is built in the current language while the
    // request is handled.
    set_english(row.english);
    // JSON bodies go out labelled as HTML too, so the expected results cannot depend on the
    // content type.
    const mock::Reply reply{.status = row.status, .body = row.body, .content_type = "text/html"};
    std::string error;
    // Stays false in the connect branch, where connect_venue reports through its text alone. A
    // connect row with an empty want would therefore fail.
    bool ok = false;
    switch (row.who) {
      case Who::binance: {
        hosts.venue.on("GET", "/fapi/v2/balance", reply);
        BinanceClientPtr c = stopped(binance_client_for("binance_usdm", "k", "s"));
        c->time_offset_ms = kOldOffset;
        Result<std::string> r = block_on(rt, send_binance_request(c, "GET", "/fapi/v2/balance", ""));
        ok = r.ok();
        if (ok) EXPECT_EQ(*r, row.body) << "returned as the body";
        else error = r.error();
        // The row with code -1021 arrives with status 200 and is handed back as a body; it must
        // not trigger a change of the offset either.
        EXPECT_EQ(c->time_offset_ms.load(), kOldOffset);
        break;
      }
      case Who::bybit: {
        hosts.venue.on("GET", "/v5/account/wallet-balance", reply);
        BybitClientPtr c = stopped(new_bybit_client("bybit_linear", "k", "s"));
        c->time_offset_ms = kOldOffset;
        Result<json::value> r =
            block_on(rt, send_bybit_request(c, "/v5/account/wallet-balance", "accountType=UNIFIED", false));
        ok = r.ok();
        // The one accepted Bybit row has no result member, and success then carries a null value.
        // A new accepted row with a result would need a different check.
        if (ok) EXPECT_TRUE(r->is_null());
        else error = r.error();
        EXPECT_EQ(c->time_offset_ms.load(), kOldOffset);
        break;
      }
      case Who::lbank: {
        hosts.venue.on("GET", "/cfd/query/v1.0/Account", reply);
        LBankSessionPtr s = stopped(lbank_session_from_paste("tok", "", "dev"));
        Result<json::value> r =
            block_on(rt, lbank_web_call(s, "GET", "/cfd/query/v1.0/Account", json::parse(R"({"productGroup":"SwapU"})")));
        ok = r.ok();
        // As with Bybit, the accepted row carries no payload, so the value is null.
        if (ok) EXPECT_TRUE(r->is_null());
        else error = r.error();
        break;
      }
      case Who::connect_okx: {
        hosts.venue.on("GET", "/api/v5/account/config", reply);
        // Built through the general session factory rather than a direct client, so the clock is
        // stopped by hand here.
        SessionPtr s = new_futures_session("okx_swap", "k", "s", "p");
        s->clock = [] { return kClock; };
        s->time_offset_ms = kOldOffset;
        error = block_on(rt, connect_venue(s));
        EXPECT_EQ(s->time_offset_ms.load(), kOldOffset) << "the time endpoint is not scripted here";
        break;
      }
    }
    if (row.want.empty()) {
      EXPECT_TRUE(ok) << error;
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, row.want);
    }
  }
  // The last row switches to English, so the language is put back for the tests that run after
  // this one.
  set_english(false);
}

// A time reply that is not a positive integer must not move the offset.
// The direct clients' refusals that echo the request (its head and query as
// the venue's message) show no key, secret, signature, LBank token, uid or
// device id: the one credential mask, short values (7 characters) included.
TEST(BadInput, RefusalsEchoingTheRequestShowNoCredential) {
  ClientHosts hosts;
  Runtime rt(2);
  // Returns the request line and all headers as the refusal's message, which puts the query, keys
  // and signatures into the very text the clients quote. The two code members and three message
  // members let one handler serve all three venues.
  auto echo = [](const mock::Request& r) {
    std::string head = r.method + " " + r.target + "\r\n";
    for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
    json::object o;
    o["code"] = 10001;
    o["retCode"] = 10001;
    o["msg"] = head;
    o["retMsg"] = head;
    o["message"] = head;
    return mock::Reply{.status = 400, .body = json::serialize(o)};
  };
  hosts.venue.on("GET", "/fapi/v2/balance", echo);
  hosts.venue.on("GET", "/v5/account/wallet-balance", echo);
  hosts.venue.on("GET", "/cfd/query/v1.0/Account", echo);

  // Filled in the order Binance, Bybit, LBank; the indexes at the end of the test rely on it.
  std::vector<std::string> errors;
  // Each credential in this test is a distinct, recognisable string, so a hit in an error tells
  // which one leaked and cannot be an accidental match.
  BinanceClientPtr b = stopped(binance_client_for("binance_usdm", "bk-Q7w2E9r4", "bsec-9Xc2Vb7N"));
  Result<std::string> br = block_on(rt, send_binance_request(b, "GET", "/fapi/v2/balance", ""));
  ASSERT_FALSE(br.ok());
  errors.push_back(br.error());
  BybitClientPtr y = stopped(new_bybit_client("bybit_linear", "yk-4Rt8Ui2", "ysec-3Lm6Np1Q"));
  Result<json::value> yr = block_on(rt, send_bybit_request(y, "/v5/account/wallet-balance", "accountType=UNIFIED", false));
  ASSERT_FALSE(yr.ok());
  errors.push_back(yr.error());
  LBankSessionPtr l = stopped(lbank_session_from_paste("tok-8Hj3Kl5Zx", "u12345", "dev-6Gf1"));
  Result<json::value> lr =
      block_on(rt, lbank_web_call(l, "GET", "/cfd/query/v1.0/Account", json::parse(R"({"productGroup":"SwapU"})")));
  ASSERT_FALSE(lr.ok());
  errors.push_back(lr.error());

  std::vector<std::string> hidden = {"bk-Q7w2E9r4", "bsec-9Xc2Vb7N", "yk-4Rt8Ui2", "ysec-3Lm6Np1Q",
                                     "tok-8Hj3Kl5Zx", "u12345", "dev-6Gf1"};
  // Signatures are not known in advance and are collected from the recorded requests. Bybit's
  // comes from a header; Binance's from the query, where 10 skips "signature=" and 64 is the
  // length of a SHA-256 digest in hex.
  for (const mock::Request& r : hosts.venue.requests()) {
    if (std::string sign = r.header("X-BAPI-SIGN"); !sign.empty()) hidden.push_back(sign);
    if (std::size_t at = r.query.find("signature="); at != std::string::npos) hidden.push_back(r.query.substr(at + 10, 64));
  }
  // Seven fixed values plus one signature from each of the two signing clients. Without this check
  // a signature that was not found would silently drop out of the search below.
  ASSERT_EQ(hidden.size(), 9u);
  for (const std::string& value : hidden) {
    for (const std::string& e : errors) EXPECT_EQ(e.find(value), std::string::npos) << value << " in: " << e;
  }
  // The mask must stand where the value was. This rules out an error that hides the credentials
  // merely by leaving out or cutting off the echoed request.
  EXPECT_NE(errors[0].find("signature=***"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("X-BAPI-SIGN: ***"), std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find("ex-token: ***"), std::string::npos) << errors[2];
}

TEST(ServerTime, OnlyAPositiveIntegerMovesTheOffset) {
  ClientHosts hosts;
  Runtime rt(2);
  // Hides the Row of the enclosing namespace inside this test.
  struct Row {
    const char* name;
    int status;
    std::string value;  // the member's JSON text; empty: the body is "<html>"
    bool moves;
  };
  const Row rows[] = {
      {"400 ms past the midpoint", 200, "1700000000623", true},
      {"the status is not examined", 500, "1700000000623", true},
      {"a quoted time", 200, "\"1700000000623\"", false},
      {"a fraction", 200, "1700000000623.5", false},
      {"past the signed range", 200, "9223372036854775808", false},
      {"zero", 200, "0", false},
      {"negative", 200, "-5", false},
      {"null", 200, "null", false},
      {"not JSON", 200, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The value is inserted unquoted, so a row decides its JSON type: the quoted time carries its
    // own quotes. The member's name is a parameter because Binance expects serverTime and Bybit
    // time.
    auto body = [&](const char* key) {
      return row.value.empty() ? std::string("<html>") : fmt::format(R"({{"retCode":0,"{}":{}}})", key, row.value);
    };
    hosts.venue.on("GET", "/fapi/v1/time", mock::Reply{.status = row.status, .body = body("serverTime")});
    hosts.venue.on("GET", "/v5/market/time", mock::Reply{.status = row.status, .body = body("time")});
    // The local clock reads T before the request and T + 200 after the
    // reply: the midpoint is T + 100, the server says T + 500.
    auto ticking = [] {
      // The first call returns T and each later one T + 200. The counter sits behind a shared
      // pointer so that a const call can advance it and copies of the clock count together.
      return [n = std::make_shared<int>(0)] { return kClock + ((*n)++ == 0 ? 0 : 200); };
    };
    BinanceClientPtr binance = binance_client_for("binance_usdm", "k", "s");
    // Each client needs its own counter. With a shared one the second client would read T + 200
    // twice, take that as the midpoint and arrive at 300 instead of 400.
    binance->clock = ticking();
    binance->time_offset_ms = kOldOffset;
    BybitClientPtr bybit = new_bybit_client("bybit_linear", "k", "s");
    bybit->clock = ticking();
    bybit->time_offset_ms = kOldOffset;

    Result<> b = block_on(rt, fetch_binance_server_time(binance));
    Result<> y = block_on(rt, fetch_bybit_server_time(bybit));
    if (row.moves) {
      EXPECT_TRUE(b.ok()) << b.error();
      EXPECT_TRUE(y.ok()) << y.error();
      // 1700000000623 is T + 500, and less the midpoint T + 100 that leaves 400. The earlier 777
      // is replaced, not added to.
      EXPECT_EQ(binance->time_offset_ms.load(), 400);
      EXPECT_EQ(bybit->time_offset_ms.load(), 400);
    } else {
      // Fatal checks, because the error texts read next exist only for a failed result.
      ASSERT_FALSE(b.ok());
      ASSERT_FALSE(y.ok());
      EXPECT_EQ(b.error(), "no serverTime");
      EXPECT_EQ(y.error(), "no server time");
      EXPECT_EQ(binance->time_offset_ms.load(), kOldOffset);
      EXPECT_EQ(bybit->time_offset_ms.load(), kOldOffset);
    }
  }
  // Unsigned: no key header, no query.
  for (const mock::Request& r : hosts.venue.requests()) {
    // The recorded target includes the query, so equality with the bare path also proves that none
    // was sent.
    EXPECT_TRUE(r.target == "/fapi/v1/time" || r.target == "/v5/market/time") << r.target;
    EXPECT_EQ(our_lines(r), Lines{});
  }
}

// Uses the real clock, so the offset can be checked only within a bound. The stamp lies somewhere
// inside the round trip and the client assumes its middle, which puts the error at half the trip
// or less.
TEST(ServerTime, BybitClockAheadWithinHalfTheRoundTrip) {
  ClientHosts hosts;
  Runtime rt(2);
  // The server stamps its time on arrival, 1,500 ms ahead of ours, then
  // takes 200 ms to answer.
  hosts.venue.on("GET", "/v5/market/time", [](const mock::Request&) {
    // A handler rather than a fixed reply, because the time has to be read when the request
    // arrives; the delay applies after the stamp is taken. With a 200 ms trip the midpoint is
    // about 100 ms after the stamp, so the offset comes out near 1400.
    return mock::Reply{.body = fmt::format(R"({{"retCode":0,"time":{}}})", now_ms() + 1500), .delay_ms = 200};
  });
  hosts.venue.on("GET", "/v5/order/realtime", mock::Reply{.body = R"({"retCode":0,"result":{}})"});
  BybitClientPtr bybit = new_bybit_client("bybit_linear", "k", "s");
  // Measured around the whole call, so this span encloses the client's own and the bound derived
  // from it is never too tight.
  const std::int64_t t0 = now_ms();
  Result<> synced = block_on(rt, fetch_bybit_server_time(bybit));
  const std::int64_t rtt = now_ms() - t0;
  ASSERT_TRUE(synced.ok()) << synced.error();
  const std::int64_t offset = bybit->time_offset_ms.load();
  EXPECT_GE(rtt, 200);
  // The extra 1 allows for rounding to whole milliseconds: a round trip of 200 accepts offsets
  // from 1399 to 1601.
  EXPECT_LE(std::abs(offset - 1500), rtt / 2 + 1) << "offset " << offset << ", round trip " << rtt;

  // Every later request carries it.
  bybit->clock = [] { return kClock; };
  Result<json::value> r = block_on(rt, send_bybit_request(bybit, "/v5/order/realtime", "category=linear", false));
  ASSERT_TRUE(r.ok()) << r.error();
  // With the clock stopped again the timestamp can be compared exactly, whatever offset was
  // measured above.
  EXPECT_EQ(hosts.venue.requests().back().header("X-BAPI-TIMESTAMP"), std::to_string(kClock + offset));
}

}  // namespace
