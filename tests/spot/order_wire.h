// What the market sell and cancel tables share: one row per spot venue id,
// run against the loopback venue, with the requests it must leave (method,
// wire path, the query and body we build) and the outcome of the scripted
// replies; the secrets no returned text may hold; and the one-node damage
// of a good reply.
#pragma once

#include "net/runtime.h"
#include "spot/spot_session.h"
#include "spot/spot_support.h"
#include "venues/instrument_cases.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace spot_wire {

// A scripted reply: method, path without the query, body, status.
struct Script {
  const char* method;
  const char* path;
  std::string body;
  int status = 200;
};

// One request as it must reach the venue: the wire path (with the prefix
// the signer adds), the texts the query must hold (the signer adds its own
// items around ours, and some sort them), and the body: whole, or, where
// the signer wraps or reorders what we build, the texts it must hold.
// Client order ids made from the clock compare as "{ms}".
struct Expect {
  const char* method;
  std::string path;
  std::vector<std::string> query;
  std::string body;
  std::vector<std::string> body_parts = {};
};

// "vtn" and KuCoin's clientOid followed by their digits become "{ms}".
inline std::string without_ms_ids(std::string text) {
  for (std::string_view lead : {std::string_view("vtn"), std::string_view(R"("clientOid":")")}) {
    for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
      const std::size_t from = at + lead.size();
      std::size_t to = from;
      while (to < text.size() && text[to] >= '0' && text[to] <= '9') ++to;
      if (to > from) text.replace(from, to - from, "{ms}");
    }
  }
  return text;
}

struct Row {
  std::string_view venue;
  std::string symbol;
  std::string value;  // the quantity of a sell, the id of a cancel
  std::vector<Script> replies;
  std::vector<Expect> sent;
  std::string error = {};  // "" when the operation succeeds
  std::function<void(SpotSession&)> setup = {};
  const char* name = nullptr;  // the trace name; the venue id when none
};

inline void script(mock::MockVenue& venue, const std::vector<Script>& replies) {
  for (const Script& s : replies) venue.on(s.method, s.path, spot_test::json_reply(s.body, s.status));
}

// The requests from index `from` on are exactly `want`.
inline void expect_sent(const std::vector<mock::Request>& all, std::size_t from, const std::vector<Expect>& want) {
  ASSERT_EQ(all.size() - from, want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    const mock::Request& r = all[from + i];
    const Expect& e = want[i];
    EXPECT_EQ(r.method, e.method);
    EXPECT_EQ(r.path, e.path);
    const std::string query = without_ms_ids(r.query);
    const std::string body = without_ms_ids(r.body);
    for (const std::string& part : e.query) EXPECT_THAT(query, testing::HasSubstr(part));
    if (e.body_parts.empty()) {
      EXPECT_EQ(body, e.body);
    }
    for (const std::string& part : e.body_parts) EXPECT_THAT(body, testing::HasSubstr(part));
  }
}

// The credentials the sessions sign with: none may appear in a text we
// return, whatever the venue echoed.
inline void expect_no_secret(std::string_view text) {
  for (std::string_view secret : {spot_test::kKey, spot_test::kSecret, spot_test::kPass, spot_test::kHlKey,
                                  placement_test::kBase64Secret}) {
    EXPECT_EQ(text.find(secret), std::string_view::npos) << text;
  }
}

// Every copy of the reply body with one node changed, as text.
inline std::vector<std::string> damaged_bodies(std::string_view body) {
  std::vector<std::string> out;
  instrument_cases::for_each_mutation(json::parse(body),
                                      [&](const json::value& damaged) { out.push_back(json::serialize(damaged)); });
  return out;
}

// The pair lists and backends the tables' rows set up.
inline void hl_pair(SpotSession& spot) { set_hl_spot_pairs(spot, {{"HYPEUSDC", HlSpotPair{"@107", 10107, 2}}}); }

// A futures id inside a Venue backend: no spot branch is its own, so it
// takes BingX's, signed by the session's BingX rule.
inline void futures_id_backend(SpotSession& spot) {
  SessionPtr s = spot_test::spot_venue_session("bingx_swap");
  spot.backend = SpotVenueBackend{s, venue_info("bingx_swap")->id};
}

// One operation on a symbol and a text (the quantity of a sell, the id of a
// cancel), run to its end.
using TextCall = std::function<Result<>(Runtime&, SpotSessionPtr, std::string symbol, std::string value)>;

// A symbol or value that may not reach the venue, and the refusal it gets.
struct Refusal {
  const char* venue;
  const char* symbol;
  const char* value;
  const char* error;
};

// Each case on a mock of its own (in English): refused with its text, and
// nothing sent.
inline void expect_refused_unsent(std::span<const Refusal> cases, const TextCall& call,
                                  const std::function<void(SpotSession&)>& setup = {}) {
  spot_test::LanguageScope english(true);
  Runtime rt(2);
  for (const Refusal& c : cases) {
    SCOPED_TRACE(std::string(c.venue) + " " + c.symbol + " " + c.value);
    spot_test::SpotHosts hosts;
    SpotSessionPtr spot = spot_test::spot_session(c.venue);
    if (!spot) continue;
    if (setup) setup(*spot);
    const Result<> r = call(rt, spot, c.symbol, c.value);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(hosts.venue.requests().empty());
  }
}

// A good reply of one request, to be damaged node by node.
struct Damage {
  const char* venue;
  const char* symbol;
  const char* method;
  const char* path;
  const char* good;
  std::function<void(SpotSession&)> setup = {};
};

// Every one-node damage of each case's reply (the other requests answered by
// `around`): the operation ends with a result or a text without a secret.
inline void expect_damage_survived(std::span<const Damage> cases, const TextCall& call,
                                   const std::vector<Script>& around = {}) {
  Runtime rt(2);
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.venue);
    spot_test::SpotHosts hosts;
    script(hosts.venue, around);
    std::size_t tried = 0;
    for (const std::string& body : damaged_bodies(c.good)) {
      hosts.venue.on(c.method, c.path, spot_test::json_reply(body));
      SpotSessionPtr spot = spot_test::spot_session(c.venue);
      if (!spot) break;
      if (c.setup) c.setup(*spot);
      const Result<> r = call(rt, spot, c.symbol, "1");
      if (!r.ok()) expect_no_secret(r.error());
      ++tried;
    }
    EXPECT_GT(tried, 3u);
  }
}

// Each row on a mock of its own: the session of its venue id (after its
// set-up), its replies scripted, `operation` run on the row's symbol and
// value; then the outcome and every request it left.
inline void run_rows(const std::vector<Row>& rows, const TextCall& operation) {
  spot_test::LanguageScope english(true);
  Runtime rt(2);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name ? std::string(row.name) : std::string(row.venue));
    spot_test::SpotHosts hosts;
    SpotSessionPtr spot = spot_test::spot_session(row.venue);
    if (!spot) continue;  // spot_session has reported it
    if (row.setup) row.setup(*spot);
    script(hosts.venue, row.replies);
    const Result<> done = operation(rt, spot, row.symbol, row.value);
    // Every row runs, whatever an earlier one did.
    if (row.error.empty()) {
      EXPECT_TRUE(done.ok()) << done.error();
    } else if (done.ok()) {
      ADD_FAILURE() << "accepted; expected the error: " << row.error;
    } else {
      EXPECT_EQ(done.error(), row.error);
      expect_no_secret(done.error());
    }
    expect_sent(hosts.venue.requests(), 0, row.sent);
  }
}

// The rows again, every request answered 400 with an echo of what was sent
// (target, headers, body), as a venue's error page may: the credentials
// must not come back in the text the operation returns.
inline void run_echo_rows(const std::vector<Row>& rows, const TextCall& operation) {
  Runtime rt(2);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name ? std::string(row.name) : std::string(row.venue));
    spot_test::SpotHosts hosts;
    mock::Handler echo = [](const mock::Request& r) {
      std::string text = r.method + " " + r.target + "\n";
      for (const auto& [name, value] : r.headers) text += name + ": " + value + "\n";
      return spot_test::json_reply(text + r.body, 400);
    };
    for (const Expect& e : row.sent) hosts.venue.on(e.method, e.path, echo);
    SpotSessionPtr spot = spot_test::spot_session(row.venue);
    if (!spot) continue;
    if (row.setup) row.setup(*spot);
    const Result<> done = operation(rt, spot, row.symbol, row.value);
    if (!done.ok()) expect_no_secret(done.error());
  }
}

}  // namespace spot_wire
