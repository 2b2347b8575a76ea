#include "borvex/api.h"

#include "borvex_test_support.h"
#include "net/proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


using namespace borvex_test;
using namespace std::chrono_literals;

namespace {

const std::string kCookiePaste = "c_token=a/b; d=dev1; user_id=u1; account_id=acc1";

// The headers as the mock got them, without the two curl adds of its own.
mock::Headers sent_headers(const mock::Request& r) {
  mock::Headers out;
  for (const auto& [name, value] : r.headers)
    if (name != "Host" && name != "Content-Length") out.emplace_back(name, value);
  return out;
}

mock::Headers browser_headers(std::string_view d, std::uint64_t n, std::string_view cookie) {
  mock::Headers h = {{"platformId", "30"}};
  if (!d.empty()) h.emplace_back("d", std::string(d));
  const std::vector<std::pair<std::string, std::string>> rest = {
      {"channel", "official"},
      {"tz", "3"},
      {"osLanguage", "ru-RU"},
      {"Accept", "application/json, text/plain, */*"},
      {"Accept-Language", "ru-ru"},
      {"device_brand", "Mac OS_Chrome_156.0.0.0"},
      {"User-Agent",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/156.0.0.0 Safari/537.36"},
      {"traceId", borvex_trace_id(kClock, kClock, n)},
      {"Origin", "https://www.borvex.example"},
      {"Referer", "https://www.borvex.example/"},
      {"Cookie", std::string(cookie)},
  };
  h.insert(h.end(), rest.begin(), rest.end());
  return h;
}

TEST(BorvexWire, TraceIdIsTheProductXoredWithTheCounterAndTheSecondReading) {
  EXPECT_EQ(borvex_trace_id(1700000000000, 1700000000001, 5), "000000f4a015748fd23ce998f3d4e001");
  EXPECT_EQ(borvex_trace_id(0, 0, 0), std::string(32, '0'));
  EXPECT_EQ(borvex_trace_id(0, 0xffffffffffffffffull, 0xffffffffffffffffull), std::string(32, 'f'));

  // Two header sets of one millisecond differ by the counter.
  BorvexSessionPtr s = stopped_session(kCookiePaste);
  const BorvexHeaders first = borvex_headers(*s), second = borvex_headers(*s);
  auto trace = [](const BorvexHeaders& h) {
    for (const auto& [k, v] : h)
      if (k == "traceId") return v;
    return std::string();
  };
  EXPECT_EQ(trace(first), borvex_trace_id(kClock, kClock, 0));
  EXPECT_EQ(trace(second), borvex_trace_id(kClock, kClock, 1));
  EXPECT_NE(trace(first), trace(second));
}

TEST(BorvexWire, UrlEncodesTheTokenUnlessItIsEncodedAlreadyAndHeadersDropUnsendableValues) {
  BorvexSessionPtr s = stopped_session("c_token=a/b");
  EXPECT_EQ(borvex_request_url(*s, "/p"), "https://api.borvex.invalid/p?r=1700000000000&c_token=a%2Fb&Platform=");
  s = stopped_session("c_token=x%2F");
  EXPECT_EQ(borvex_request_url(*s, "/p"), "https://api.borvex.invalid/p?r=1700000000000&c_token=x%2F&Platform=");

  // A device id with a byte outside 32..126 (tab aside) is left out, and so
  // is the cookie built with it; an empty one leaves out only itself.
  for (const auto& [d, size] : {std::pair{std::string("dev\x01"), 11u}, std::pair{std::string("dév"), 11u},
                                std::pair{std::string(), 12u}}) {
    {
      std::unique_lock l(s->lock);
      s->credentials = {"tok", d, "u", "a", std::nullopt};
    }
    BorvexHeaders h = borvex_headers(*s);
    EXPECT_EQ(h.size(), size);
    EXPECT_TRUE(std::none_of(h.begin(), h.end(), [](const auto& kv) { return kv.first == "d"; }));
    EXPECT_EQ(h.back().first == "Cookie", size == 12u);
  }
  {
    std::unique_lock l(s->lock);
    s->credentials = {"tok", "d\tx", "u", "a", std::string("c_token=tok\n")};
  }
  EXPECT_EQ(borvex_cookie_header(*s), "");
  BorvexHeaders h = borvex_headers(*s);
  EXPECT_EQ(h.size(), 12u);
  EXPECT_EQ(h[1], (std::pair<std::string, std::string>{"d", "d\tx"}));
  EXPECT_NE(h.back().first, "Cookie");
}

struct WireCase {
  const char* name;
  std::function<net::awaitable<Result<std::string>>(BorvexSessionPtr)> call;
  std::string method;
  std::string target;  // behind "?r=...&c_token=...&Platform="
  std::string body;    // "{id}" stands for the order's own id
};

class BorvexCalls : public testing::Test {
 protected:
  void SetUp() override { point_borvex(m_); }
  void TearDown() override { set_endpoints(Endpoints{}); }
  mock::MockVenue m_;
  Runtime rt_{2};
};

TEST_F(BorvexCalls, EachCallSendsItsMethodTargetHeadersAndBodyBytes) {
  const std::vector<WireCase> cases = {
      {"create",
       [](BorvexSessionPtr s) {
         return place_borvex_order(s, {"BUY_OPEN", "100.5", "0.01", "10", "BTC-SWAP-USDT", "GTC", "USDT"});
       },
       "POST", "/capi/v1/futures/order/create|",
       R"({"side":"BUY_OPEN","type":"LIMIT","price":"100.5","price_type":"INPUT","leverage":"10",)"
       R"("symbol_id":"BTC-SWAP-USDT","client_order_id":"{id}","time_in_force":"GTC","is_all":"0",)"
       R"("check_risklimit":"1","quantity_base":"0.01","position_mode":"0","business_type":"USDT"})"},
      {"create without a business type",
       [](BorvexSessionPtr s) { return place_borvex_order(s, {"SELL_OPEN", "1", "2", "3", "ETH", "IOC", ""}); },
       "POST", "/capi/v1/futures/order/create|",
       R"({"side":"SELL_OPEN","type":"LIMIT","price":"1","price_type":"INPUT","leverage":"3","symbol_id":"ETH",)"
       R"("client_order_id":"{id}","time_in_force":"IOC","is_all":"0","check_risklimit":"1","quantity_base":"2",)"
       R"("position_mode":"0","business_type":"USDT"})"},
      {"cancel", [](BorvexSessionPtr s) { return cancel_borvex_order(s, "98765"); }, "POST",
       "/capi/v1/futures/order/cancel|", R"({"order_id":"98765","client_order_id":"","type":"LIMIT"})"},
      {"close long", [](BorvexSessionPtr s) { return close_borvex_position(s, "BTC-SWAP-USDT", true); }, "POST",
       "/capi/v1/futures/order/close_promptly|",
       R"({"client_order_id":"{id}","symbol_id":"BTC-SWAP-USDT","is_long":"true","is_auto_retry":"false",)"
       R"("position_mode":"0"})"},
      {"close short", [](BorvexSessionPtr s) { return close_borvex_position(s, "X", false); }, "POST",
       "/capi/v1/futures/order/close_promptly|",
       R"({"client_order_id":"{id}","symbol_id":"X","is_long":"false","is_auto_retry":"false","position_mode":"0"})"},
      {"available", [](BorvexSessionPtr s) { return fetch_borvex_available(s); }, "GET",
       "/capi/v1/futures/asset/available|&token_ids=USDT&unit=USDT&business_type=USDT", ""},
      {"open orders", [](BorvexSessionPtr s) { return fetch_borvex_open_orders(s); }, "GET",
       "/capi/v1/futures/order/open_orders|&type=LIMIT&limit=50&symbol_id=", ""},
      {"my trades", [](BorvexSessionPtr s) { return fetch_borvex_my_trades(s, 1699000000000); }, "GET",
       "/bapi/v1/futures/order/my_trades|&time_range=14d&type=LIMIT&limit=500&symbol_id=&business_type=USDT&"
       "account_id=&start_time=1699000000000",
       ""},
      {"my trades of the console", [](BorvexSessionPtr s) { return fetch_borvex_my_trades(s, 5, 20); }, "GET",
       "/bapi/v1/futures/order/my_trades|&time_range=14d&type=LIMIT&limit=20&symbol_id=&business_type=USDT&"
       "account_id=&start_time=5",
       ""},
  };
  const std::string ok = R"({"code":200,"msg":"success","data":{}})";
  for (const char* path : {"/capi/v1/futures/order/create", "/capi/v1/futures/order/cancel",
                           "/capi/v1/futures/order/close_promptly", "/capi/v1/futures/asset/available",
                           "/capi/v1/futures/order/open_orders", "/bapi/v1/futures/order/my_trades"}) {
    m_.on("POST", path, mock::Reply{.body = ok});
    m_.on("GET", path, mock::Reply{.body = ok});
  }
  // Both cookie forms: the pasted line as it is, and the five parts built.
  BorvexSessionPtr pasted = stopped_session(kCookiePaste);
  BorvexSessionPtr built = stopped_session("");
  {
    std::unique_lock l(built->lock);
    built->credentials = {"x%2F", "", "u", "ac", std::nullopt};
  }
  // The Unix ms and a three-digit counter.
  auto id_form = [](const std::string& id) {
    return id.size() == 16 && id.starts_with("1700000000000") &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::size_t seen = 0;
  for (const auto& [session, token, d, cookie] :
       {std::tuple{pasted, "a%2Fb", "dev1", kCookiePaste},
        std::tuple{built, "x%2F", "", std::string("c_token=x%2F; d=; tz=3; user_id=u; account_id=ac")}}) {
    std::uint64_t n = 0;
    for (const WireCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " / " + token);
      Result<std::string> got = block_on(rt_, c.call(session));
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, ok);
      std::vector<mock::Request> requests = m_.requests();
      ASSERT_EQ(requests.size(), seen + 1);
      const mock::Request& r = requests[seen++];
      const std::string_view target = c.target;
      const std::size_t bar = target.find('|');
      EXPECT_EQ(r.method, c.method);
      EXPECT_EQ(r.target, std::string(target.substr(0, bar)) + "?r=1700000000000&c_token=" + token + "&Platform=" +
                              std::string(target.substr(bar + 1)));
      mock::Headers want = browser_headers(d, n++, cookie);
      if (c.method == "POST") want.emplace_back("Content-Type", "application/json");
      EXPECT_EQ(sent_headers(r), want);

      std::string body = c.body;
      if (const std::size_t at = body.find("{id}"); at != std::string::npos) {
        const std::size_t from = r.body.find("\"client_order_id\":\"") + 19;
        const std::string id = r.body.substr(from, r.body.find('"', from) - from);
        EXPECT_TRUE(id_form(id)) << id;
        body.replace(at, 4, id);
      }
      EXPECT_EQ(r.body, body);
    }
  }
}

TEST_F(BorvexCalls, OrderRepliesPassOnlyAsJsonWithASuccessCode) {
  struct Case {
    int status;
    std::string body;
    std::string error;  // empty: a success
  };
  const std::string expired = "СЕССИЯ ИСТЕКЛА: Настройки → Подключения → Borvex → вставь свежую cookie (ответ: ";
  const std::string html = "Borvex вернул HTML-страницу вместо данных — возможно, сессия истекла";
  const std::vector<Case> cases = {
      {200, R"({"code":200,"data":{"orderId":"1"}})", ""},
      {200, R"({"code":"0"})", ""},
      {200, R"({"code":0,"data":{"price":"30000"}})", ""},
      // Only the success form is a success: a refusal without a code, or
      // an empty object, is not placed.
      {200, R"({"data":{}})", R"({"data":{}})"},
      {200, R"({"success":false,"msg":"order rejected: price out of band"})",
       R"({"success":false,"msg":"order rejected: price out of band"})"},
      {200, "{}", "{}"},
      {200, R"({"code":null})", R"({"code":null})"},
      {200, "", "пустой ответ"},
      {200, " \r\n", "пустой ответ"},
      {200, R"({"code":40001,"msg":"price too low"})", R"({"code":40001,"msg":"price too low"})"},
      {200, R"({"code":"E1"})", R"({"code":"E1"})"},
      {200, R"([1,2])", "[1,2]"},
      {200, "order placed", "order placed"},
      {200, "  \n<!doctype html><html>login</html>", html},
      {200, R"({"code":30000,"msg":"need login"})", expired + R"({"code":30000,"msg":"need login"}))"},
      {401, R"({"code":30000})", expired + R"(HTTP 401: {"code":30000}))"},
      // A 401 or 403 is a lost session whatever the body says.
      {401, "<html>login</html>", expired + "HTTP 401: <html>login</html>)"},
      {403, R"({"code":0,"msg":"forbidden"})", expired + R"(HTTP 403: {"code":0,"msg":"forbidden"}))"},
      {500, std::string(400, 'x'), "HTTP 500: " + std::string(300, 'x')},
      {502, "<html>bad gateway</html>", "HTTP 502: <html>bad gateway</html>"},
  };
  BorvexSessionPtr s = stopped_session(kCookiePaste);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    m_.on("POST", "/capi/v1/futures/order/create", mock::Reply{.status = c.status, .body = c.body});
    m_.on("POST", "/capi/v1/futures/order/cancel", mock::Reply{.status = c.status, .body = c.body});
    m_.on("POST", "/capi/v1/futures/order/close_promptly", mock::Reply{.status = c.status, .body = c.body});
    for (int which = 0; which < 3; ++which) {
      Result<std::string> got = which == 0   ? block_on(rt_, place_borvex_order(s, {"BUY_OPEN", "1", "1", "1", "X", "GTC"}))
                                : which == 1 ? block_on(rt_, cancel_borvex_order(s, "1"))
                                             : block_on(rt_, close_borvex_position(s, "X", true));
      if (c.error.empty()) {
        EXPECT_TRUE(got.ok()) << got.error();
      } else {
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), c.error);
      }
    }
  }
  // The reads pass a 2xx JSON body of any code on; the HTML page never.
  m_.on("GET", "/capi/v1/futures/order/open_orders", mock::Reply{.body = "<html></html>"});
  Result<std::string> page = block_on(rt_, fetch_borvex_open_orders(s));
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error(), html);
  LanguageScope english(true);
  page = block_on(rt_, fetch_borvex_open_orders(s));
  EXPECT_EQ(page.error(), "Borvex returned an HTML page instead of data — the session may have expired");
  m_.on("GET", "/capi/v1/futures/order/open_orders", mock::Reply{.status = 403, .body = R"({"code":"30000"})"});
  page = block_on(rt_, fetch_borvex_open_orders(s));
  EXPECT_EQ(page.error(),
            R"(SESSION EXPIRED: Settings → Connections → Borvex → paste a fresh cookie (response: HTTP 403: {"code":"30000"}))");
  EXPECT_EQ(borvex_session_expired_text(page.error()), page.error());  // made once, never twice
}

TEST_F(BorvexCalls, APlaceholderHostABadProxyAndARefusedConnectSendNothingAndShowNoSecret) {
  BorvexSessionPtr s = stopped_session("c_token=secret-token-1; d=device-id-22");
  point_borvex(m_, /*with_api=*/false);
  Result<std::string> got = block_on(rt_, place_borvex_order(s, {"BUY_OPEN", "1", "1", "1", "X", "GTC"}));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "Borvex: адрес не задан — укажи его в endpoints.json (https://api.borvex.invalid)");
  {
    LanguageScope english(true);
    got = block_on(rt_, fetch_borvex_available(s));
    EXPECT_EQ(got.error(), "Borvex: host not set — add it to endpoints.json (https://api.borvex.invalid)");
  }
  EXPECT_EQ(m_.accepts(), 0u);

  // A proxy the client cannot use fails each request; nothing goes direct.
  point_borvex(m_);
  install_proxy_registry({{"borvex", dead_proxy(ProxyKind::https)}});
  BorvexSessionPtr proxied = new_borvex_session(*std::make_unique<KeyVault>(std::nullopt));
  install_proxy_registry({});
  {
    std::unique_lock l(proxied->lock);
    proxied->credentials = s->copy_credentials();
  }
  got = block_on(rt_, fetch_borvex_open_orders(proxied));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), kHttpsProxyRefused);
  EXPECT_EQ(m_.accepts(), 0u);

  // A refused connection: curl's text, no URL and no token in it.
  json::object table;
  table[kBorvexWebApiBase] = "http://127.0.0.1:1";
  set_endpoints(*Endpoints::parse(write_json(table)));
  got = block_on(rt_, fetch_borvex_open_orders(s));
  ASSERT_FALSE(got.ok());
  for (const char* secret : {"secret-token-1", "device-id-22", "c_token", "http://", "/capi/"})
    EXPECT_EQ(got.error().find(secret), std::string::npos) << got.error();
}

}  // namespace
