// A Borvex web session pointed at the loopback mock venue: the web API and
// the web site hosts go to the mock, the credentials are known and the
// clock is fixed, so each poll's request and what it stores can be read
// back.
#pragma once

#include "borvex/api.h"
#include "borvex/polls.h"
#include "borvex/session.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "support/mock_venue.h"
#include "support/temp_settings.h"
#include "venues/borvex_hosts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace bvtest {

inline constexpr std::int64_t kClock = 1700000000000;

inline const char* kOrdersPath = "/capi/v1/futures/order/open_orders";
inline const char* kPositionsPath = "/capi/v1/futures/order/position";
inline const char* kAvailablePath = "/capi/v1/futures/asset/available";
inline const char* kTradesPath = "/bapi/v1/futures/order/my_trades";
inline const char* kCreatePath = "/capi/v1/futures/order/create";

// The hosts of the web API and the web site point at `mock` for the
// fixture's life.
class BorvexHosts {
 public:
  explicit BorvexHosts(mock::MockVenue& mock) {
    const std::string base = mock.http_base();
    const std::string map = "{\"" + std::string(kBorvexWebApiBase) + "\":\"" + base + "\",\"" +
                            std::string(kBorvexWebOrigin) + "\":\"" + base + "\"}";
    Result<Endpoints> e = Endpoints::parse(map);
    EXPECT_TRUE(e.ok());
    if (e.ok()) set_endpoints(std::move(e).value());
  }
  ~BorvexHosts() { set_endpoints(Endpoints{}); }
  BorvexHosts(const BorvexHosts&) = delete;
  BorvexHosts& operator=(const BorvexHosts&) = delete;
};

// A session as a paste leaves it, on a stopped clock.
inline BorvexSessionPtr test_session() {
  auto s = std::make_shared<BorvexSession>();
  s->client = http_client();
  s->clock = [] { return kClock; };
  s->credentials.c_token = "ctok-5e1d9a7c3b";
  s->credentials.d = "dev-77aa41";
  s->credentials.user_id = "90417733";
  s->credentials.account_id = "55120098";
  return s;
}

inline mock::Reply body_reply(std::string body, int status = 200) {
  return mock::Reply{.status = status, .body = std::move(body)};
}

}  // namespace bvtest
