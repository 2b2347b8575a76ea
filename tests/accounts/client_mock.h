// Test support of the direct clients: one loopback venue that every host of
// the Binance family, Bybit and the LBank web API is pointed at, clients on
// a stopped clock, and the recorded headers without the transport's own.
#pragma once

#include "trade/session/direct/binance_client.h"
#include "trade/session/direct/bybit_client.h"
#include "trade/session/direct/lbank_session.h"
#include "net/http_client.h"
#include "net/loopback.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "support/mock_venue.h"
#include "support/temp_settings.h"
#include "venues/binance_family.h"

#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace client_test {

using Lines = std::vector<std::pair<std::string, std::string>>;

constexpr std::int64_t kClock = 1700000000123;

inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Every REST host of the three clients on one mock while this object lives.
class ClientHosts {
 public:
  // `extra`: further real bases for the same mock (a futures venue's host).
  explicit ClientHosts(std::vector<std::string> extra = {}) {
    std::set<std::string> bases(extra.begin(), extra.end());
    bases.insert({url_base(kMexcSpotRestBase), url_base(kOurbitSpotRestBase), url_base(kBybitRestBase),
                  url_base(kLBankWebBase)});
    for (const char* id : {"binance_usdm", "aster_usdm", "binance_spot", "binance_margin", "aster_spot"})
      bases.insert(url_base(binance_family_venue(id)->rest_base));
    std::vector<std::pair<std::string, std::string>> map;
    for (const std::string& base : bases) map.emplace_back(base, venue.http_base());
    loopback::point(map);
  }
  ~ClientHosts() { set_endpoints(Endpoints{}); }
  ClientHosts(const ClientHosts&) = delete;
  ClientHosts& operator=(const ClientHosts&) = delete;

  mock::MockVenue venue;
};

// The recorded headers without the transport's own lines: Host, Accept,
// Content-Length and the client's default User-Agent.
inline Lines our_lines(const mock::Request& r) {
  Lines out;
  for (const auto& [name, value] : r.headers) {
    if (iequals(name, "Host") || iequals(name, "Accept") || iequals(name, "Content-Length")) continue;
    if (iequals(name, "User-Agent") && value == kUserAgent) continue;
    out.emplace_back(name, value);
  }
  return out;
}

inline BinanceClientPtr stopped(BinanceClientPtr c) {
  if (c) c->clock = [] { return kClock; };
  return c;
}
inline BybitClientPtr stopped(BybitClientPtr c) {
  if (c) c->clock = [] { return kClock; };
  return c;
}
inline LBankSessionPtr stopped(LBankSessionPtr s) {
  if (s) s->clock = [] { return kClock; };
  return s;
}

}  // namespace client_test
