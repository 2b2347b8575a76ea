// What the fills and results tests share: sessions on a stopped clock with
// the test credentials, one loopback venue standing in for every host a
// fills or results read can reach, the records as one line of text each, and
// the comparison of what a read sent with what its branch must send.
#pragma once

#include "net/runtime.h"
#include "results/fill.h"
#include "results/fills.h"
#include "results/income.h"
#include "shell/endpoints.h"
#include "support/mock_venue.h"
#include "trade/placement_support.h"
#include "trade/sign/hosts.h"
#include "trade/session/session.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace results_test {

namespace json = boost::json;

using placement_test::credentials_for;
using placement_test::json_reply;
using placement_test::kKey;
using placement_test::kPass;
using placement_test::kSecret;
using placement_test::LanguageScope;

// Every session of these tests runs on a clock stopped here.
constexpr std::int64_t kNow = 1700000000000;
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 86'400'000;

// The GRVT cookie and the OrangeX token the mock's logins hand out: a record
// or an error text that carries either leaks a credential.
inline constexpr std::string_view kGrvtCookie = "gravity=c00kie-secret-77";
inline constexpr std::string_view kOrangexToken = "ox-token-secret-5";

// A session of `venue_id` with the credentials its rule signs with, on a
// clock stopped at `clock`, no cache filled: each case seeds what it needs.
inline SessionPtr fills_session(std::string_view venue_id, std::int64_t clock = kNow) {
  const placement_test::Credentials c = credentials_for(venue_id);
  SessionPtr s = new_futures_session(venue_id, c.key, c.secret, c.pass);
  EXPECT_TRUE(s) << venue_id;
  if (!s) return s;
  s->clock = [clock] { return clock; };
  // A key's stamp of its own: the cases share one key and each expects the
  // nonce of a fresh process (the sharing itself is session_test's).
  if (s->key_last_request_ms) s->key_last_request_ms = std::make_shared<std::atomic<std::int64_t>>(0);
  return s;
}

inline void set_contracts(FuturesSession& s, std::initializer_list<std::pair<const char*, double>> sizes) {
  s.contract_specs.edit([&](TextMap<ContractSpec>& m) {
    for (const auto& [symbol, size] : sizes) m[symbol] = ContractSpec{3, size};
  });
}

inline void set_watched(FuturesSession& s, std::initializer_list<const char*> symbols) {
  s.watched_symbols.edit([&](auto& set) {
    for (const char* symbol : symbols) set.insert(symbol);
  });
}

// One loopback venue for every private base, HTX's signed host, Hyperliquid,
// the GRVT and OrangeX logins, for the life of the object.
class ResultsHosts {
 public:
  ResultsHosts() {
    std::set<std::string> bases = {url_base(kGrvtAuthBase), url_base(kOrangexAuthUrl), url_base(kHyperliquidBase),
                                   "https://" + std::string(htx_host(Venue::htx_linear))};
    for (std::size_t i = 0; i < kVenueCount; ++i) {
      const std::string_view base = private_rest_base(static_cast<Venue>(i));
      if (!base.empty()) bases.insert(url_base(base));
    }
    std::string map = "{";
    for (const std::string& base : bases) {
      if (map.size() > 1) map += ',';
      map += fmt::format(R"("{}":"{}")", base, venue.http_base());
    }
    map += '}';
    Result<Endpoints> e = Endpoints::parse(map);
    EXPECT_TRUE(e.ok()) << e.error();
    if (e.ok()) set_endpoints(std::move(e.value()));
    script_logins();
  }
  ~ResultsHosts() { set_endpoints(Endpoints{}); }
  ResultsHosts(const ResultsHosts&) = delete;
  ResultsHosts& operator=(const ResultsHosts&) = delete;

  // The requests that arrived after the first `before`.
  std::vector<mock::Request> since(std::size_t before) const {
    const std::vector<mock::Request> all = venue.requests();
    if (before >= all.size()) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  mock::MockVenue venue;

 private:
  // GRVT's login and OrangeX's token come before their first read.
  void script_logins() {
    venue.on("POST", "/auth/api_key/login",
             mock::Reply{.body = R"({"status":"success"})",
                         .headers = {{"Set-Cookie", std::string(kGrvtCookie) + "; Path=/; Secure; HttpOnly"},
                                     {"X-Grvt-Account-Id", "42"}}});
    venue.on("POST", "/api/v1/public/auth",
             mock::Reply{.body = fmt::format(R"({{"jsonrpc":"2.0","id":1,"result":{{"access_token":"{}",)"
                                             R"("expires_in":3600,"refresh_token":"r-1","scope":"trade"}}}})",
                                             kOrangexToken)});
  }
};

// One scripted path: its replies in order, the last one repeated.
struct Script {
  std::string method, path;
  std::vector<std::string> bodies;
  int status = 200;  // of the last body
};

inline void install(mock::MockVenue& venue, const std::vector<Script>& scripts) {
  for (const Script& s : scripts) {
    std::vector<mock::Reply> queue;
    for (std::size_t i = 0; i < s.bodies.size(); ++i) {
      queue.push_back(json_reply(s.bodies[i], i + 1 == s.bodies.size() ? s.status : 200));
    }
    venue.on(s.method, s.path, std::move(queue));
  }
}

// How much of a recorded request is compared besides method and path.
enum class Check {
  exact,   // query and body byte for byte
  prefix,  // the signer appends its items: the query begins with the branch's, then "&" or nothing
  items,   // the signer sorts the query: each of the branch's items is among the sent ones
  path,    // a login the signing layer sends first: its own tests read it
};

struct Sent {
  std::string method;
  std::string path;
  std::string query{};
  std::string body{};
  Check check = Check::exact;
};

inline std::vector<std::string> query_items(std::string_view query) {
  std::vector<std::string> out;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    out.emplace_back(query.substr(0, amp));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

inline std::string describe_requests(const std::vector<mock::Request>& got) {
  std::string all;
  for (const mock::Request& r : got) all += r.method + " " + r.target + " " + r.body + "\n";
  return all;
}

// Everything the read sent, in order, compared as far as each row says.
inline void expect_sent(const std::vector<mock::Request>& got, const std::vector<Sent>& want) {
  ASSERT_EQ(got.size(), want.size()) << "requests:\n" << describe_requests(got);
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i) + ": " + got[i].method + " " + got[i].target);
    const mock::Request& r = got[i];
    const Sent& w = want[i];
    EXPECT_EQ(r.method, w.method);
    EXPECT_EQ(r.path, w.path);
    switch (w.check) {
      case Check::exact: EXPECT_EQ(r.query, w.query); break;
      case Check::prefix:
        EXPECT_TRUE(r.query == w.query || r.query.starts_with(w.query + "&")) << r.query;
        break;
      case Check::items: {
        const std::vector<std::string> sent = query_items(r.query);
        for (const std::string& item : query_items(w.query)) {
          EXPECT_NE(std::find(sent.begin(), sent.end(), item), sent.end()) << item << " not in " << r.query;
        }
        break;
      }
      case Check::path: continue;
    }
    EXPECT_EQ(r.body, w.body);
  }
}

// "symbol|time_ms|qty|price|fee|buy", numbers in shortest round-trip form.
inline std::string describe(const Fill& f) {
  return fmt::format("{}|{}|{}|{}|{}|{}", f.symbol, f.time_ms, f.qty, f.price, f.fee, f.is_buy ? "buy" : "sell");
}

inline std::vector<std::string> describe(const std::vector<Fill>& fills) {
  std::vector<std::string> out;
  for (const Fill& f : fills) out.push_back(describe(f));
  return out;
}

inline std::string describe(const IncomeSummary& s) {
  return fmt::format("{}|{}|{}", s.realized_pnl, s.fees, s.closed_count);
}

inline Result<std::vector<Fill>> read_fills(Runtime& rt, SessionPtr session, std::int64_t since) {
  return block_on(rt, fetch_venue_fills(std::move(session), since));
}

inline Result<IncomeSummary> read_income(Runtime& rt, SessionPtr session, std::int64_t since) {
  return block_on(rt, fetch_venue_income(std::move(session), since));
}

}  // namespace results_test
