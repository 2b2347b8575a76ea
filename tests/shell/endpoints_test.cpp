#include "shell/endpoints.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Endpoints, RewritesListedBasesKeepingPathAndQuery) {
  Result<Endpoints> e = Endpoints::parse(R"({
    "wss://fstream.binance.com": "ws://127.0.0.1:9001",
    "https://fapi.binance.com": "http://127.0.0.1:9002/",
    "https://api.bybit.com:8443": "http://127.0.0.1:9003"
  })");
  ASSERT_TRUE(e.ok()) << e.error();
  struct Case {
    const char* url;
    const char* want;
  };
  const Case kCases[] = {
      {"wss://fstream.binance.com/ws/btcusdt@depth", "ws://127.0.0.1:9001/ws/btcusdt@depth"},
      {"https://fapi.binance.com/fapi/v1/exchangeInfo?x=1", "http://127.0.0.1:9002/fapi/v1/exchangeInfo?x=1"},
      {"https://fapi.binance.com", "http://127.0.0.1:9002"},
      {"https://FAPI.binance.com/x", "http://127.0.0.1:9002/x"},  // host names ignore case
      {"https://api.bybit.com:8443/v5", "http://127.0.0.1:9003/v5"},
      {"https://api.bybit.com/v5", "https://api.bybit.com/v5"},  // other port: not listed
      {"https://fapi.binance.com.evil.io/x", "https://fapi.binance.com.evil.io/x"},
      {"wss://stream.binance.com/ws", "wss://stream.binance.com/ws"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(e->resolve(c.url), c.want);
  }
}

TEST(Endpoints, RefusesWhatIsNotAMapOfBases) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case kCases[] = {
      {"[1]", "not a JSON object"},
      {"{", "not JSON"},
      {R"({"wss://a.com": 5})", "not a text"},
      {R"({"wss://a.com/path": "ws://127.0.0.1:1"})", "a base is"},
      {R"({"wss://a.com": "ws://127.0.0.1:1/x"})", "a base is"},
      {R"({"a.com": "ws://127.0.0.1:1"})", "a base is"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Result<Endpoints> e = Endpoints::parse(c.text);
    ASSERT_FALSE(e.ok());
    EXPECT_THAT(e.error(), testing::HasSubstr(c.error));
  }
}

TEST(Endpoints, ProcessWideTableIsReplaceable) {
  Result<Endpoints> e = Endpoints::parse(R"({"https://api.gateio.ws": "http://127.0.0.1:7"})");
  ASSERT_TRUE(e.ok());
  set_endpoints(*e);
  EXPECT_EQ(resolve_url("https://api.gateio.ws/api/v4"), "http://127.0.0.1:7/api/v4");
  set_endpoints(Endpoints{});
  EXPECT_EQ(endpoints()->resolve("https://api.gateio.ws/api/v4"), "https://api.gateio.ws/api/v4");
}

}  // namespace

// The suites run with VANTREL_LOOPBACK_ONLY set: whatever a test forgot to
// point at the mock still stays on this machine.
TEST(Endpoints, UnlistedHostsStayOnLoopbackUnderTheTestSwitch) {
  if (!std::getenv("VANTREL_LOOPBACK_ONLY")) GTEST_SKIP() << "run through ctest";
  set_endpoints(Endpoints::parse(R"({"https://api.gateio.ws": "http://127.0.0.1:7"})").value());
  EXPECT_EQ(resolve_url("https://api.gateio.ws/api/v4/x?y=1"), "http://127.0.0.1:7/api/v4/x?y=1");
  EXPECT_EQ(resolve_url("wss://ws.okx.com:8443/ws/v5/public"), "wss://127.0.0.1:9/ws/v5/public");
  EXPECT_EQ(resolve_url("ws://localhost:5/a"), "ws://localhost:5/a");
  set_endpoints(Endpoints());
}
