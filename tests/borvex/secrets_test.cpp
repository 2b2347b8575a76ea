// A known Borvex session goes through every flow of the session and the web
// API, against a venue that also fails; afterwards none of its values may be
// found in a file of the settings folder but keys.vault, in a log line, in a
// returned text or on the standard streams.
#include "borvex/api.h"
#include "borvex/session.h"
#include "borvex/symbols.h"

#include "borvex_test_support.h"
#include "keys/credentials.h"
#include "shell/file_write.h"
#include "shell/settings.h"
#include "shell/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace borvex_test;
using namespace std::chrono_literals;

namespace {

const std::string kToken = "ctok/Secret+9f3a71";  // percent-encoded in every URL
const std::string kDevice = "device-5e21c0d9";
const std::string kUser = "user-7731a0b2";
const std::string kAccount = "account-40c9e1f6";
const std::string kCookie =
    "c_token=" + kToken + "; d=" + kDevice + "; user_id=" + kUser + "; account_id=" + kAccount;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Secrets, BorvexSessionNeverReachesFilesLogsErrorsOrStreams) {
  std::optional<std::filesystem::path> dir = settings_dir();
  ASSERT_TRUE(dir);
  ASSERT_TRUE(delete_vault().ok());
  ASSERT_TRUE(set_master_password("мастер-пароль-bv").ok());

  mock::MockVenue m;
  // Every reply shows what the request carried: its target with the token
  // and the Cookie header.
  auto echo = [](int status, std::string prefix, std::string suffix) {
    return [status, prefix, suffix](const mock::Request& r) {
      return mock::Reply{.status = status,
                         .body = prefix + r.target + " " + r.header("Cookie") + " " + r.header("d") + suffix};
    };
  };
  m.on("POST", "/capi/v1/futures/order/create", echo(200, R"({"code":30000,"msg":")", R"("})"));
  m.on("POST", "/capi/v1/futures/order/cancel", echo(500, "oops ", ""));
  m.on("POST", "/capi/v1/futures/order/close_promptly", echo(200, R"({"code":40001,"msg":")", R"("})"));
  m.on("GET", "/capi/v1/futures/asset/available", echo(200, "<html>", "</html>"));
  m.on("GET", "/capi/v1/futures/order/open_orders", echo(401, "Authentication failed ", ""));
  m.on("GET", "/bapi/v1/futures/order/my_trades", echo(404, "not found ", ""));
  m.on("GET", "/capi/v3/basic/symbol/futures", echo(502, "", ""));
  point_borvex(m);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::vector<std::string> texts;
  // The texts made for people: a description, or a failure (a body read as
  // data is neither).
  auto note = [&texts](const Result<std::string>& r) {
    texts.push_back(r.ok() && r->starts_with("c_token len=") ? *r : r.ok() ? std::string() : r.error());
    log_line(texts.back());  // as the tasks log them
  };

  // The two paste forms, a start from the environment (main prints the
  // description), and a restore from the vault.
  BorvexSessionPtr s = stopped_session("");
  note(parse_borvex_cookie(*s, "curl 'https://www.borvex.invalid/' -H 'Cookie: " + kCookie + "' --compressed"));
  note(parse_borvex_cookie(*s, "Cookie: " + kCookie));
  ::setenv("BV_COOKIE", kCookie.c_str(), 1);
  BorvexSessionPtr started = new_borvex_session();
  ::unsetenv("BV_COOKIE");
  std::fprintf(stderr, "session: %s\n", describe_borvex_session(*started).c_str());
  auto restored = std::make_shared<BorvexSession>();
  std::atomic<bool> polls{false}, screen{false};
  EXPECT_TRUE(load_borvex_session_from_vault(restored, &polls, &screen));
  EXPECT_EQ(restored->copy_credentials().c_token, kToken);

  Runtime rt{2};
  note(block_on(rt, place_borvex_order(s, {"BUY_OPEN", "1", "1", "1", "X", "GTC"})));
  note(block_on(rt, cancel_borvex_order(s, "1")));
  note(block_on(rt, close_borvex_position(s, "X", true)));
  note(block_on(rt, fetch_borvex_available(s)));
  note(block_on(rt, fetch_borvex_open_orders(s)));
  note(block_on(rt, fetch_borvex_my_trades(s, 0)));
  block_on(rt, load_borvex_symbols(s, &app_log()));
  ASSERT_GE(m.requests().size(), 6u);

  // A refused connection and a time-out.
  {
    json::object table;
    table[kBorvexWebApiBase] = "http://127.0.0.1:1";
    set_endpoints(*Endpoints::parse(write_json(table)));
    note(block_on(rt, fetch_borvex_open_orders(s)));
    point_borvex(m);
    m.on("GET", "/capi/v1/futures/order/open_orders", mock::Reply{.silent = true});
    HttpOptions quick;
    quick.total_timeout = 200ms;
    s->client = std::make_shared<HttpClient>(std::nullopt, quick);
    note(block_on(rt, fetch_borvex_open_orders(s)));
  }
  set_endpoints(Endpoints{});

  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("session: c_token len=18"), std::string::npos) << err;
  ASSERT_GE(texts.size(), 10u);
  for (std::size_t i = 2; i < texts.size(); ++i) EXPECT_NE(texts[i], "") << i;  // every call failed with a text

  const std::vector<std::string> needles = {kToken, percent_encode(kToken), kDevice, kUser, kAccount, kCookie};
  std::vector<std::pair<std::string, std::string>> places = {{"stdout", out}, {"stderr", err}};
  for (const std::string& t : texts) places.emplace_back("returned text", t);
  for (const std::string& line : app_log().lines()) places.emplace_back("log line", line);
  std::size_t files = 0;
  for (const std::filesystem::directory_entry& f : std::filesystem::recursive_directory_iterator(*dir)) {
    if (!f.is_regular_file() || f.path().filename() == "keys.vault") continue;
    places.emplace_back(f.path().string(), slurp(f.path()));
    ++files;
  }
  EXPECT_GE(files, 1u);  // terminal.log at least
  for (const auto& [where, text] : places) {
    for (const std::string& secret : needles) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where << ": " << text;
  }
  EXPECT_EQ(vault_get(kBorvexSessionSecret), kCookie);
  ASSERT_TRUE(delete_vault().ok());
}

}  // namespace
