// What the placement tests share: sessions on a stopped clock with every
// cache an order reads seeded directly (as connecting would fill them), one
// loopback venue standing in for every host an order can reach, and the
// language flag held for one test.
#pragma once

#include "net/runtime.h"
#include "shell/endpoints.h"
#include "shell/lang.h"
#include "support/mock_venue.h"
#include "support/temp_settings.h"
#include "trade/orders/placement/placement.h"
#include "trade/sign/hosts.h"
#include "trade/session/session.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace placement_test {

namespace json = boost::json;

constexpr std::int64_t kClock = 1700000000000;

// The test credentials of hmac.json (they belong to no account).
inline constexpr std::string_view kKey = "vk-3f9a1c2e7b";
inline constexpr std::string_view kSecret = "vs-8d2e4f6a1b3c5d7e9f0a";
inline constexpr std::string_view kPass = "Vantrel-Pass1";
inline constexpr std::string_view kBase64Secret =
    "kQH5HW/8p1uGOVjbgWA7FunAmGO8lsSUXNsu3eow76sz84Q18fWxnyRzBHCd3pd5nE9qa99HAZtuZuj6F1huXg==";
// Wallet and signer keys of the vector files.
inline constexpr std::string_view kHlKey = "0x50392ffcec6a26b5e03bce687c98e27b602b3e4817ebebe503fa28db1d40fe4a";
inline constexpr std::string_view kGrvtKey = "0x46764d20097b06f3fb15733d3a0ec2ba89ed54edeb72b2f6e9d30c4cb500ef47";
inline constexpr std::string_view kEdgexKey = "0x1685406bf31b2c9aa990b8c9f2993e72904d54d767535820521f5251803c52dc";
inline constexpr std::string_view kLighterKey =
    "2799e5f304827bc560cc5bbdb2f80cade52e40e19c4548303252e8e2550a63f25265a9fab5c71179";
inline constexpr std::string_view kZklinkSeeds =
    "0xe6a88e5426dbc419c46d83ec9f991a5abb31f9060f8f15fa9b5b35e408fe8076785e4476b193f532e03c9b9bd254645748b3f8fc7c3"
    "747584b2399361fe4bd6c1b";

// The process-wide language flag, restored when the test ends.
class LanguageScope {
 public:
  explicit LanguageScope(bool english) : saved_(is_english()) { set_english(english); }
  ~LanguageScope() { set_english(saved_); }
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;

 private:
  bool saved_;
};

// The credentials each venue's rule can sign with: api-key, api-secret,
// api-pass.
struct Credentials {
  std::string key, secret, pass;
};
inline Credentials credentials_for(std::string_view venue_id) {
  const std::string k(kKey), s(kSecret), p(kPass);
  if (venue_id == "kraken_perp" || venue_id == "phemex_usdt") return {k, std::string(kBase64Secret), p};
  if (venue_id == "hyperliquid") return {"0x18c8aab6ef53a25908da82fadc19306c2bbe404a", std::string(kHlKey), ""};
  if (venue_id == "grvt_perp") return {k, std::string(kGrvtKey), "123456789012"};
  if (venue_id == "edgex_perp") return {k, s, "ed-pass|543210987654321|" + std::string(kEdgexKey)};
  if (venue_id == "lighter_perp") return {"12345", std::string(kLighterKey), "3"};
  if (venue_id == "apex_usdt") return {k, s, "omni-pass|" + std::string(kZklinkSeeds)};
  return {k, s, p};
}

// Every cache an order reads, filled for `symbol` as connecting fills it:
// contract size `contract_size` with `decimals`, and the wallet venues'
// metadata of the vector files.
inline void seed_caches(FuturesSession& s, const std::string& symbol, double contract_size = 0.001,
                        std::int64_t decimals = 1) {
  s.contract_specs.edit([&](auto& m) { m[symbol] = ContractSpec{decimals, contract_size}; });
  s.hl_assets.edit([&](auto& m) { m[symbol] = HlAsset{0, 5}; });
  s.grvt_instruments.edit([&](auto& m) { m[symbol] = GrvtInstrument{197889, 9}; });
  s.lighter_markets.edit([&](auto& m) { m[symbol] = LighterMarket{1, 2, 4}; });
  s.coinw_lot_sizes.edit([&](auto& m) { m[symbol] = 0.001; });
  EdgexMetadata meta;
  meta.chain_id = 9;
  meta.contract_address = "0x9b8a2c3d4e5f60718293a4b5c6d7e8f901234567";
  meta.collateral_coin_id = "1000";
  meta.collateral_resolution = 1000000;
  EdgexContract c;
  c.contract_id = "10000001";
  c.contract_name = symbol;
  c.resolution = 10000000000;
  c.tick_size = "0.5";
  c.fee_rate = 0.0005;
  meta.contracts.push_back(c);
  s.edgex_meta.set(meta);
  ApexConfig apex;
  apex.symbols.push_back(ApexSymbol{symbol, "BTC-USDT", 50001, "0.5"});
  apex.account_id = "584276918236201";
  apex.taker_fee_rate = 0.0005;
  apex.maker_fee_rate = 0.0002;
  apex.collateral_decimals = 18;
  s.apex_config.set(apex);
  // Warm tokens: GRVT's session cookie and account, OrangeX's access token.
  s.login_token.set(LoginToken{s.venue == Venue::grvt_perp ? "gravity=cookie-1" : "orangex-token-1",
                               std::int64_t{1} << 62});
  s.login_account_id.set("42");
}

// A session of `venue_id` on a clock stopped at `clock`, caches seeded.
inline SessionPtr order_session(std::string_view venue_id, const std::string& symbol, std::int64_t clock = kClock) {
  const Credentials c = credentials_for(venue_id);
  SessionPtr s = new_futures_session(venue_id, c.key, c.secret, c.pass);
  EXPECT_TRUE(s) << venue_id;
  if (!s) return s;
  s->clock = [clock] { return clock; };
  // A key's stamp of its own: the cases share one key and each expects the
  // nonce of a fresh process (the sharing itself is session_test's).
  if (s->key_last_request_ms) s->key_last_request_ms = std::make_shared<std::atomic<std::int64_t>>(0);
  seed_caches(*s, symbol);
  return s;
}

// Every base an order of any venue can reach, pointed at one mock for the
// life of the object: the private bases, HTX's host, Hyperliquid's and the
// login endpoints, and `extra` (further real bases); the mock speaks TLS
// when `options` says so.
class OrderHosts {
 public:
  explicit OrderHosts(const std::vector<std::string>& extra = {}, mock::Options options = {}) : venue(options) {
    std::set<std::string> bases(extra.begin(), extra.end());
    bases.insert({url_base(kGrvtAuthBase), url_base(kOrangexAuthUrl), url_base(kHyperliquidBase)});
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
  }
  ~OrderHosts() { set_endpoints(Endpoints{}); }
  OrderHosts(const OrderHosts&) = delete;
  OrderHosts& operator=(const OrderHosts&) = delete;

  // "METHOD target" of every request, in order.
  std::vector<std::string> seen() const {
    std::vector<std::string> out;
    for (const mock::Request& r : venue.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  mock::MockVenue venue;
};

inline mock::Reply json_reply(std::string body, int status = 200) {
  mock::Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

inline Result<OrderId> place(Runtime& rt, SessionPtr session, std::string symbol, std::string price,
                             std::string quantity, bool is_buy, std::uint32_t leverage = 10) {
  return block_on(rt, place_venue_order(std::move(session), std::move(symbol), std::move(price), std::move(quantity),
                                        leverage, is_buy));
}

}  // namespace placement_test
