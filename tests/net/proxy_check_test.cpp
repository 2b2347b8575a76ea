#include "net/proxy_check.h"

#include "net/loopback.h"
#include "net/runtime.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "support/mock_venue.h"
#include "support/real_proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

namespace {

using mock::MockVenue;
using mock::Reply;
using ::testing::StartsWith;

constexpr const char* kIpEchoBase = "https://api.ipify.org";
constexpr const char* kStreamBase = "wss://stream.binance.com:9443";

struct ScopedEnglish {
  explicit ScopedEnglish(bool on) { set_english(on); }
  ~ScopedEnglish() { set_english(false); }
};

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(CheckProxy, WorkingProxyReportsAddressTimeAndTunnel) {
  struct Case {
    const char* name;
    bool socks;
    std::string user, pass;
    bool english;
    bool tunnel_opens;
    std::string body;
    std::string expect;  // a regular expression over the whole text
  };
  const std::vector<Case> cases = {
      {"socks5 with login, English", true, "bob", "pa55", true, true, R"({"ip":"203.0.113.7"})",
       R"(working · external IP 203\.0\.113\.7 · (\d+) ms)"},
      {"http, Russian, tunnel fails", false, "", "", false, false, R"({"ip":"203.0.113.7"})",
       R"(работает · внешний IP 203\.0\.113\.7 · (\d+) мс · но туннель для WebSocket не открылся)"},
      {"http with login, English, tunnel fails", false, "alice", "s3cret", true, false, R"({"ip":"198.51.100.2"})",
       R"(working · external IP 198\.51\.100\.2 · (\d+) ms · but the WebSocket tunnel could not be opened)"},
      {"ip not a text", true, "", "", true, true, R"({"ip":3405803783})",
       R"(working · external IP \? · (\d+) ms)"},
      {"no ip at all", true, "", "", false, true, R"([1,2])", R"(работает · внешний IP \? · (\d+) мс)"},
  };
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnglish lang(c.english);
    std::unique_ptr<mock::RealProxy> proxy =
        c.socks ? mock::start_microsocks(c.user, c.pass) : mock::start_tinyproxy(c.user, c.pass);
    MockVenue venue;
    // The echo answers late: the reported time is the request's, not zero.
    venue.on("GET", "/", Reply{.body = c.body, .delay_ms = 150});
    loopback::point({{kIpEchoBase, venue.http_base()},
                     {kStreamBase, c.tunnel_opens ? venue.ws_base()
                                                  : "ws://127.0.0.1:" + std::to_string(loopback::closed_port())}});

    std::string text = block_on(rt, check_proxy(proxy->setting()));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex(c.expect))) << text;
    EXPECT_GE(std::stoll(m[1].str()), 150);
    EXPECT_LT(std::stoll(m[1].str()), 5000);

    std::vector<mock::Request> seen = venue.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].query, "format=json");
    // One connection for the echo, one more for a tunnel that opened (the
    // proxy's connect may end before the mock has run its accept).
    const std::size_t connections = c.tunnel_opens ? 2u : 1u;
    EXPECT_TRUE(venue.wait_for_accepts(connections, std::chrono::seconds(2)));
    EXPECT_EQ(venue.accepts(), connections);
  }
}

TEST(CheckProxy, FailureTextIsCutToWholeCharacters) {
  Runtime rt(2);
  MockVenue venue;
  loopback::point({{kIpEchoBase, venue.http_base()}, {kStreamBase, venue.ws_base()}});

  // A proxy nobody runs.
  ProxySetting dead;
  dead.host = "127.0.0.1";
  dead.port = loopback::closed_port();
  dead.kind = ProxyKind::socks5;
  {
    ScopedEnglish lang(false);
    std::string text = block_on(rt, check_proxy(dead));
    EXPECT_THAT(text, StartsWith("не работает: "));
    EXPECT_GT(text.size(), std::string("не работает: ").size());
  }
  {
    ScopedEnglish lang(true);
    std::string text = block_on(rt, check_proxy(dead));
    EXPECT_THAT(text, StartsWith("not working: "));
  }
  EXPECT_EQ(venue.accepts(), 0u);

  // An echo page that is no JSON: the parse error quotes the body, Cyrillic
  // here, so a cut by bytes would split a character.
  std::unique_ptr<mock::RealProxy> proxy = mock::start_microsocks();
  std::string body;
  for (int i = 0; i < 200; ++i) body += "ж";
  venue.on("GET", "/", Reply{.body = body, .content_type = "text/html"});
  ScopedEnglish lang(true);
  std::string text = block_on(rt, check_proxy(proxy->setting()));
  ASSERT_THAT(text, StartsWith("not working: "));
  std::string failure = text.substr(std::string("not working: ").size());
  EXPECT_EQ(code_points(failure), 120u) << failure;
  EXPECT_TRUE(is_valid_utf8(failure)) << failure;
}

}  // namespace
