/*
 * Tests two connection probes: one walks fixed lists of clients and sessions and prints labelled
 * lines, the other listens to the streams of the venue ids it is given. Some cases call the
 * console functions in this process and capture their output; the ProbeRun cases start the whole
 * program and read its status, its output and the requests that reached loopback mocks. Both kinds
 * go through the same layout checkers, so the two ways of running are held to one form. Endpoints
 * and environment variables belong to the whole process, so a case that depends on them sets them
 * before it runs a probe.
 */
#include "cli/probe_credentials.h"
#include "cli/sprobe_console.h"
#include "cli/vprobe_console.h"

#include "accounts/connection_client.h"
#include "cli/captured_output.h"
#include "console_run.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "support/mock_venue.h"
#include "trade/session/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// A final newline adds no empty line: "a\nb\n" gives two lines and "" gives none. A blank line in
// the middle is kept, so stray output changes the count that the layout checks compare.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The ASSERT leaves only this helper, not the test that called it: after a parse error the earlier
// endpoints stay in force and the caller goes on, with the failure recorded.
void point_endpoints(const std::map<std::string, std::string>& map) {
  Result<Endpoints> parsed = Endpoints::parse(console_run::endpoints_json(map));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  set_endpoints(std::move(parsed).value());
}

// Inside the quotes stands either a plain character or a backslash with the character it escapes.
// So "a \"b\"" matches as one string, while a bare quote in the middle does not.
std::string quoted_pattern() { return R"("([^"\\]|\\.)*")"; }

// The probe's whole layout: every client id's pair, every session id's
// pair (and fills line), then the fixed labels, each line in its form.
std::vector<std::regex> expected_vprobe_layout(bool fills) {
  // The outer parentheses group the alternatives. Without them the "|" would split the whole
  // line's pattern, and a line that ends in None would no longer need its Some branch's
  // counterpart to carry the label.
  const std::string option = "(None|Some\\(" + quoted_pattern() + "\\))";
  const std::string order = "(Ok|Err)\\(" + quoted_pattern() + "\\)";
  // As wide as a padded id, so the second and third lines of an id stand under its first. An id
  // longer than twelve shifts its own first line only.
  const std::string blanks(12, ' ');
  std::vector<std::regex> layout;
  // Appends two patterns in print order. The id goes into the regex unescaped, so listed ids must
  // stay free of characters that have a meaning there.
  auto pair = [&](std::string_view id) {
    std::string padded = probe_padded_id(id);
    layout.emplace_back(padded + " wallet: " + option);
    layout.emplace_back(blanks + " orders: " + option);
  };
  // With 25 clients and 24 sessions the pairs make 50 + 48 = 98 lines; the 8 fixed labels bring
  // that to 106, and fills add 24 more for 130.
  for (std::string_view id : kProbeClientIds) pair(id);
  for (std::string_view id : kProbeSessionIds) {
    pair(id);
    if (fills) layout.emplace_back(blanks + " fills: " + option);
  }
  // These labels carry their padding to twelve by hand. A setup line may hold any text, even none,
  // while an order line must be Ok or Err around one quoted string.
  layout.emplace_back("grvt_perp    login: " + option);
  layout.emplace_back("edgex_perp   setup: [^\n]*");
  layout.emplace_back("edgex_perp   order: " + order);
  layout.emplace_back("apex_usdt    setup: [^\n]*");
  layout.emplace_back("lighter_perp setup: [^\n]*");
  layout.emplace_back("lighter_perp order: " + order);
  layout.emplace_back("hyperliquid  setup: [^\n]*");
  layout.emplace_back("hyperliquid  order: " + order);
  return layout;
}

// The count is asserted first because the loop uses one index for both vectors; a mismatch prints
// the whole output and stops there. regex_match needs the entire line to fit, so extra text at
// either end fails.
void expect_layout(const std::string& out, bool fills) {
  std::vector<std::string> lines = lines_of(out);
  std::vector<std::regex> layout = expected_vprobe_layout(fills);
  ASSERT_EQ(lines.size(), layout.size()) << out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], layout[i])) << "line " << i << ": " << lines[i];
  }
}

// The sizes are taken from sets, so a repeated id does not count: 25 entries with one id listed
// twice would give 24.
TEST(VenueProbe, WalksTwentyFiveClientsAndTwentyFourSessionsThatAllBuild) {
  EXPECT_EQ(std::set<std::string_view>(kProbeClientIds.begin(), kProbeClientIds.end()).size(), 25u);
  EXPECT_EQ(std::set<std::string_view>(kProbeSessionIds.begin(), kProbeSessionIds.end()).size(), 24u);
  // The lists are walked in order and the output follows them, so both ends of each list are
  // pinned.
  EXPECT_EQ(kProbeClientIds.front(), "aster_usdm");
  EXPECT_EQ(kProbeClientIds.back(), "coinw_spot");
  EXPECT_EQ(kProbeSessionIds.front(), "bitget_usdt");
  EXPECT_EQ(kProbeSessionIds.back(), "coinw_usdt");
  // An id the builders do not know would print nothing: every listed one
  // must build with the probe's own keys.
  for (std::string_view id : kProbeClientIds) {
    EXPECT_TRUE(build_connection_client(id, probe_keys::kClientKey, probe_keys::kClientSecret, probe_keys::kPassword,
                                        BitgetMode::Auto))
        << id;
  }
  // Sessions are built with a key and secret of their own but share the password with the clients.
  for (std::string_view id : kProbeSessionIds) {
    EXPECT_TRUE(new_futures_session(id, probe_keys::kSessionKey, probe_keys::kSessionSecret, probe_keys::kPassword))
        << id;
  }
}

// Padding fills up to twelve and cuts nothing: "aster_usdm" has ten characters and gets two
// blanks, "hyperliquid1" has twelve and gets none, and "binance_margin" with fourteen passes
// unchanged.
TEST(VenueProbe, PadsIdsToTwelveWithoutABlankForLongerOnes) {
  EXPECT_EQ(probe_padded_id("aster_usdm"), "aster_usdm  ");
  EXPECT_EQ(probe_padded_id("hyperliquid1"), "hyperliquid1");
  EXPECT_EQ(probe_padded_id("binance_margin"), "binance_margin");
  EXPECT_EQ(probe_padded_id(""), std::string(12, ' '));
}

TEST(VenueProbe, OfflineEveryStepPrintsItsLineInOrderWithFills) {
  // VANTREL_LOOPBACK_ONLY=1 and no endpoints: every request fails to send.
  set_endpoints(Endpoints{});
  // Created after the endpoints are replaced, so nothing that runs on it can read the earlier
  // ones.
  Runtime runtime(4);
  CapturedOutput out;
  VprobeConsoleOptions options;
  options.out = out.file();
  options.fills = true;
  // The captured text is read straight after this call, so the probe has to have written its last
  // line before it returns.
  run_vprobe_console(runtime, options);
  std::string text = out.text();
  expect_layout(text, true);
  // Offline no balance read can succeed. (An open-order read of a client
  // that watches no symbol asks nothing and gives an empty list: None.)
  for (const std::string& line : lines_of(text)) {
    // The layout alone would accept None for a wallet. This narrows it to Some with a message, so
    // a balance read that silently reports no error offline is caught.
    if (line.find(" wallet: ") != std::string::npos) {
      EXPECT_THAT(line, HasSubstr(" wallet: Some(\"")) << line;
    }
  }
}

// Only the presence of the variable counts, so "0" does not switch fills off. The variable is
// removed before the first check and again at the end, which keeps an inherited value out and
// leaves none for later tests in this process.
TEST(VenueProbe, FillsAreAskedForWhenTheVariableIsPresentEvenEmpty) {
  ::unsetenv("PROBE_FILLS");
  EXPECT_FALSE(probe_fills_requested());
  ::setenv("PROBE_FILLS", "", 1);
  EXPECT_TRUE(probe_fills_requested());
  ::setenv("PROBE_FILLS", "0", 1);
  EXPECT_TRUE(probe_fills_requested());
  ::unsetenv("PROBE_FILLS");
}

// The id is padded to fourteen here, not twelve, and one blank follows. "lbank_usdt" thus gets
// five blanks before its bracket, and an id of sixteen characters still gets its one.
TEST(StreamProbe, LinePadsTheIdAndQuotesEachMessage) {
  struct Case {
    std::string id;
    std::vector<std::string> messages;
    std::string line;
  };
  // No message gives empty brackets, and several are joined by a comma and a blank. Quotes and
  // newlines inside a message are escaped, so a message with a line break still leaves one line
  // per id.
  const Case kCases[] = {
      {"lbank_usdt", {}, "lbank_usdt     []\n"},
      {"lighter_perp", {"closed"}, "lighter_perp   [\"closed\"]\n"},
      {"bybit_linear", {"a \"b\"", "line\nbreak"}, "bybit_linear   [\"a \\\"b\\\"\", \"line\\nbreak\"]\n"},
      {"a_venue_id_of_16", {}, "a_venue_id_of_16 []\n"},
  };
  for (const Case& c : kCases) EXPECT_EQ(sprobe_line(c.id, c.messages), c.line);
}

TEST(StreamProbe, CredentialRowsHaveTheirVenuesForms) {
  using namespace probe_keys;
  ProbeCredentials lighter = stream_probe_credentials("lighter_perp");
  EXPECT_EQ(lighter.key.size(), 1u);
  EXPECT_EQ(lighter.pass.size(), 1u);
  // The secret is copied into a std::string because std::regex_match takes no string_view. The
  // pattern asks for "01" forty times, eighty characters in all.
  EXPECT_TRUE(std::regex_match(std::string(lighter.secret), std::regex("(01){40}")));
  EXPECT_EQ(stream_probe_credentials("edgex_perp").pass.size(), 87u);
  EXPECT_TRUE(stream_probe_credentials("apex_usdt").pass.starts_with("p|"));
  EXPECT_EQ(stream_probe_credentials("grvt_perp").pass.size(), 1u);
  // An id without a row of its own gets the common stream key, secret and password.
  ProbeCredentials other = stream_probe_credentials("bybit_linear");
  EXPECT_EQ(other.key, kStreamKey);
  EXPECT_EQ(other.secret, kStreamSecret);
  EXPECT_EQ(other.pass, kPassword);

  // wipe_key works on the caller's own string and leaves it empty, so the key cannot be read from
  // that variable afterwards.
  std::string key = lighter_test_key();
  wipe_key(key);
  EXPECT_TRUE(key.empty());
}

// Routes Lighter's stream and HTTP hosts to one mock for the length of a test. LBank gets no entry
// in the map and is expected to print an empty list.
class StreamProbeRun : public testing::Test {
 protected:
  void SetUp() override {
    // Lighter's stream sends its error and closes, as it does for a key
    // it does not know.
    mock_.on_ws("/stream", mock::WsScript{.on_open = {R"({"error":{"code":21109,"message":"invalid \"auth\""}})"},
                                          .close_after_open = true});
    point_endpoints({{"wss://mainnet.zklighter.elliot.ai", mock_.ws_base()},
                     {"https://mainnet.zklighter.elliot.ai", mock_.http_base()}});
  }
  // Runs before the fixture's members are destroyed, so the process-wide endpoints no longer name
  // the mock when it goes away.
  void TearDown() override { set_endpoints(Endpoints{}); }

  mock::MockVenue mock_;
};

// Two Lighter lines, nothing for the unknown id, an empty list for LBank.
void expect_sprobe_lines(const std::string& out) {
  std::vector<std::string> lines = lines_of(out);
  // Asserted, since the checks below index three lines. Four ids are passed, and the unknown one
  // must leave no line, not even an empty list.
  ASSERT_EQ(lines.size(), 3u) << out;
  // How many messages a Lighter run collects is left open: none, one or several quoted strings all
  // match, and only their form and the padding are fixed.
  const std::regex lighter(R"(lighter_perp   \[("([^"\\]|\\.)*"(, "([^"\\]|\\.)*")*)?\])");
  EXPECT_TRUE(std::regex_match(lines[0], lighter)) << lines[0];
  EXPECT_EQ(lines[1], "lbank_usdt     []");
  EXPECT_TRUE(std::regex_match(lines[2], lighter)) << lines[2];
}

TEST_F(StreamProbeRun, RunsEachIdInOrderAndSkipsUnknownOnes) {
  Runtime runtime(4);
  CapturedOutput out;
  SprobeConsoleOptions options;
  // Replaces the mode's long listening time, so the three runs finish quickly.
  options.wait = 200ms;
  options.out = out.file();
  options.stream.venue_pause = 50ms;
  // The repeated id is deliberate: it must run again rather than be merged with the first, and the
  // unknown id between known ones shows that the walk goes on after it.
  const std::vector<std::string> args = {"lighter_perp", "nope", "lbank_usdt", "lighter_perp"};
  run_sprobe_console(runtime, args, options);
  expect_sprobe_lines(out.text());
  // Each Lighter run opened its own stream at the mock.
  EXPECT_TRUE(mock_.wait_for_ws("/stream", 2, 2s));
}

// An empty list of ids does not fall back to a default set of venues.
TEST(StreamProbe, NoIdsPrintNothing) {
  Runtime runtime(2);
  CapturedOutput out;
  SprobeConsoleOptions options;
  options.out = out.file();
  run_sprobe_console(runtime, {}, options);
  EXPECT_EQ(out.text(), "");
}

using namespace console_run;

// What the user keeps: keys in the vault, connections and proxies. The
// probes must send none of it.
constexpr const char* kUserKeys[] = {"USERVAULTKEY7f3a9c", "USERCONNKEY51bd0e", "USERCONNSECRET9a7c2b",
                                     "USERPROXYPASS4e8d1f"};

class ProbeRun : public ConsoleRun {
 protected:
  // Call this before run(), so that the files are there when the program starts. Both venues are
  // ones the probes visit, which gives a stored key every chance to be picked up.
  void write_user_settings() {
    write_file(dir_.settings() / "keys.vault",
               std::string(R"({"entries":{"bitget_usdt":{"api_key":")") + kUserKeys[0] + R"("}}})");
    write_file(dir_.settings() / "connections.json",
               std::string(R"([{"venue_id":"bitget_usdt","api_key":")") + kUserKeys[1] + R"(","api_secret":")" +
                   kUserKeys[2] + R"(","api_pass":"userpass"},{"venue_id":"lighter_perp","api_key":")" +
                   kUserKeys[1] + R"("}])");
    // A probe that used this proxy would not reach the Bitget mock directly, and the count of
    // signed reads there would show it.
    write_file(dir_.settings() / "proxies.json",
               std::string(R"({"bitget_usdt":"http://user:)") + kUserKeys[3] + R"(@127.0.0.1:1"})");
  }
};

// Searches the target, body and headers of each recorded request. A mock that received nothing
// passes, so a caller that needs proof of traffic has to count requests itself.
void expect_no_user_key(const mock::MockVenue& venue) {
  for (const mock::Request& r : venue.requests()) {
    std::string all = r.target + "\n" + r.body;
    for (const auto& [name, value] : r.headers) all += "\n" + name + ": " + value;
    for (const char* key : kUserKeys) EXPECT_THAT(all, testing::Not(HasSubstr(key))) << r.target;
  }
}

TEST_F(ProbeRun, VprobeOfflinePrintsEveryLineInItsLayout) {
  // An empty value here removes a PROBE_FILLS the test inherited.
  RunResult r = run({"--vprobe"}, {{"PROBE_FILLS", ""}}, 90s);
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.err, testing::StartsWith("session: "));
  // Without fills the session ids print two lines each, so 106 lines are expected here.
  expect_layout(r.out, false);
}

TEST_F(ProbeRun, VprobeSignsWithItsOwnKeysAndNeverTheUsers) {
  write_user_settings();
  mock::MockVenue aster, bitget, okx, hl;
  // The coin list Hyperliquid's connect reads, so that its order is sent.
  const std::string universe = R"({"universe":[{"name":"BTC","szDecimals":5,"maxLeverage":40}]})";
  // The coin list is captured by value because the mock keeps the handler and calls it later.
  // Requests of other types get 422 but are still recorded, which is enough for the checks on
  // their bodies.
  hl.on("POST", "/info", [universe](const mock::Request& req) {
    if (req.body.find(R"("type":"metaAndAssetCtxs")") != std::string::npos) {
      return mock::Reply{.body = "[" + universe + R"(,[{"markPx":"50000.0"}]])"};
    }
    // The closing quote is part of the search, so the longer type name that begins with "meta"
    // cannot match here.
    if (req.body.find(R"("type":"meta")") != std::string::npos) return mock::Reply{.body = universe};
    return mock::Reply{.status = 422, .body = "Failed to deserialize the JSON body"};
  });
  point({{"https://fapi.asterdex.com", aster.http_base()},
         {"https://api.bitget.com", bitget.http_base()},
         {"https://www.okx.com", okx.http_base()},
         {"https://api.hyperliquid.xyz", hl.http_base()}});
  RunResult r = run({"--vprobe"}, {}, 90s);
  EXPECT_EQ(r.status, 0);
  expect_layout(r.out, false);

  const std::set<std::string> probe_keys_sent = {std::string(probe_keys::kClientKey),
                                                 std::string(probe_keys::kSessionKey)};
  struct Host {
    const char* name;
    const mock::MockVenue& venue;
    const char* key_header;
    const char* pass_header;
  };
  const Host kHosts[] = {
      {"aster", aster, "X-MBX-APIKEY", nullptr},
      {"bitget", bitget, "ACCESS-KEY", "ACCESS-PASSPHRASE"},
      {"okx", okx, "OK-ACCESS-KEY", "OK-ACCESS-PASSPHRASE"},
  };
  for (const Host& h : kHosts) {
    std::size_t signed_reads = 0;
    for (const mock::Request& req : h.venue.requests()) {
      if (!req.has_header(h.key_header)) continue;  // a public read (time, instruments)
      ++signed_reads;
      EXPECT_THAT(probe_keys_sent, testing::Contains(req.header(h.key_header))) << h.name << " " << req.target;
      if (h.pass_header) {
        EXPECT_EQ(req.header(h.pass_header), probe_keys::kPassword) << h.name << " " << req.target;
      }
    }
    // If no request carried the key header, the loop above would check nothing and still pass;
    // this count rules that out.
    EXPECT_GT(signed_reads, 0u) << h.name;
    expect_no_user_key(h.venue);
  }
  // Hyperliquid's reads name as the user the session list's key (lower-cased
  // like an address) or the probe's wallet; with the coin list read, the
  // test order goes out signed by the test key.
  const std::string session_user = "\"user\":\"vantrelprobesessionkey0000\"";
  const std::string wallet_user = "\"user\":\"" + std::string(probe_keys::kHlWallet) + "\"";
  std::size_t user_reads = 0, exchange_posts = 0;
  for (const mock::Request& req : hl.requests()) {
    // Counted before the filter below, because a post to this path need not have a "user" field
    // and would be skipped by it.
    if (req.path == "/exchange") ++exchange_posts;
    if (req.body.find("\"user\":") == std::string::npos) continue;
    ++user_reads;
    EXPECT_THAT(req.body, testing::AnyOf(HasSubstr(session_user), HasSubstr(wallet_user))) << req.body;
  }
  EXPECT_GT(user_reads, 0u);
  EXPECT_GT(exchange_posts, 0u);
  expect_no_user_key(hl);
}

// The one run at the mode's own 8 seconds a venue.
TEST_F(ProbeRun, SprobeRunsTwiceForARepeatedIdAndSkipsUnknownOnes) {
  write_user_settings();
  mock::MockVenue lighter;
  lighter.on_ws("/stream", mock::WsScript{.on_open = {R"({"error":{"code":21109,"message":"invalid auth"}})"},
                                          .close_after_open = true});
  point({{"wss://mainnet.zklighter.elliot.ai", lighter.ws_base()},
         {"https://mainnet.zklighter.elliot.ai", lighter.http_base()}});
  // Three known runs at 8 seconds each take about 24 seconds, well inside the 60 allowed.
  RunResult r = run({"--sprobe", "lighter_perp", "nope", "lbank_usdt", "lighter_perp"}, {}, 60s);
  EXPECT_EQ(r.status, 0);
  expect_sprobe_lines(r.out);
  expect_no_user_key(lighter);
}

}  // namespace
