// What the spot tests share: a spot session of any spot venue id on a
// stopped clock with the keys of the placement tests, and one loopback venue
// standing in for every host a spot connection can reach (the venue
// sessions' private bases, Hyperliquid, the Binance family, MEXC, Ourbit and
// Bybit).
#pragma once

#include "trade/session/direct/binance_client.h"
#include "trade/session/direct/bybit_client.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "spot/spot_balances.h"
#include "spot/spot_session.h"
#include "support/mock_venue.h"
#include "trade/placement_support.h"
#include "trade/sign/hosts.h"
#include "venues/binance_family.h"
#include "venues/venue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spot_test {

using placement_test::json_reply;
using placement_test::kClock;
using placement_test::kHlKey;
using placement_test::kKey;
using placement_test::kPass;
using placement_test::kSecret;
using placement_test::LanguageScope;

// The Hyperliquid wallet address that kHlKey signs for.
inline constexpr std::string_view kHlAddress = "0x18c8aab6ef53a25908da82fadc19306c2bbe404a";

// Every spot venue id, in venue table order.
inline std::vector<std::string_view> spot_venue_ids() {
  std::vector<std::string_view> out;
  for (const VenueInfo& v : venue_table())
    if (v.kind == 'S') out.push_back(v.id);
  return out;
}

inline bool is_binance_spot_family(std::string_view id) {
  return id == "binance_spot" || id == "binance_margin" || id == "mexc_spot" || id == "aster_spot" ||
         id == "ourbit_spot";
}

// Every base a spot connection can reach (the order hosts, and the direct
// clients' bases), pointed at one mock for the life of the object. `extra`:
// further real bases (a public instruments host).
inline std::vector<std::string> spot_bases(std::vector<std::string> extra) {
  for (std::string_view base : {kMexcSpotRestBase, kOurbitSpotRestBase, kBybitRestBase})
    extra.push_back(url_base(base));
  for (const char* id : {"binance_spot", "binance_margin", "aster_spot"})
    extra.push_back(url_base(binance_family_venue(id)->rest_base));
  return extra;
}

class SpotHosts : public placement_test::OrderHosts {
 public:
  explicit SpotHosts(std::vector<std::string> extra = {}, mock::Options options = {})
      : OrderHosts(spot_bases(std::move(extra)), options) {}
};

// The venue session inside a Venue backend, with the credentials its rule
// signs with: Kraken's base64 secret, Hyperliquid's address and wallet key.
inline SessionPtr spot_venue_session(std::string_view venue_id, std::int64_t clock = kClock) {
  SessionPtr s;
  if (venue_id == "kraken_spot")
    s = new_futures_session(venue_id, kKey, placement_test::kBase64Secret, kPass);
  else if (venue_id == "hl_spot")
    s = new_futures_session(venue_id, kHlAddress, kHlKey, "");
  else
    s = new_futures_session(venue_id, kKey, kSecret, kPass);
  EXPECT_TRUE(s) << venue_id;
  if (!s) return s;
  s->clock = [clock] { return clock; };
  // A key's stamp of its own: the cases share one key and each expects the
  // nonce of a fresh process (the sharing itself is session_test's).
  if (s->key_last_request_ms) s->key_last_request_ms = std::make_shared<std::atomic<std::int64_t>>(0);
  return s;
}

// The spot session of `venue_id` as the connection's client builder makes
// it: the Binance-family client, the Bybit client, or a venue session, each
// on a clock stopped at `clock`. Null for an id that is not a spot id.
inline SpotSessionPtr spot_session(std::string_view venue_id, std::int64_t clock = kClock) {
  const VenueInfo* info = venue_info(venue_id);
  if (!info || info->kind != 'S') {
    ADD_FAILURE() << venue_id << " is not a spot id";
    return nullptr;
  }
  if (is_binance_spot_family(venue_id)) {
    BinanceClientPtr c = binance_client_for(info->id, kKey, kSecret);
    EXPECT_TRUE(c) << venue_id;
    if (!c) return nullptr;
    c->clock = [clock] { return clock; };
    return new_spot_session(c);
  }
  if (venue_id == "bybit_spot") {
    BybitClientPtr c = new_bybit_client(info->id, kKey, kSecret);
    EXPECT_TRUE(c) << venue_id;
    if (!c) return nullptr;
    c->clock = [clock] { return clock; };
    return new_spot_session(c);
  }
  SessionPtr s = spot_venue_session(info->id, clock);
  if (!s) return nullptr;
  return new_spot_session(SpotVenueBackend{s, info->id});
}

// The venue session of a Venue backend, or null.
inline SessionPtr venue_session_of(const SpotSession& spot) {
  const SpotVenueBackend* v = std::get_if<SpotVenueBackend>(&spot.backend);
  return v ? v->session : nullptr;
}

inline BinanceClientPtr binance_client_of(const SpotSession& spot) {
  const BinanceClientPtr* c = std::get_if<BinanceClientPtr>(&spot.backend);
  return c ? *c : nullptr;
}

// "coin total free;" per balance, in order.
inline std::string describe(const std::vector<Balance>& rows) {
  std::string out;
  for (const Balance& b : rows) out += fmt::format("{} {} {};", b.coin, b.total, b.free);
  return out;
}

// Kraken's staked ether has a code of its own that only the pair list knows.
inline void seed_kraken_pairs(SpotSession& s) {
  set_spot_pairs(s, {SpotPair{"ETH/USD", "ETHUSD", "XETHZUSD", "ETH2.S", "ETH"}});
}

}  // namespace spot_test
