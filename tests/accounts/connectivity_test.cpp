// The connectivity check of each client kind at the loopback mock: which
// server-time request it sends, and that the reply moves the clock offset.
#include "accounts/connectivity.h"

#include "accounts/connection_client.h"
#include "client_mock.h"
#include "shell/time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace client_test;

// Method and path of each stored request in order of arrival, with the query left out. Comparing
// the whole vector checks the number of requests as well as their targets.
std::vector<std::string> paths(const mock::MockVenue& venue) {
  std::vector<std::string> out;
  for (const mock::Request& r : venue.requests()) out.push_back(r.method + " " + r.path);
  return out;
}

// Each row asks a fresh client of one kind for its check, then reads the offset from wherever that
// kind keeps it.
TEST(Connectivity, EachKindAsksItsOwnServerTime) {
  struct Case {
    const char* venue;
    ConnectionKind kind;
    const char* request;
  };
  const Case kCases[] = {
      {"binance_usdm", ConnectionKind::BinanceFutures, "GET /fapi/v1/time"},
      {"bybit_linear", ConnectionKind::Bybit, "GET /v5/market/time"},
      {"binance_spot", ConnectionKind::Spot, "GET /api/v3/time"},
      {"bybit_spot", ConnectionKind::Spot, "GET /v5/market/time"},
      {"lbank_usdt", ConnectionKind::LBank, "GET /cfd/instrment/v1/tags"},
  };
  Runtime rt(2);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.venue);
    // A new mock per row, so its request list starts empty and can be compared whole.
    ClientHosts hosts;
    // Ten seconds ahead of this machine, in both venues' spellings.
    const std::string ahead = std::to_string(now_ms() + 10'000);
    // Every route is answered in every row. A client that asks the wrong one still gets a reply,
    // and the comparison of paths then names the mistake.
    hosts.venue.on("GET", "/fapi/v1/time", mock::Reply{.body = "{\"serverTime\":" + ahead + "}"});
    hosts.venue.on("GET", "/api/v3/time", mock::Reply{.body = "{\"serverTime\":" + ahead + "}"});
    hosts.venue.on("GET", "/v5/market/time", mock::Reply{.body = "{\"time\":" + ahead + "}"});
    hosts.venue.on("GET", "/cfd/instrment/v1/tags", mock::Reply{.body = "{}"});
    const bool lbank = c.kind == ConnectionKind::LBank;
    std::optional<AccountClient> client =
        build_connection_client(c.venue, lbank ? "tok" : "key", lbank ? "uid" : "secret", lbank ? "dev" : "",
                                BitgetMode::Auto);
    ASSERT_TRUE(client);
    ASSERT_EQ(client->kind(), c.kind);

    block_on(rt, check_client_connectivity(c.kind, *client));
    EXPECT_EQ(paths(hosts.venue), std::vector<std::string>{c.request});
    // Stays zero for LBank: none of the branches below reads an offset from that kind of client.
    std::int64_t offset = 0;
    if (client->binance()) offset = client->binance()->time_offset_ms.load();
    if (client->bybit()) offset = client->bybit()->time_offset_ms.load();
    if (client->spot()) {
      if (auto* b = std::get_if<BinanceClientPtr>(&client->spot()->backend)) offset = (*b)->time_offset_ms.load();
      if (auto* b = std::get_if<BybitClientPtr>(&client->spot()->backend)) offset = (*b)->time_offset_ms.load();
    }
    // The server is 10,000 ms ahead. Asking for more than 5,000 leaves room for the time that
    // passes between taking `ahead` and handling the reply.
    if (c.kind != ConnectionKind::LBank) EXPECT_GT(offset, 5'000) << "the offset follows the server";

    // A kind that is not the client's own checks nothing.
    block_on(rt, check_client_connectivity(c.kind == ConnectionKind::Bybit ? ConnectionKind::LBank : ConnectionKind::Bybit,
                                           *client));
    // The mismatched kind was Bybit, or LBank in the Bybit row, and the count stays at the one
    // request made before.
    EXPECT_EQ(hosts.venue.requests().size(), 1u);
  }
}

}  // namespace
