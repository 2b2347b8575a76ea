// Test support for the instrument readers and loaders: records as one line of
// text each (so a table of expected records reads like the reply it comes
// from, and a mismatch prints every field), and a loopback venue that the
// real venue hosts are pointed at through endpoints.json.
#pragma once

#include "net/runtime.h"
#include "shell/endpoints.h"
#include "support/mock_venue.h"
#include "support/temp_settings.h"
#include "venues/instrument.h"
#include "venues/venue.h"

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace instrument_test {

// "symbol|base|tick|step|min_qty|contract_size|max_leverage", numbers in
// shortest round-trip form.
inline std::string describe(const Instrument& r) {
  return fmt::format("{}|{}|{}|{}|{}|{}|{}", r.symbol, r.base, r.tick, r.step, r.min_qty,
                     r.contract_size, r.max_leverage);
}

inline std::vector<std::string> describe(const std::vector<Instrument>& list) {
  std::vector<std::string> out;
  for (const Instrument& r : list) out.push_back(describe(r));
  return out;
}

// One reply of a venue and describe() of each record its reader must give,
// in reply order.
struct DescribedCase {
  const char* name;
  Venue venue;
  std::string reply;
  std::vector<std::string> want;
};

template <class Reader>
void check_described(Reader read, const DescribedCase& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(describe(read(c.venue, json::parse(c.reply))), c.want);
}

// One loopback venue standing in for every base given: each real base
// ("https://api.kucoin.com") resolves to the mock while this object lives.
class MockHosts {
 public:
  explicit MockHosts(std::vector<std::string> bases) {
    std::string map = "{";
    for (const std::string& base : bases) {
      if (map.size() > 1) map += ',';
      map += fmt::format(R"("{}":"{}")", base, venue.http_base());
    }
    map += '}';
    Result<Endpoints> e = Endpoints::parse(map);
    EXPECT_TRUE(e.ok()) << e.error();
    if (e.ok()) set_endpoints(std::move(e.value()));
  }
  ~MockHosts() { set_endpoints(Endpoints{}); }
  MockHosts(const MockHosts&) = delete;
  MockHosts& operator=(const MockHosts&) = delete;

  // Method and target of every request the venue saw, in order: "GET /a?b".
  std::vector<std::string> seen() const {
    std::vector<std::string> out;
    for (const mock::Request& r : venue.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  mock::MockVenue venue;
};

// Runs a family loader to its end on a runtime of its own.
template <class Loader>
Result<std::vector<Instrument>> run_loader(Loader loader, Venue v) {
  Runtime runtime(2);
  return block_on(runtime, loader(v));
}

}  // namespace instrument_test
