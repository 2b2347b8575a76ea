// What the Borvex tests share: a session on a stopped clock, the loopback
// venue standing in for the web API (endpoints.json pointed at it), and a
// fresh folder per test.
#pragma once

#include "borvex/api.h"
#include "borvex/session.h"
#include "net/proxy.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "shell/json_writer.h"
#include "support/mock_venue.h"
#include "support/temp_settings.h"
#include "trade/placement_support.h"
#include "venues/borvex_hosts.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace borvex_test {

namespace json = boost::json;
using placement_test::LanguageScope;

constexpr std::int64_t kClock = 1700000000000;
// Where endpoints.json puts the web site in these tests.
inline constexpr std::string_view kSiteOrigin = "https://www.borvex.example";

inline std::filesystem::path fresh_dir(const std::string& name) {
  std::filesystem::path dir =
      std::filesystem::path(testing::TempDir()) / ("borvex_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The API base and the site at the mock; `with_api` false leaves the API
// base a placeholder nobody replaced.
inline void point_borvex(const mock::MockVenue& venue, bool with_api = true) {
  json::object table;
  if (with_api) table[kBorvexWebApiBase] = venue.http_base();
  table[kBorvexWebOrigin] = kSiteOrigin;
  Result<Endpoints> parsed = Endpoints::parse(write_json(table));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  set_endpoints(std::move(parsed).value());
}

// A proxy on 127.0.0.1 that nobody listens on (port 1), of that kind.
inline ProxySetting dead_proxy(ProxyKind kind) {
  ProxySetting p;
  p.host = "127.0.0.1";
  p.port = 1;
  p.kind = kind;
  return p;
}

// A session on a stopped clock with the Borvex client.
inline BorvexSessionPtr stopped_session(std::string_view paste) {
  auto s = std::make_shared<BorvexSession>();
  s->client = borvex_http_client();
  s->clock = [] { return kClock; };
  if (!paste.empty()) {
    KeyVault none(std::nullopt);
    EXPECT_TRUE(parse_borvex_cookie(*s, paste, none).ok());
  }
  return s;
}

}  // namespace borvex_test
