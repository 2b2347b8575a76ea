// The signed request frame against the loopback mock venue: what each
// family's request looks like on the wire, what the frame refuses to send,
// and where the reply goes.
#include "net/http_client.h"
#include "net/loopback.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "support/mock_venue.h"
#include "support/temp_settings.h"
#include "trade/session/reply.h"
#include "trade/sign/hosts.h"
#include "trade/session/request.h"
#include "trade/sign/sign.h"
#include "trade/session/session.h"
#include "trade/sign_cases.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

constexpr std::int64_t kClock = 1700000000123;

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Every private base, both HTX hosts and the two login endpoints pointed at
// one mock for the life of the object.
class MockPrivateBases {
 public:
  MockPrivateBases() {
    std::set<std::string> bases = {"https://" + std::string(htx_host(Venue::htx_spot)),
                                   "https://" + std::string(htx_host(Venue::htx_linear)),
                                   url_base(kGrvtAuthBase), url_base(kOrangexAuthUrl)};
    for (std::size_t i = 0; i < kVenueCount; ++i) {
      const std::string_view base = private_rest_base(static_cast<Venue>(i));
      if (!base.empty()) bases.insert(url_base(base));
    }
    std::vector<std::pair<std::string, std::string>> map;
    for (const std::string& base : bases) map.emplace_back(base, venue.http_base());
    loopback::point(map);
  }
  ~MockPrivateBases() { set_endpoints(Endpoints{}); }
  MockPrivateBases(const MockPrivateBases&) = delete;
  MockPrivateBases& operator=(const MockPrivateBases&) = delete;

  mock::MockVenue venue;
};

// A session on a clock stopped at kClock, its id counter at `counter`.
SessionPtr stopped_session(std::string_view venue_id, std::string_view key, std::string_view secret,
                           std::string_view pass, std::uint64_t counter = 0) {
  SessionPtr s = new_futures_session(venue_id, key, secret, pass);
  if (!s) return s;
  s->clock = [] { return kClock; };
  s->id_counter.store(counter);
  return s;
}

Result<json::value> send(Runtime& rt, SessionPtr session, std::string method, std::string path,
                         std::string query = {}, std::string body = {}) {
  return block_on(rt, send_venue_request(std::move(session), std::move(method), std::move(path), std::move(query),
                                         std::move(body)));
}

// The recorded headers without the transport's own lines: Host, Accept and
// Content-Length, and the client's User-Agent unless the rule named one.
Lines rule_lines(const mock::Request& r, bool rule_names_agent) {
  Lines out;
  for (const auto& [name, value] : r.headers) {
    if (iequals(name, "Host") || iequals(name, "Accept") || iequals(name, "Content-Length")) continue;
    if (!rule_names_agent && iequals(name, "User-Agent") && value == kUserAgent) continue;
    out.emplace_back(name, value);
  }
  return out;
}

// One family (or spot id) on the wire: the session of `venue` sends every
// request case of its family in hmac.json (those made for one venue of the
// family only at that venue), and the mock must record each case's request.
// The session's id counter is set so that it draws the case's hex id or
// request id. Rows of the token venues need their login at the mock as well
// (their own tests).
struct WireRow {
  const char* venue;
  const char* family;  // the family of its cases in hmac.json
};

const WireRow kWireRows[] = {
    // Prehash headers.
    {"okx_swap", "okx"},
    {"okx_spot", "okx"},
    {"bitget_usdt", "bitget"},
    {"bitget_spot", "bitget"},
    {"weex_usdt", "weex"},
    {"weex_spot", "weex"},
    {"blofin_usdt", "blofin"},
    {"kucoin_usdt", "kucoin"},
    {"kucoin_spot", "kucoin"},
    {"coinw_usdt", "coinw_futures"},
    {"apex_usdt", "apex"},
    {"edgex_perp", "edgex"},
    {"phemex_usdt", "phemex"},
    {"xt_usdt", "xt_futures"},
    {"xt_spot", "xt_spot"},
    {"gate_usdt", "gate"},
    {"mexc_usdt", "mexc"},
    {"bingx_swap", "bingx"},
    {"binance_coinm", "binance_coinm"},
    {"htx_linear", "htx"},
    {"htx_spot", "htx"},
    {"lbank_spot", "lbank"},
    {"coinw_spot", "coinw_spot"},
    // Digest chains and payloads.
    {"kraken_perp", "kraken_futures"},
    {"kraken_spot", "kraken_spot"},
    {"bitunix_usdt", "bitunix"},
    {"bitunix_spot", "bitunix"},
    {"whitebit_usdt", "whitebit"},
    {"bitfinex_perp", "bitfinex"},
    {"upbit_krw", "jwt"},
    {"bithumb_krw", "jwt"},
    {"cdc_perp", "cdc"},
};

// A hex id as the frame draws one: 32 lowercase hex digits.
bool drawn_hex_id(std::string_view id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The request cases of `family` that a session of `venue` sends: every one,
// but a case made for one venue of the family (its "venue_id") only at that
// venue, and at a venue that has cases of its own only those. A case whose
// nonce is of a form the frame never draws for it (BloFin's decimal nonce
// beside its hex one) is the rule's alone.
std::vector<sign_cases::Case> wire_cases(std::string_view family, Venue venue) {
  std::vector<sign_cases::Case> all;
  bool venue_has_own = false;
  for (const json::value& v : sign_cases::hmac_file()) {
    std::optional<sign_cases::Case> c = sign_cases::request_case(v.as_object());
    if (!c || c->family_name != family) continue;
    if (c->family == Venue::blofin_usdt && !drawn_hex_id(c->hex_id)) continue;
    venue_has_own = venue_has_own || c->venue == venue;
    all.push_back(std::move(*c));
  }
  std::vector<sign_cases::Case> out;
  for (sign_cases::Case& c : all) {
    const bool own = c.venue == venue;
    const bool shared = c.venue == c.family && !venue_has_own;
    if (own || shared) out.push_back(std::move(c));
  }
  return out;
}

TEST(FrameAtMock, EachFamilySendsItsRequestAndNothingElse) {
  MockPrivateBases mock;
  Runtime rt(2);
  std::size_t seen = 0;
  for (const WireRow& row : kWireRows) {
    std::optional<Venue> venue = venue_from_id(row.venue);
    ASSERT_TRUE(venue) << row.venue;
    const std::vector<sign_cases::Case> cases = wire_cases(row.family, *venue);
    EXPECT_FALSE(cases.empty()) << row.venue << ": no request case of " << row.family;
    for (sign_cases::Case c : cases) {
      SCOPED_TRACE(std::string(row.venue) + " / " + c.name);
      c.venue = *venue;  // a spot id goes to its own base
      // The frame's request id is the counter's next value, and its hex id is
      // drawn from the clock and that value.
      const std::uint64_t counter = c.seq_id > 0 ? c.seq_id - 1 : (c.hex_id.empty() ? 0 : 1);
      SessionPtr session = stopped_session(row.venue, c.api_key, c.api_secret, c.api_pass, counter);
      ASSERT_TRUE(session);
      // The case's own clock; and the key's stamp just below the case's nonce
      // (other tests of this process may have stamped the vector's key), so the
      // frame draws the nonce the case was made with.
      // The frame never draws a nonce behind its clock: a case whose nonce is
      // older than its clock (Kraken's published example) is sent from then.
      const std::int64_t now = c.nonce_ms > 0 && c.nonce_ms < c.ts ? c.nonce_ms : c.ts;
      session->clock = [now] { return now; };
      session->key_last_request_ms = std::make_shared<std::atomic<std::int64_t>>(c.nonce_ms > 0 ? c.nonce_ms - 1 : 0);

      // The reply does not matter here: every reply reaches the reader.
      Result<json::value> reply = send(rt, session, c.method, c.path, c.query, c.body);
      (void)reply;
      const std::vector<mock::Request> requests = mock.venue.requests();
      ASSERT_EQ(requests.size(), seen + 1) << "one request per call, no retry, no extra request";
      seen = requests.size();
      const mock::Request& got = requests.back();

      const std::string url = c.want_url();
      const std::string target = url.substr(url_base(url).size());
      EXPECT_EQ(got.method, c.want_method());
      EXPECT_EQ(got.target, target);
      if (c.query.empty() && target.find('?') == std::string::npos) {
        EXPECT_TRUE(got.query.empty());
    }
    const Lines want = c.want_headers();
    bool names_agent = false;
    for (const auto& [name, value] : want) names_agent = names_agent || name == "User-Agent";
    EXPECT_EQ(rule_lines(got, names_agent), want);
    EXPECT_EQ(got.body, c.want_body());
    }
  }
}

TEST(FrameAtMock, RefusesWhatItCannotSendSafelyAndSendsNothing) {
  MockPrivateBases mock;
  Runtime rt(2);
  const std::string wallet = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
  struct Row {
    const char* name;
    const char* venue;
    const char* method;
    std::string path;
    std::string query;
    std::string body;
    const char* error;
  };
  const std::string path_text = ": запрос не отправлен: путь содержит «#», «?», «..» или байт вне видимого ASCII";
  const std::string query_text = ": запрос не отправлен: параметры содержат «#» или байт вне видимого ASCII";
  const std::string no_rule = ": у этой площадки нет подписи REST-запросов, запрос не отправлен";
  const Row rows[] = {
      {"Hyperliquid has no REST rule (once the KuCoin default)", "hyperliquid", "POST", "/info", "", "{}",
       "hyperliquid"},
      {"nor its spot market", "hl_spot", "GET", "/info", "", "", "hl_spot"},
      {"a parent step in the path", "okx_swap", "GET", "/api/v5/../admin", "", "", "okx_swap"},
      {"a query inside the path", "okx_swap", "GET", "/api/v5/trade/order?instId=X", "", "", "okx_swap"},
      {"a fragment in the path", "okx_swap", "GET", "/api/v5/trade/order#x", "", "", "okx_swap"},
      {"a blank in the path", "okx_swap", "GET", "/api/v5/trade order", "", "", "okx_swap"},
      {"a Cyrillic letter in the path", "okx_swap", "GET", "/api/v5/\xd0\x9f", "", "", "okx_swap"},
      {"a fragment in the query", "okx_swap", "GET", "/api/v5/trade/order", "instId=BTC#&x=1", "", "okx_swap"},
      {"a line break in the query", "okx_swap", "GET", "/api/v5/trade/order", "instId=BTC\r\nX-Y: z", "",
       "okx_swap"},
      {"a NUL in the query", "okx_swap", "GET", "/api/v5/trade/order", std::string("a=\0b", 4), "", "okx_swap"},
      {"a method the rules do not sign", "okx_swap", "TRACE", "/api/v5/trade/order", "", "", "okx_swap"},
      {"refused before the GRVT login", "grvt_perp", "POST", "/full/v1/../order", "", "{}", "grvt_perp"},
      {"an edgeX body that is not JSON", "edgex_perp", "POST", "/api/v1/private/order/createOrder", "",
       "side=BUY", "edgeX"},
  };
  const std::string want_texts[] = {
      std::string("hyperliquid") + no_rule,
      std::string("hl_spot") + no_rule,
      "okx_swap" + path_text,
      "okx_swap" + path_text,
      "okx_swap" + path_text,
      "okx_swap" + path_text,
      "okx_swap" + path_text,
      "okx_swap" + query_text,
      "okx_swap" + query_text,
      "okx_swap" + query_text,
      "okx_swap: запрос не отправлен: неизвестный метод HTTP",
      "grvt_perp" + path_text,
      "",  // the parser's own text follows the prefix
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    SessionPtr session = stopped_session(row.venue, "key", wallet, "pass|1|" + wallet);
    ASSERT_TRUE(session);
    Result<json::value> r = send(rt, session, row.method, row.path, row.query, row.body);
    ASSERT_FALSE(r.ok());
    if (!want_texts[i].empty()) {
      EXPECT_EQ(r.error(), want_texts[i]);
    } else {
      EXPECT_TRUE(r.error().starts_with("edgeX: тело запроса не JSON, запрос не отправлен: ")) << r.error();
    }
    EXPECT_EQ(r.error().find(wallet), std::string::npos) << "no secret in the text";
  }
  EXPECT_EQ(mock.venue.requests().size(), 0u) << "nothing reached the venue, no login either";
}

TEST(FrameAtMock, EveryReplyReachesTheReaderWhateverItsStatus) {
  MockPrivateBases mock;
  Runtime rt(2);
  struct Row {
    int status;
    const char* body;
  };
  const Row rows[] = {
      {400, R"({"code":"51000","msg":"Parameter instId error","data":[]})"},
      {502, "<html>Bad Gateway</html>"},
      {200, R"({"code":"0","msg":"","data":[{"ccy":"USDT"}]})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    mock.venue.on("GET", "/api/v5/account/balance", mock::Reply{.status = row.status, .body = row.body});
    SessionPtr session = stopped_session("okx_swap", "key", "secret", "pass");
    Result<json::value> got = send(rt, session, "GET", "/api/v5/account/balance", "ccy=USDT");
    Result<json::value> want = check_venue_reply("okx_swap", Venue::okx_swap, row.status, row.body);
    ASSERT_EQ(got.ok(), want.ok()) << (got.ok() ? std::string() : got.error());
    if (want.ok()) {
      EXPECT_EQ(json::serialize(*got), json::serialize(*want));
    } else {
      EXPECT_EQ(got.error(), want.error());
      EXPECT_NE(got.error().find("(HTTP " + std::to_string(row.status)), std::string::npos) << got.error();
    }
  }
  EXPECT_EQ(mock.venue.requests().size(), std::size(rows)) << "no retry";
}

TEST(FrameAtMock, AReplyThatEchoesTheCredentialsKeepsThemOutOfTheText) {
  MockPrivateBases mock;
  Runtime rt(2);
  const std::string key = "vk-3f9a1c2e7b", secret = "vs-8d2e4f6a1b3c5d7e9f0a", pass = "Vantrel-Pass1";
  mock.venue.on("GET", "/api/v5/account/balance",
                mock::Reply{.status = 401,
                            .body = R"({"code":"50113","msg":"bad key )" + key + " secret " + secret + " pass " + pass +
                                    R"(","data":[]})"});
  SessionPtr session = stopped_session("okx_swap", key, secret, pass);
  Result<json::value> got = send(rt, session, "GET", "/api/v5/account/balance", "ccy=USDT");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "50113: bad key *** secret *** pass *** (HTTP 401 Unauthorized)");

  // A page the reader cuts: the cut must not leave the start of a key.
  for (std::size_t pad = 380; pad < 410; ++pad) {
    SCOPED_TRACE(pad);
    mock.venue.on("GET", "/api/v5/account/balance",
                  mock::Reply{.status = 502, .body = std::string(pad, 'x') + key + " " + secret});
    Result<json::value> page = send(rt, session, "GET", "/api/v5/account/balance", "ccy=USDT");
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().find(key.substr(0, 4)), std::string::npos) << page.error();
    EXPECT_EQ(page.error().find(secret.substr(0, 4)), std::string::npos) << page.error();
  }
}

TEST(FrameAtMock, TransportFailureIsTheClientsOwnText) {
  const std::string closed = fmt::format("http://127.0.0.1:{}", loopback::closed_port());
  loopback::point({{url_base(private_rest_base(Venue::gate_usdt)), closed}});
  Runtime rt(2);
  SessionPtr session = stopped_session("gate_usdt", "key", "secret", "");
  Result<json::value> got = send(rt, session, "GET", "/futures/usdt/accounts");
  HttpRequest direct;
  direct.url = std::string(private_rest_base(Venue::gate_usdt)) + "/api/v4/futures/usdt/accounts";
  std::shared_ptr<HttpClient> client = http_client();
  Result<HttpResponse> want = block_on(rt, client->send(std::move(direct)));
  set_endpoints(Endpoints{});
  ASSERT_FALSE(got.ok());
  ASSERT_FALSE(want.ok());
  // curl names how long the attempt took ("after 0 ms"), which differs
  // between two attempts on a loaded machine.
  const std::regex elapsed("after [0-9]+ ms");
  EXPECT_EQ(std::regex_replace(got.error(), elapsed, "after N ms"), std::regex_replace(want.error(), elapsed, "after N ms"));
}

TEST(FrameAtMock, GrvtForgetsItsCookieWhenTheVenueRefusesIt) {
  MockPrivateBases mock;
  Runtime rt(2);
  struct Row {
    int status;
    bool forgotten;
  };
  const Row rows[] = {{200, false}, {401, true}, {403, true}, {500, false}, {400, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    mock.venue.on("POST", "/full/v1/account_summary",
                  mock::Reply{.status = row.status, .body = R"({"result":{}})"});
    SessionPtr session = stopped_session("grvt_perp", "key", "secret", "42");
    session->login_token.set(LoginToken{"gravity=abc", kClock + 60000});
    session->login_account_id.set("42");
    Result<json::value> r = send(rt, session, "POST", "/full/v1/account_summary", "", "{}");
    (void)r;
    const mock::Request sent = mock.venue.requests().back();
    EXPECT_EQ(sent.path, "/full/v1/account_summary") << "the cached cookie is used, no login";
    EXPECT_EQ(sent.header("Cookie"), "gravity=abc");
    EXPECT_EQ(session->login_token.get().token.empty(), row.forgotten);
    EXPECT_EQ(session->login_account_id.get().empty(), row.forgotten);
  }
}

// The symbols of the landed instrument fixtures (the expected records of
// tests/venues, "symbol|base|tick|step|min|size|leverage").
std::set<std::string> fixture_symbols() {
  std::set<std::string> out;
  const char* files[] = {
      "instruments_bitfinex_test.cpp",        "instruments_bitget_test.cpp",
      "instruments_coinw_bitunix_test.cpp",   "instruments_gate_blofin_test.cpp",
      "instruments_htx_cdc_test.cpp",         "instruments_hyperliquid_test.cpp",
      "instruments_kraken_whitebit_grvt_test.cpp", "instruments_kucoin_bingx_test.cpp",
      "instruments_lbank_orangex_apex_test.cpp",   "instruments_lighter_edgex_test.cpp",
      "instruments_mexc_ourbit_test.cpp",     "instruments_okx_test.cpp",
      "instruments_phemex_test.cpp",          "instruments_weex_bithumb_test.cpp",
      "instruments_xt_upbit_test.cpp",
  };
  const std::regex record(R"re("([^"|]+)(\|[^"|]*){6}")re");
  for (const char* file : files) {
    const std::string text = sign_cases::source_file(std::string("tests/venues/") + file);
    EXPECT_FALSE(text.empty()) << file;
    for (std::sregex_iterator it(text.begin(), text.end(), record), end; it != end; ++it) out.insert((*it)[1]);
  }
  return out;
}

TEST(SafeRequestValue, VenueSymbolsPassAndInjectionsDoNot) {
  const std::set<std::string> symbols = fixture_symbols();
  ASSERT_GT(symbols.size(), 60u);
  std::set<std::string> refused;
  for (const std::string& s : symbols) {
    if (!is_safe_request_value(s)) refused.insert(s);
  }
  // Only the slash names of Kraken spot and Hyperliquid spot: display names,
  // not what their REST requests carry.
  EXPECT_EQ(refused, (std::set<std::string>{"AAVE/USD", "BTC/USD", "BTC/USDT", "DOGE/USDT", "HYPE/USDC",
                                            "PURR/USDC", "XBTX/USD", "low/USD"}));

  struct Row {
    const char* value;
    bool safe;
  };
  const Row rows[] = {
      {"BTC-USDT-SWAP", true},      {"tBTCF0:USTF0", true},   {"btc_usdt", true},    {"1234567890123456789", true},
      {"0.001", true},              {"BTCUSDT&leverage=125", false}, {"a=b", false}, {"x#y", false},
      {"x?y", false},               {"../orders", false},     {"..", false},         {"a/b", false},
      {"BTC USDT", false},          {"", false},              {"BTC%26x", false},    {"\xd0\x9f", false},
      {"BTC\nX", false},            {"1..2", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(is_safe_request_value(row.value), row.safe);
  }
}

}  // namespace
