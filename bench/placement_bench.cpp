// One order from place_venue_order's inputs (symbol, price, quantity,
// leverage, side) to the signed request ready for HttpClient (method, URL,
// headers, body), per signing family an order goes through and per wallet
// venue, each next to a floor timed in the same run: the bare primitive the
// build cannot avoid, over the same bytes (the HMAC of the same prehash,
// sign_digest of the same digest, the Schnorr or zkLink signature of the
// same order). Nothing is sent; tokens are warm, metadata loaded. Counters:
//   floor_ns         one call of the floor
//   ratio            build time / floor time (the target is 1.5 at most)
//   allocs_per_build heap allocations of one build, GMP's included
#include "alloc_count.h"

#include "shell/codec.h"
#include "trade/sign/edgex/edgex_sign.h"
#include "trade/sign/hl/hl_sign.h"
#include "trade/sign/lighter/schnorr.h"
#include "trade/session/loaders.h"
#include "trade/orders/placement/placement.h"
#include "trade/orders/placement/order_build.h"
#include "trade/sign/eip712.h"
#include "trade/sign/grvt_sign.h"
#include "trade/session/request.h"
#include "trade/sign/sign.h"
#include "trade/session/session.h"
#include "trade/session/session_keys.h"
#include "trade/sign/zklink/zklink_sign.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace {

// GMP allocates with malloc, which the counter does not see: route it
// through the counter too, before anything makes a GMP integer.
void* gmp_alloc(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  ++t_allocs;
  return std::malloc(n);
}
void* gmp_realloc(void* p, std::size_t, std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  ++t_allocs;
  return std::realloc(p, n);
}
void gmp_free(void* p, std::size_t) { std::free(p); }
const bool kGmpCounted = [] {
  mp_set_memory_functions(gmp_alloc, gmp_realloc, gmp_free);
  return true;
}();

constexpr std::int64_t kClock = 1700000000000;
constexpr std::string_view kKey = "vk-3f9a1c2e7b";
constexpr std::string_view kSecret = "vs-8d2e4f6a1b3c5d7e9f0a";
constexpr std::string_view kPass = "Vantrel-Pass1";
constexpr std::string_view kBase64Secret =
    "kQH5HW/8p1uGOVjbgWA7FunAmGO8lsSUXNsu3eow76sz84Q18fWxnyRzBHCd3pd5nE9qa99HAZtuZuj6F1huXg==";
constexpr std::string_view kWalletKey = "0x46764d20097b06f3fb15733d3a0ec2ba89ed54edeb72b2f6e9d30c4cb500ef47";
constexpr std::string_view kLighterKey =
    "2799e5f304827bc560cc5bbdb2f80cade52e40e19c4548303252e8e2550a63f25265a9fab5c71179";
constexpr std::string_view kSeeds =
    "0xe6a88e5426dbc419c46d83ec9f991a5abb31f9060f8f15fa9b5b35e408fe8076785e4476b193f532e03c9b9bd254645748b3f8fc7c3"
    "747584b2399361fe4bd6c1b";
constexpr std::string_view kPrice = "43567.5";
constexpr std::string_view kQuantity = "0.0155";

void keep(const auto& v) { benchmark::DoNotOptimize(v); }

// The session of a venue with everything an order reads already there:
// the contract table, the wallet venues' metadata, warm login tokens.
SessionPtr bench_session(std::string_view venue, std::string_view symbol) {
  std::string key(kKey), secret(kSecret), pass(kPass);
  if (venue == "kraken_perp" || venue == "phemex_usdt") secret = kBase64Secret;
  if (venue == "hyperliquid" || venue == "grvt_perp") secret = kWalletKey;
  if (venue == "grvt_perp") pass = "123456789012";
  if (venue == "edgex_perp") pass = "ed-pass|543210987654321|" + std::string(kWalletKey);
  if (venue == "apex_usdt") pass = "omni-pass|" + std::string(kSeeds);
  if (venue == "lighter_perp") key = "12345", secret = kLighterKey, pass = "3";
  SessionPtr s = new_futures_session(venue, key, secret, pass);
  s->clock = [] { return kClock; };
  const std::string sym(symbol);
  s->contract_specs.set({{sym, ContractSpec{1, 0.001}}});
  s->hl_assets.set({{sym, HlAsset{0, 5}}});
  s->grvt_instruments.set({{sym, GrvtInstrument{197889, 9}}});
  s->lighter_markets.set({{sym, LighterMarket{1, 2, 4}}});
  s->coinw_lot_sizes.set({{sym, 0.001}});
  EdgexMetadata meta;
  meta.chain_id = 9;
  meta.contract_address = "0x9b8a2c3d4e5f60718293a4b5c6d7e8f901234567";
  meta.collateral_coin_id = "1000";
  meta.collateral_resolution = 1000000;
  meta.contracts.push_back(EdgexContract{"10000001", sym, 10000000000, "0.5", 0.0005});
  s->edgex_meta.set(meta);
  ApexConfig apex;
  apex.symbols.push_back(ApexSymbol{sym, "BTC-USDT", 50001, "0.5"});
  apex.account_id = "584276918236201";
  apex.taker_fee_rate = 0.0005;
  apex.maker_fee_rate = 0.0002;
  apex.collateral_decimals = 18;
  s->apex_config.set(apex);
  s->login_token.set(LoginToken{venue == "grvt_perp" ? "gravity=cookie-1" : "orangex-token-1", std::int64_t{1} << 62});
  s->login_account_id.set("42");
  return s;
}

// The frame's part up to the rule, as send_venue_request does it: one
// timestamp, the drawn nonce or ids, the warm token, the family's rule.
Result<HttpRequest> signed_request(FuturesSession& s, const VenueCall& call, std::string* signed_text = nullptr) {
  SignInput in;
  in.venue = s.venue;
  in.family = s.family;
  in.api_key = s.api_key;
  in.api_secret = s.api_secret;
  in.api_pass = s.api_pass;
  in.method = call.method;
  in.path = call.path;
  in.query = call.query;
  in.body = call.body;
  in.ts = venue_now_ms(s);
  const SignNeeds needs = sign_needs(s.family, in.method, in.path);
  std::string hex_id, token;
  if (needs.nonce_ms) in.nonce_ms = next_request_ms(s);
  if (needs.hex_id) {
    hex_id = unique_hex_id(s);
    in.hex_id = hex_id;
  }
  if (needs.seq_id) in.seq_id = next_request_id(s);
  if (needs.grvt_login || needs.orangex_token) {
    token = s.login_token.get().token;
    in.token = token;
    in.account_id = "42";
  }
  in.signed_text = signed_text;
  return sign_request(in);
}

// ---- the centralised venues ---------------------------------------------------

Result<HttpRequest> build_order(FuturesSession& s, std::string_view symbol, std::string* signed_text = nullptr) {
  if (Result<> ok = check_order_values(symbol, kPrice, kQuantity); !ok) return Error{ok.error()};
  const OrderBasics b = order_basics(s, symbol, kPrice, kQuantity, 10, true);
  const OrderRoute route = order_route(s.venue);
  Result<VenueCall> call = Error{"no road"};
  switch (route.road) {
    case Road::single: call = route.build(s, b); break;
    case Road::bitget: call = bitget_call(false, false, b); break;
    case Road::coinw: call = coinw_open_call(b, round_half_away(b.quantity_number / 0.001)); break;
    case Road::xt: call = xt_leg_call(b, b.whole, "LONG"); break;
    case Road::apex:
    case Road::grvt:
    case Road::edgex:
    case Road::hyperliquid:
    case Road::lighter:
    case Road::unsupported: break;
  }
  if (!call) return Error{call.error()};
  return signed_request(s, *call, signed_text);
}

// What a floor reads: the text the rule signed and the key it signed with.
struct FloorInput {
  std::string text;
  std::string key;
  std::string second;
};
using Floor = std::function<void(const FloorInput&)>;

Floor hmac256() {
  return [](const FloorInput& f) { keep(hmac_sha256_checked(f.key, f.text)); };
}

struct Venue1 {
  const char* name;
  const char* venue;
  const char* symbol;
  Floor floor;  // nullptr: the family signs nothing (a bearer token)
  // Fills the rest of the floor's input from the built request.
  std::function<void(FloorInput&, const HttpRequest&)> prepare = nullptr;
};

const Venue1 kVenues[] = {
    {"okx", "okx_swap", "BTC-USDT-SWAP", hmac256()},
    {"cdc", "cdc_perp", "BTCUSD-PERP", hmac256()},
    {"gate", "gate_usdt", "BTC_USDT",
     [](const FloorInput& f) {
       keep(sha512(f.second));
       keep(hmac_sha512(f.key, f.text));
     },
     [](FloorInput& f, const HttpRequest& r) { f.second = r.body; }},
    {"mexc", "mexc_usdt", "BTC_USDT", hmac256()},
    {"weex", "weex_usdt", "BTCUSDT", hmac256()},
    {"bingx", "bingx_swap", "BTC-USDT", hmac256()},
    {"htx", "htx_linear", "BTC-USDT", hmac256()},
    {"coinw", "coinw_usdt", "BTC", hmac256()},
    {"bitget", "bitget_usdt", "BTCUSDT", hmac256()},
    {"blofin", "blofin_usdt", "BTC-USDT", hmac256()},
    {"phemex", "phemex_usdt", "BTCUSDT", hmac256()},
    {"kraken_futures", "kraken_perp", "PF_XBTUSD",
     [](const FloorInput& f) {
       const Digest32 d = sha256(f.text);
       keep(hmac_sha512(f.key, digest_bytes(d)));
     },
     [](FloorInput& f, const HttpRequest&) { f.key = base64_decode(f.key).value_or(""); }},
    {"bitunix", "bitunix_usdt", "BTCUSDT",
     [](const FloorInput& f) {
       keep(sha256(f.text));
       keep(sha256(f.second));
     },
     [](FloorInput& f, const HttpRequest&) { f.second = std::string(64, 'a') + f.key; }},
    {"orangex", "orangex_usdt", "BTC-USDT-PERPETUAL", nullptr},
    {"whitebit", "whitebit_usdt", "BTC_PERP", [](const FloorInput& f) { keep(hmac_sha512(f.key, f.text)); }},
    {"binance_coinm", "binance_coinm", "BTCUSD_PERP", hmac256()},
    {"bitfinex", "bitfinex_perp", "tBTCF0:USTF0", [](const FloorInput& f) { keep(hmac_sha384(f.key, f.text)); }},
    {"xt", "xt_usdt", "btc_usdt", hmac256()},
    {"kucoin", "kucoin_usdt", "XBTUSDTM",
     [](const FloorInput& f) {
       keep(hmac_sha256_checked(f.key, f.text));
       keep(hmac_sha256_checked(f.key, f.second));
     },
     [](FloorInput& f, const HttpRequest&) { f.second = std::string(kPass); }},
};

using Clock = std::chrono::steady_clock;

template <class F>
double ns_per_call(F&& f, int n) {
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
}

// Times the build in the benchmark's loop (and counts its allocations on
// this thread), then build and floor in turns, the best of each, so both
// see the same machine state.
template <class Build, class FloorCall>
void measure(benchmark::State& state, Build&& build, FloorCall&& floor, int calls_per_round) {
  build();  // warms per-thread scratch
  const std::uint64_t before = t_allocs;
  std::uint64_t builds = 0;
  for (auto _ : state) {
    build();
    ++builds;
  }
  const double allocs = builds ? static_cast<double>(t_allocs - before) / static_cast<double>(builds) : 0;
  double build_ns = 1e18, floor_ns = 1e18;
  for (int round = 0; round < 5; ++round) {
    build_ns = std::min(build_ns, ns_per_call(build, calls_per_round));
    floor_ns = std::min(floor_ns, ns_per_call(floor, calls_per_round));
  }
  state.counters["floor_ns"] = floor_ns;
  state.counters["ratio"] = build_ns / floor_ns;
  state.counters["allocs_per_build"] = allocs;
}

void BM_Order(benchmark::State& state, const Venue1* v) {
  SessionPtr s = bench_session(v->venue, v->symbol);
  FloorInput f;
  f.key = s->api_secret;
  Result<HttpRequest> first = build_order(*s, v->symbol, &f.text);
  if (!first) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  if (v->prepare) v->prepare(f, *first);
  auto build = [&] { keep(build_order(*s, v->symbol)); };
  if (!v->floor) {
    // No primitive to compare with: the build alone.
    measure(state, build, [] {}, 20000);
    state.counters["ratio"] = 0;
    return;
  }
  measure(state, build, [&] { v->floor(f); }, 20000);
}

// ---- the wallet venues ----------------------------------------------------------

void BM_Hyperliquid(benchmark::State& state) {
  SessionPtr s = bench_session("hyperliquid", "BTC");
  auto build = [&] {
    Result<HlValue> action = build_hl_perp_order(*s, "BTC", true, 43567.891, 0.01, false, "Gtc");
    const auto nonce = static_cast<std::uint64_t>(next_request_ms(*s));
    HttpRequest r;
    r.method = "POST";
    r.url = "https://api.hyperliquid.xyz/exchange";
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = hl_exchange_request_body(*s->wallet_key, *action, nonce);
    keep(r);
  };
  Result<HlValue> action = build_hl_perp_order(*s, "BTC", true, 43567.891, 0.01, false, "Gtc");
  const Digest32 digest = hl_agent_digest(*action, 1700000000000);
  measure(state, build, [&] { keep(sign_digest(*s->wallet_key, digest)); }, 200);
}

void BM_Grvt(benchmark::State& state) {
  SessionPtr s = bench_session("grvt_perp", "BTC_USDT_Perp");
  auto build = [&] {
    Result<std::string> body = grvt_order_request(*s, "BTC_USDT_Perp", kPrice, 0.0155, true, false, false);
    keep(signed_request(*s, VenueCall{"POST", "/full/v1/create_order", {}, std::move(body).value()}));
  };
  GrvtSignSteps steps;
  const GrvtOrderLeg leg{197889, 15500000, 43567500000000, true};
  (void)grvt_sign_order(*s->wallet_key, 123456789012, false, 1, false, false, {&leg, 1}, 7, 1, &steps);
  measure(state, build, [&] { keep(sign_digest(*s->wallet_key, steps.digest)); }, 200);
}

void BM_Edgex(benchmark::State& state) {
  SessionPtr s = bench_session("edgex_perp", "BTCUSD");
  auto build = [&] {
    Result<std::uint64_t> account = edgex_account_id(*s);
    Result<EdgexOrderMeta> meta = require_edgex_metadata(*s, "BTCUSD");
    const std::string size = format_contract_qty(*s, "BTCUSD", 0.0155);
    Result<std::string> body = edgex_order_request(*s, *meta, *account, size, kPrice, kPrice, true, false, false);
    keep(signed_request(*s, VenueCall{"POST", "/api/v2/private/order/createOrder", {}, std::move(body).value()}));
  };
  const EdgexOrderMeta meta = require_edgex_metadata(*s, "BTCUSD").value();
  EdgexMetadata m;
  m.chain_id = meta.chain_id;
  m.contract_address = meta.contract_address;
  m.collateral_coin_id = meta.collateral_coin_id;
  m.collateral_resolution = meta.collateral_resolution;
  EdgexSignSteps steps;
  const EdgexOrderAmounts amounts = multiply_decimal_text(kPrice, "15.5", 0.0005, "1700000000000", kClock);
  (void)edgex_sign_order(*s->wallet_key, m, meta.contract, 543210987654321, true, amounts, &steps);
  measure(state, build, [&] { keep(sign_digest(*s->wallet_key, steps.digest)); }, 200);
}

void BM_Lighter(benchmark::State& state) {
  SessionPtr s = bench_session("lighter_perp", "BTC");
  auto build = [&] {
    const LighterMarket market = s->lighter_markets.read([](const auto& m) { return m.begin()->second; });
    LighterOrderTx tx;
    tx.market_index = static_cast<std::int64_t>(market.market_id);
    tx.price = round_half_away(43567.0 * std::pow(10.0, market.price_decimals));
    tx.base_amount = round_half_away(0.15 * std::pow(10.0, market.size_decimals));
    tx.client_order_index = s->local_ms() & ((std::int64_t{1} << 47) - 1);
    tx.order_expiry = s->local_ms() + 2419200000;
    Result<LighterKeys> keys = lighter_keys(*s);
    tx.account_index = keys->account_index;
    tx.api_key_index = keys->api_key_index;
    tx.nonce = 7;  // the venue's nonce, read before
    std::string body = lighter_signed_body(*s, tx, keys->private_key);
    keep(signed_request(*s, VenueCall{"POST", "/api/v1/sendTx", {}, std::move(body)}));
  };
  LighterOrderTx tx;
  tx.market_index = 1;
  tx.price = 4356700;
  tx.base_amount = 1500;
  tx.nonce = 7;
  const Quintic digest = lighter_order_digest(tx);
  const Scalar40 key = lighter_keys(*s)->private_key;
  measure(state, build, [&] { keep(lighter_schnorr_sign(key, digest)); }, 100);
}

void BM_Apex(benchmark::State& state) {
  SessionPtr s = bench_session("apex_usdt", "BTCUSDT");
  auto build = [&] {
    const std::optional<std::array<unsigned char, 32>> seed = zklink_key_from_seeds(split_key_fields(s->api_pass, 2)[1]);
    const std::optional<ZklinkKey> key = zklink_key(*seed);
    const ApexConfig config = *s->apex_config.get();
    const ApexSymbol& market = config.symbols.front();
    const std::string size = format_contract_qty(*s, "BTCUSDT", 0.0155);
    Result<std::string> form = apex_order_request(*s, *key, config, market, size, kPrice, true, false, false);
    keep(signed_request(*s, VenueCall{"POST", "/api/v3/order", {}, std::move(form).value()}));
  };
  const std::optional<ZklinkKey> key = zklink_key(*zklink_key_from_seeds(std::string_view(kSeeds)));
  ZklinkOrder order;
  order.account_id = "584276918236201";
  order.client_id = "1700000000000";
  order.size = "15.5";
  order.price = std::string(kPrice);
  order.pair_id = 50001;
  order.taker_fee_rate = 0.0005;
  order.maker_fee_rate = 0.0002;
  order.decimals = 18;
  order.buy = true;
  measure(state, build, [&] { keep(zklink_sign_order(order, *key)); }, 100);
}

const bool kRegistered = [] {
  for (const Venue1& v : kVenues) {
    benchmark::RegisterBenchmark((std::string("BM_Order/") + v.name).c_str(), BM_Order, &v);
  }
  benchmark::RegisterBenchmark("BM_Order/hyperliquid", BM_Hyperliquid);
  benchmark::RegisterBenchmark("BM_Order/grvt", BM_Grvt);
  benchmark::RegisterBenchmark("BM_Order/edgex", BM_Edgex);
  benchmark::RegisterBenchmark("BM_Order/lighter", BM_Lighter);
  benchmark::RegisterBenchmark("BM_Order/apex", BM_Apex);
  return true;
}();

}  // namespace
