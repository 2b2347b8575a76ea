// What the loopback tests of the positions and open-orders reads share: the
// hosts one mock stands in for, the logins GRVT and OrangeX answer first, the
// language flag held for one test, the session's locks taken while the mock
// holds a request, the comparison of what a read sent with its fixture's
// rows, the credential texts no record or error may carry, and the keys a
// session turns down before anything is sent.
#pragma once

#include "shell/endpoints.h"
#include "shell/json_writer.h"
#include "support/mock_venue.h"
#include "trade/open_order_cases.h"
#include "trade/placement_support.h"
#include "trade/sign/hosts.h"
#include "trade/session/session.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace read_support {

namespace json = boost::json;

using open_order_cases::Check;
using open_order_cases::kGrvtCookie;
using open_order_cases::kLighterSecret;
using open_order_cases::kLighterToken;
using open_order_cases::kOrangexToken;
using open_order_cases::kSecret;
using open_order_cases::kWallet;
using open_order_cases::Sent;
using placement_test::LanguageScope;

// Every private base, the HTX host that is signed, the GRVT and OrangeX
// logins: one mock stands in for all of them.
inline std::vector<std::string> every_base() {
  std::set<std::string> bases = {url_base(kGrvtAuthBase), url_base(kOrangexAuthUrl),
                                 "https://" + std::string(htx_host(Venue::htx_linear))};
  for (std::size_t i = 0; i < kVenueCount; ++i) {
    const std::string_view base = private_rest_base(static_cast<Venue>(i));
    if (!base.empty()) bases.insert(url_base(base));
  }
  return {bases.begin(), bases.end()};
}

// Takes every lock of the session once. The mock calls it while it holds a
// request: a read that kept a lock across its request would stall here.
inline void touch_every_lock(const FuturesSession& s) {
  (void)s.position_mode.get();
  (void)s.contract_specs.get();
  (void)s.watched_symbols.get();
  (void)s.coinw_position_ids.get();
  (void)s.side_holdings.get();
  (void)s.login_token.get();
  (void)s.login_account_id.get();
  (void)s.edgex_meta.get();
  (void)s.apex_config.get();
  (void)s.hl_assets.get();
  (void)s.grvt_instruments.get();
  (void)s.lighter_markets.get();
  (void)s.lighter_token.get();
  (void)s.coinw_lot_sizes.get();
}

inline void script_logins(mock::MockVenue& venue) {
  venue.on("POST", "/auth/api_key/login",
           mock::Reply{.body = R"({"status":"success"})",
                       .headers = {{"Set-Cookie", std::string(kGrvtCookie) + "; Path=/; Secure; HttpOnly"},
                                   {"X-Grvt-Account-Id", "42"}}});
  venue.on("POST", "/api/v1/public/auth",
           mock::Reply{.body = fmt::format(R"({{"jsonrpc":"2.0","id":1,"result":{{"access_token":"{}",)"
                                           R"("expires_in":3600,"refresh_token":"r-{}","scope":"trade"}}}})",
                                           kOrangexToken, kOrangexToken)});
}

// Everything the read sent, compared as far as the row says.
inline void expect_sent(const std::vector<mock::Request>& got, const std::vector<Sent>& want) {
  ASSERT_EQ(got.size(), want.size()) << "requests: " << [&] {
    std::string all;
    for (const mock::Request& r : got) all += r.method + " " + r.target + "\n";
    return all;
  }();
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    const mock::Request& r = got[i];
    const Sent& w = want[i];
    EXPECT_EQ(r.method, w.method);
    EXPECT_EQ(r.path, w.path);
    switch (w.check) {
      case Check::exact:
        EXPECT_EQ(r.query, w.query);
        EXPECT_EQ(r.body, w.body);
        break;
      case Check::signed_query: EXPECT_EQ(r.body, w.body); break;
      case Check::unsigned_sig: {
        EXPECT_EQ(r.query, w.query);
        boost::system::error_code ec;
        json::value body = json::parse(r.body, ec);
        ASSERT_FALSE(ec) << r.body;
        ASSERT_TRUE(body.is_object());
        EXPECT_TRUE(body.get_object().erase("sig")) << "signed";
        EXPECT_EQ(write_json(body), w.body);
        break;
      }
      case Check::path_only: break;
    }
  }
}

// The texts a record or an error must never carry: the fixture's secret, its
// pass phrase where it is long enough to tell apart, and the tokens and the
// cookie the mock's logins hand out.
inline void expect_no_credential(const std::vector<std::string>& texts, const std::string& secret,
                                 const std::string& pass) {
  std::vector<std::string> secrets = {secret, kLighterToken, kGrvtCookie, kOrangexToken};
  if (pass.size() >= 8) secrets.push_back(pass);
  for (const std::string& text : texts)
    for (const std::string& s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << "a credential in: " << text;
}

// Keys the session's venue turns down, with its Russian and English texts.
struct CredentialCase {
  const char* id;
  std::string key, secret, pass;
  const char* ru;
  const char* en;
};

inline std::vector<CredentialCase> credential_cases() {
  const std::string wallet = kWallet;
  return {
      {"lighter_perp", "seven", kLighterSecret, "3", "Account index должен быть числом (Lighter → API keys)",
       "Account index must be a number (Lighter → API keys)"},
      {"lighter_perp", "7", kLighterSecret, "255", "API key index — число от 0 до 254",
       "API key index must be a number from 0 to 254"},
      {"lighter_perp", "7", std::string(kLighterSecret).substr(2), "3", "приватный ключ API Lighter — 80 hex-символов",
       "Lighter API private key must contain 80 hex characters"},
      {"grvt_perp", "grvt-key", wallet, "4x2", "Trading account ID должен быть числом (Grvt → API keys)",
       "Trading account ID must be a number (Grvt → API keys)"},
      {"edgex_perp", "k", kSecret, "ed-pass|" + wallet, "Account ID должен быть числом (EdgeX → API)",
       "Account ID must be a number (EdgeX → API)"},
      {"edgex_perp", "k", kSecret, "ed-pass|7a|" + wallet, "Account ID должен быть числом (EdgeX → API)",
       "Account ID must be a number (EdgeX → API)"},
  };
}

// Each credential case in both languages: the read fails with the case's
// text and the mock sees nothing, not even a login. `read(session)` runs a
// read to its end; `nothing_sent` names what must not have gone out.
template <class Read>
void expect_credential_errors_send_nothing(const mock::MockVenue& venue, Read read, const char* nothing_sent) {
  for (const CredentialCase& c : credential_cases()) {
    for (bool english : {false, true}) {
      SCOPED_TRACE(fmt::format("{} {} {} {}", c.id, c.key, c.pass, english ? "en" : "ru"));
      LanguageScope language(english);
      SessionPtr session = new_futures_session(c.id, c.key, c.secret, c.pass);
      ASSERT_TRUE(session);
      const std::size_t before = venue.requests().size();
      const auto got = read(std::move(session));
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), english ? c.en : c.ru);
      EXPECT_EQ(venue.requests().size(), before) << nothing_sent;
    }
  }
}

}  // namespace read_support
