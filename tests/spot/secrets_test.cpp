// No credential of a spot connection may leave through a text: every spot
// operation and every account operation of a Spot connection runs, for
// every spot venue id, against venues that refuse, echo what they were sent
// (target, headers, body) inside their error members, answer with an HTML
// page or cut the reply short. Then terminal.log, the error stream and every
// returned text are searched for the keys, plain and percent-encoded.
#include "accounts/account_reads.h"
#include "accounts/order_tasks.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/text.h"
#include "spot/spot_balances.h"
#include "spot/spot_fills.h"
#include "spot/spot_open_orders.h"
#include "spot/spot_orders.h"
#include "spot/spot_support.h"
#include "support/temp_settings.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace json = boost::json;
using namespace spot_test;

// What a venue sent back about our request, as a careless one would.
std::string echo_of(const mock::Request& r) {
  std::string text = r.method + " " + r.target + "\n";
  for (const auto& [name, value] : r.headers) text += name + ": " + value + "\n";
  return text + r.body;
}

mock::Reply json_body(const json::value& body, int status) { return json_reply(json::serialize(body), status); }

struct Mode {
  const char* name;
  mock::Handler reply;
};

// The venue members that readers quote in their error texts, each holding
// the echo.
json::object refusal_members(const std::string& echo) {
  return {{"code", 10001},       {"msg", echo},       {"retCode", 10001}, {"retMsg", echo},
          {"message", echo},     {"err-msg", echo},   {"err-code", echo}, {"status", "error"},
          {"error", json::array{echo}}, {"errorMsg", echo}, {"success", false}, {"placeCode", 10001}};
}

std::vector<Mode> modes() {
  return {
      {"a refusal that echoes the request",
       [](const mock::Request& r) { return json_body(refusal_members(echo_of(r)), 400); }},
      {"a 200 refusal that echoes the request",
       [](const mock::Request& r) { return json_body(refusal_members(echo_of(r)), 200); }},
      {"Bitfinex's error array echoing the request",
       [](const mock::Request& r) {
         const std::string echo = echo_of(r);
         return json_body(json::array{0, "on-req", nullptr, nullptr, json::array{}, 10001, "ERROR", echo}, 200);
       }},
      {"a plain-text echo",
       [](const mock::Request& r) {
         return mock::Reply{.status = 400, .body = echo_of(r), .content_type = "text/plain"};
       }},
      {"an HTML error page",
       [](const mock::Request& r) {
         return mock::Reply{.status = 502,
                            .body = "<html><head><title>502 Bad Gateway</title></head><body><pre>" + echo_of(r) +
                                    "</pre></body></html>",
                            .content_type = "text/html"};
       }},
      {"a reply cut short",
       [](const mock::Request& r) {
         mock::Reply cut{.status = 200, .close = true};
         cut.pieces = {{0, R"({"msg":")" + echo_of(r).substr(0, 40)}};
         cut.short_by = 64;
         return cut;
       }},
  };
}

// Each credential as it may travel: plain and percent-encoded, and its
// first ten characters, which a text cut short after them would still show.
std::vector<std::string> credential_forms() {
  std::vector<std::string> out;
  for (std::string_view c : {kKey, kSecret, kPass, kHlKey, placement_test::kBase64Secret}) {
    out.emplace_back(c.substr(0, 10));
    const std::string encoded = percent_encode(c);
    if (encoded != c) out.push_back(encoded);
  }
  return out;
}

// The symbol each venue trades in these runs, with the pair lists it needs.
std::string symbol_for(std::string_view venue_id) {
  if (venue_id == "kraken_spot") return "ETH/USD";
  if (venue_id == "hl_spot") return "HYPEUSDC";
  return "BTCUSDT";
}

void prepare(SpotSession& spot, bool cached) {
  set_spot_pairs(spot, {SpotPair{"ETH/USD", "ETHUSD", "XETHZUSD", "XETH", "ETH"}});
  set_hl_spot_pairs(spot, {{"HYPEUSDC", HlSpotPair{"@107", 10107, 2}}});
  watch_spot_symbol(spot, symbol_for(spot_venue_id(spot)));
  if (!cached) return;
  // The second pass starts where the first requests would have left it: the
  // HTX account known, Bitget's classic API chosen.
  {
    std::lock_guard lock(spot.htx_account_lock);
    spot.htx_account_id = "1001";
  }
  set_bitget_spot_mode(spot, 0);
}

class SpotSecrets : public testing::Test {
 protected:
  // Runs every operation once on a fresh session; each returned text goes
  // to `texts`.
  void run_operations(std::string_view venue_id, bool cached) {
    const std::string symbol = symbol_for(venue_id);
    auto fresh = [&] {
      SpotSessionPtr s = spot_session(venue_id);
      if (s) prepare(*s, cached);
      return s;
    };
    auto keep = [&](const auto& result) {
      if (!result.ok()) texts.push_back(result.error());
    };

    if (SpotSessionPtr s = fresh()) {
      keep(block_on(rt, place_spot_limit_order(s, symbol, true, "25000.5", "0.01")));
      keep(block_on(rt, place_spot_limit_order(s, symbol, false, "25000.5", "0.01")));
      keep(block_on(rt, place_spot_market_sell(s, symbol, "0.01")));
      keep(block_on(rt, cancel_spot_order(s, symbol, "12345")));
      keep(block_on(rt, fetch_spot_open_orders(s, 7)));
      keep(block_on(rt, fetch_spot_balances(s)));
      keep(block_on(rt, fetch_spot_quote_balance(s)));
      keep(block_on(rt, fetch_spot_fills(s, symbol)));
    }

    // The account dispatch, its task lines going to the process log.
    SpotSessionPtr s = fresh();
    if (!s) return;
    const AccountClient client(s);
    OpenOrderList orders = make_shared_slot<std::vector<OpenOrder>>();
    RefreshFlag refresh = std::make_shared<std::atomic<bool>>(false);
    for (bool is_buy : {true, false}) {
      LimitOrderJob job{.client = client};
      job.side_text = is_buy ? "BUY" : "SELL";
      job.label = job.side_text;
      job.symbol = symbol;
      job.price = "25000.5";
      job.quantity = "0.01";
      job.placeholder_id = "pending-1";
      job.open_orders = orders;
      job.refresh_flag = refresh;
      job.connection = 7;
      job.is_buy = is_buy;
      block_on(rt, place_account_limit_order(std::move(job)));
    }
    CancelJob cancel{.client = client};
    cancel.symbol = symbol;
    cancel.order_id = "12345";
    cancel.open_orders = orders;
    cancel.refresh_flag = refresh;
    cancel.connection = 7;
    block_on(rt, cancel_account_order(std::move(cancel)));
    for (bool is_long : {true, false}) {
      CloseJob close{.client = client};
      close.symbol = symbol;
      close.quantity = "0.01";
      close.is_long = is_long;
      close.refresh_flag = refresh;
      block_on(rt, close_account_position(std::move(close)));
    }
    keep(block_on(rt, set_account_leverage(client, symbol, 3)));
    texts.push_back(block_on(rt, check_account_connection(client)));
    keep(block_on(rt, fetch_account_open_orders(client, 7)));
    keep(block_on(rt, fetch_account_positions(client, 7)));
    keep(block_on(rt, fetch_account_usdt_balance(client)));
    keep(block_on(rt, fetch_account_fills(client, 0)));
    Shared<std::optional<double>> cell = make_shared_slot<std::optional<double>>();
    block_on(rt, refresh_script_balance(client, cell));
  }

  // Every venue id under one mode: the operations run again after each
  // round has scripted the paths the last one reached, so the later
  // requests of a road (the order after the account question) are reached.
  void run_mode(std::string_view venue_id, const Mode& mode, bool cached) {
    SpotHosts hosts;
    std::set<std::pair<std::string, std::string>> scripted;
    for (int round = 0; round < 4; ++round) {
      run_operations(venue_id, cached);
      bool grew = false;
      for (const mock::Request& r : hosts.venue.requests()) {
        if (!scripted.emplace(r.method, r.path).second) continue;
        hosts.venue.on(r.method, r.path, mode.reply);
        grew = true;
      }
      if (!grew) break;
    }
    requests += hosts.venue.requests().size();
  }

  std::string terminal_log() const {
    const std::optional<std::filesystem::path> dir = settings_dir();
    if (!dir) return "";
    std::ifstream in(*dir / "terminal.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  Runtime rt{2};
  std::vector<std::string> texts;
  std::size_t requests = 0;
};

TEST_F(SpotSecrets, NoCredentialLeavesThroughALogLineAnErrorOrAReturnedText) {
  ASSERT_TRUE(settings_dir()) << "the temporary settings folder is missing";
  const std::size_t log_before = terminal_log().size();
  testing::internal::CaptureStderr();
  {
    LanguageScope english(true);
    for (std::string_view venue_id : spot_venue_ids()) {
      SCOPED_TRACE(venue_id);
      for (const Mode& mode : modes()) {
        for (bool cached : {false, true}) run_mode(venue_id, mode, cached);
      }
    }
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string log = terminal_log().substr(log_before);

  // The run reached the venues and the task lines reached the file.
  EXPECT_GT(requests, 1000u);
  EXPECT_NE(log.find("ERROR"), std::string::npos) << log.substr(0, 2000);

  // The echoes came back: masked where a text quotes them.
  const auto masked = std::count_if(texts.begin(), texts.end(),
                                    [](const std::string& t) { return t.find("***") != std::string::npos; });
  EXPECT_GT(masked, 100);
  EXPECT_NE(log.find("***"), std::string::npos);

  for (const std::string& secret : credential_forms()) {
    SCOPED_TRACE(secret);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      EXPECT_EQ(line.find(secret), std::string::npos) << "terminal.log: " << line;
    EXPECT_EQ(err.find(secret), std::string::npos) << "stderr: " << err.substr(0, 2000);
    for (const std::string& text : texts) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

}  // namespace
