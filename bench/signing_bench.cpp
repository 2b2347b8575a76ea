// The signatures on the click's road, wallets and HMAC requests, each next
// to a floor timed in the same run: the bare primitive the signer cannot
// avoid. Counters:
//   floor_ns        one call of the floor
//   ratio           signer time / floor time (the target is 1.5 at most)
//   allocs_per_call heap allocations of one signer call, GMP's included
// Each venue's signers have a block of their own below. Run with
// --benchmark_repetitions=5 --benchmark_report_aggregates_only=true on a busy
// machine: each repetition times its own floor, and the aggregates give the
// ratio's median and min over the repetitions.
#include "alloc_count.h"

// Lighter
#include "trade/sign/lighter/ecgfp5.h"
#include "trade/sign/lighter/poseidon2.h"
#include "trade/sign/lighter/schnorr.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// GMP allocates with malloc, which the counter does not see: route it
// through the counter too, before anything makes a GMP integer.
void* gmp_alloc(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n);
}
void* gmp_realloc(void* p, std::size_t, std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  return std::realloc(p, n);
}
void gmp_free(void* p, std::size_t) { std::free(p); }
const bool kGmpCounted = [] {
  mp_set_memory_functions(gmp_alloc, gmp_realloc, gmp_free);
  return true;
}();

using Clock = std::chrono::steady_clock;

// The smallest of the repetitions' figures, beside the library's median.
double min_of(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

template <class F>
double ns_per_call(F&& f, int n) {
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
}

// Times the signer in the benchmark's loop (and counts its allocations),
// then signer and floor in turns, the best of each, so both see the same
// machine state.
template <class Signer, class Floor>
void measure(benchmark::State& state, Signer&& signer, Floor&& floor, int calls_per_round) {
  signer();  // warms per-thread scratch
  const std::uint64_t allocs_before = g_allocs.load();
  std::uint64_t calls = 0;
  for (auto _ : state) {
    signer();
    ++calls;
  }
  const double allocs = calls ? static_cast<double>(g_allocs.load() - allocs_before) / calls : 0;
  double signer_ns = 1e18, floor_ns = 1e18;
  for (int round = 0; round < 5; ++round) {
    signer_ns = std::min(signer_ns, ns_per_call(signer, calls_per_round));
    floor_ns = std::min(floor_ns, ns_per_call(floor, calls_per_round));
  }
  state.counters["floor_ns"] = floor_ns;
  state.counters["ratio"] = signer_ns / floor_ns;
  state.counters["allocs_per_call"] = allocs;
}

}  // namespace

// ===========================================================================
// Lighter: Poseidon2 transaction digests and Schnorr signatures on ECgFp5
// ===========================================================================

namespace {

// A create order after the header: account, key index, market, client order
// index, base amount, price, is-ask, type, time in force, reduce-only,
// trigger price, order expiry. With the header, 16 elements: two blocks.
constexpr std::uint64_t kCreateOrderFields[12] = {12345, 3, 1, 1700000000000, 1500, 4356700,
                                                  0,     0, 1, 0,             0,    1702419200000};

void BM_LighterTxDigest(benchmark::State& state) {
  PoseidonState floor_state{};
  floor_state[0] = 304;
  measure(
      state, [] { benchmark::DoNotOptimize(lighter_tx_digest(14, 7, 1700000599000, kCreateOrderFields)); },
      [&] {
        poseidon2_permute(floor_state);
        poseidon2_permute(floor_state);
        benchmark::DoNotOptimize(floor_state);
      },
      20000);
}
BENCHMARK(BM_LighterTxDigest)->ComputeStatistics("min", min_of);

// 40 little-endian bytes of a random 319-bit number (bit 318 set).
Scalar40 random_scalar(std::mt19937_64& rng) {
  Scalar40 k{};
  for (unsigned char& b : k) b = static_cast<unsigned char>(rng());
  k[39] = static_cast<unsigned char>(0x40 | (k[39] & 0x3f));
  return k;
}

void BM_LighterSchnorrSign(benchmark::State& state) {
  std::mt19937_64 rng(20240601);
  const Scalar40 key = random_scalar(rng);
  const Scalar40 k = random_scalar(rng);
  const Quintic m = lighter_tx_digest(14, 7, 1700000599000, kCreateOrderFields);
  measure(
      state, [&] { benchmark::DoNotOptimize(lighter_schnorr_sign(key, m)); },
      [&] { benchmark::DoNotOptimize(ecgfp5_mul(kEcGenerator, k)); }, 100);
}
BENCHMARK(BM_LighterSchnorrSign)->ComputeStatistics("min", min_of)->Unit(benchmark::kMicrosecond);

}  // namespace
// ===========================================================================
// end of Lighter
// ===========================================================================

// ===========================================================================
// Hyperliquid: the Agent signature of an action
// ===========================================================================
#include "trade/sign/hl/hl_sign.h"
#include "trade/session/session_keys.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

namespace {

// The one-order action the limit-order builder makes.
HlValue hl_one_order() {
  return HlValue::map({
      {"type", HlValue::str("order")},
      {"orders", HlValue::array({HlValue::map({
                     {"a", HlValue::uint(0)},
                     {"b", HlValue::boolean(true)},
                     {"p", HlValue::str("43568")},
                     {"s", HlValue::str("0.01")},
                     {"r", HlValue::boolean(false)},
                     {"t", HlValue::map({{"limit", HlValue::map({{"tif", HlValue::str("Gtc")}})}})},
                 })})},
      {"grouping", HlValue::str("na")},
  });
}

// The signer against the bare recoverable signature of a fixed digest with
// the same key: what is left is MessagePack, four Keccak-256 and the texts.
void BM_HyperliquidSignAgent(benchmark::State& state) {
  const std::optional<WalletKey> key =
      parse_wallet_key("0x50392ffcec6a26b5e03bce687c98e27b602b3e4817ebebe503fa28db1d40fe4a");
  if (!key) {
    state.SkipWithError("the key does not parse");
    return;
  }
  const HlValue action = hl_one_order();
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN);
  unsigned char digest[32];
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<unsigned char>(0xa5 ^ (i * 7));
  std::uint64_t nonce = 1700000000000;
  measure(
      state, [&] { benchmark::DoNotOptimize(hl_sign_agent(*key, action, ++nonce)); },
      [&] {
        secp256k1_ecdsa_recoverable_signature sig;
        benchmark::DoNotOptimize(
            secp256k1_ecdsa_sign_recoverable(ctx, &sig, digest, key->bytes().data(), nullptr, nullptr));
        benchmark::DoNotOptimize(sig);
      },
      2000);
  secp256k1_context_destroy(ctx);
}
BENCHMARK(BM_HyperliquidSignAgent)->ComputeStatistics("min", min_of)->Unit(benchmark::kMicrosecond);

}  // namespace
// ===========================================================================
// end of Hyperliquid
// ===========================================================================

// ===========================================================================
// GRVT and edgeX: EIP-712 order signatures
// ===========================================================================
#include "trade/sign/edgex/edgex_sign.h"
#include "trade/sign/grvt_sign.h"

#include <charconv>
#include <optional>
#include <span>

namespace {

// The bare recoverable signature of a fixed 32-byte digest with the key: the
// floor of every typed-data signer.
struct BareSign {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  unsigned char digest[32];
  BareSign() {
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<unsigned char>(0x3c ^ (i * 11));
  }
  ~BareSign() { secp256k1_context_destroy(ctx); }
  void operator()(const WalletKey& key) const {
    secp256k1_ecdsa_recoverable_signature sig;
    benchmark::DoNotOptimize(secp256k1_ecdsa_sign_recoverable(ctx, &sig, digest, key.bytes().data(), nullptr, nullptr));
    benchmark::DoNotOptimize(sig);
  }
};

std::optional<WalletKey> bench_wallet_key() {
  return parse_wallet_key("0x46764d20097b06f3fb15733d3a0ec2ba89ed54edeb72b2f6e9d30c4cb500ef47");
}

// One limit leg, as place_grvt_order signs it; the nonce moves each call.
void BM_GrvtSignOrder(benchmark::State& state) {
  const std::optional<WalletKey> key = bench_wallet_key();
  if (!key) {
    state.SkipWithError("the key does not parse");
    return;
  }
  const GrvtOrderLeg leg{197889, 15000000, 43567500000000, true};
  const BareSign floor;
  std::uint32_t nonce = 3487918598u;
  measure(
      state,
      [&] {
        benchmark::DoNotOptimize(grvt_sign_order(*key, 123456789012, false, 1, false, false,
                                                 std::span<const GrvtOrderLeg>(&leg, 1), ++nonce,
                                                 1700604800100000000));
      },
      [&] { floor(*key); }, 2000);
}
BENCHMARK(BM_GrvtSignOrder)->ComputeStatistics("min", min_of)->Unit(benchmark::kMicrosecond);

// The amounts from the order's texts, then their signature: what
// place_edgex_order runs per order. The client order id moves each call.
void BM_EdgexSignOrder(benchmark::State& state) {
  const std::optional<WalletKey> key = bench_wallet_key();
  if (!key) {
    state.SkipWithError("the key does not parse");
    return;
  }
  EdgexMetadata meta;
  meta.chain_id = 9;
  meta.contract_address = "0x9b8a2c3d4e5f60718293a4b5c6d7e8f901234567";
  meta.collateral_coin_id = "1000";
  meta.collateral_resolution = 1000000;
  EdgexContract contract;
  contract.contract_id = "10000001";
  contract.resolution = 10000000000;
  contract.fee_rate = 0.0005;
  const BareSign floor;
  std::int64_t ms = 1700000000000;
  char id[24];
  measure(
      state,
      [&] {
        ++ms;
        const auto [end, ec] = std::to_chars(id, id + sizeof id, ms);
        const EdgexOrderAmounts amounts =
            multiply_decimal_text("43567.8", "0.015", contract.fee_rate, std::string_view(id, end - id), ms + 2592000000);
        benchmark::DoNotOptimize(edgex_sign_order(*key, meta, contract, 543210987654321, true, amounts));
      },
      [&] { floor(*key); }, 2000);
}
BENCHMARK(BM_EdgexSignOrder)->ComputeStatistics("min", min_of)->Unit(benchmark::kMicrosecond);

}  // namespace
// ===========================================================================
// end of GRVT and edgeX
// ===========================================================================

// ===========================================================================
// zkLink (ApexOmni): Rescue over BN254 and musig Schnorr on Baby JubJub
// ===========================================================================
#include "trade/sign/zklink/bn254.h"
#include "trade/sign/zklink/jubjub.h"
#include "trade/sign/zklink/rescue.h"
#include "trade/sign/zklink/zklink_sign.h"

namespace {

// The order place_apex_order signs; the client id moves each call.
ZklinkOrder zklink_bench_order() {
  ZklinkOrder o;
  o.account_id = "584276918236201";
  o.client_id = "8123456789012345";
  o.size = "0.010";
  o.price = "43567.5";
  o.pair_id = 50001;
  o.taker_fee_rate = 0.0005;
  o.maker_fee_rate = 0.0002;
  o.decimals = 18;
  o.buy = true;
  return o;
}

// 66 of the 132 S-boxes are x^(1/5), a 254-bit power each: the floor is
// those powers alone. Beside it, one x^(1/5): bare mpz_powm, fr_root5 (the
// same with the conversions from and to Montgomery limbs) and our own 4-bit
// windows on the limbs.
void BM_ZklinkRescuePermutation(benchmark::State& state) {
  RescueState s = {fr_from_u64(1), fr_from_u64(2), fr_from_u64(3)};
  Fr x = fr_from_u64(12345);
  measure(
      state, [&] { rescue_permute(s), benchmark::DoNotOptimize(s); },
      [&] {
        for (int i = 0; i < 66; ++i) x = fr_root5(x);
        benchmark::DoNotOptimize(x);
      },
      200);
  mpz_t base, exponent, modulus;
  mpz_init_set_ui(base, 12345);
  mpz_init_set_str(exponent, "26b6a528b427b35493736af8679aad17535cb9d394945a0dcfe7f7a98ccccccd", 16);
  mpz_init_set_str(modulus, "30644e72e131a029b85045b68181585d2833e84879b9709143e1f593f0000001", 16);
  mpz_powm(base, base, exponent, modulus);  // sizes the temporaries
  state.counters["gmp_root5_ns"] = ns_per_call([&] { mpz_powm(base, base, exponent, modulus); }, 2000);
  state.counters["fr_root5_ns"] = ns_per_call([&] { x = fr_root5(x), benchmark::DoNotOptimize(x); }, 2000);
  // Our own 4-bit windows on the Montgomery limbs, for comparison.
  const U256 inv5 = {0xcfe7f7a98ccccccdull, 0x535cb9d394945a0dull, 0x93736af8679aad17ull, 0x26b6a528b427b354ull};
  state.counters["own_windows_root5_ns"] =
      ns_per_call([&] { x = fr_pow(x, inv5), benchmark::DoNotOptimize(x); }, 2000);
  mpz_clear(base);
  mpz_clear(exponent);
  mpz_clear(modulus);
}
BENCHMARK(BM_ZklinkRescuePermutation)->ComputeStatistics("min", min_of)->Unit(benchmark::kMicrosecond);

// R = k·G from the generator's tables, every entry of a window read; the
// floor is the same 63 additions of one fixed point and the inversion to
// affine, without the tables.
void BM_ZklinkMulGenerator(benchmark::State& state) {
  JubjubScalar k = {0x0123456789abcdefull, 0xfedcba9876543210ull, 0x0f1e2d3c4b5a6978ull, 0x0123456789abcdefull >> 8};
  const JubjubPoint g = jubjub_from_affine(jubjub_generator());
  measure(
      state,
      [&] {
        ++k[0];
        benchmark::DoNotOptimize(jubjub_mul_generator(k));
      },
      [&] {
        JubjubPoint acc = jubjub_identity();
        for (int w = 0; w < 63; ++w) acc = jubjub_add(acc, g);
        benchmark::DoNotOptimize(jubjub_to_affine(acc));
      },
      2000);
}
BENCHMARK(BM_ZklinkMulGenerator)->ComputeStatistics("min", min_of)->Unit(benchmark::kMicrosecond);

// The digest of the 36-byte message: the floor is its two permutations.
void BM_ZklinkMessageHash(benchmark::State& state) {
  Result<ZklinkMessage> message = zklink_order_message(zklink_bench_order());
  if (!message.ok()) {
    state.SkipWithError("the order does not build");
    return;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(message->data()), message->size());
  RescueState s = {fr_from_u64(1), fr_from_u64(2), fr_from_u64(3)};
  measure(
      state, [&] { benchmark::DoNotOptimize(zklink_message_hash(bytes)); },
      [&] {
        rescue_permute(s);
        rescue_permute(s);
        benchmark::DoNotOptimize(s);
      },
      200);
}
BENCHMARK(BM_ZklinkMessageHash)->ComputeStatistics("min", min_of)->Unit(benchmark::kMicrosecond);

// A whole order signature, message to text: the floor is the four Rescue
// permutations it cannot avoid (two for the message, two for the challenge).
void BM_ZklinkSignOrder(benchmark::State& state) {
  const std::optional<std::array<unsigned char, 32>> key_be = zklink_key_from_seeds(
      "0xe6a88e5426dbc419c46d83ec9f991a5abb31f9060f8f15fa9b5b35e408fe8076785e4476b193f532e03c9b9bd254645748b3f8fc7c"
      "3747584b2399361fe4bd6c1b");
  const std::optional<ZklinkKey> key = key_be ? zklink_key(*key_be) : std::nullopt;
  if (!key) {
    state.SkipWithError("no key from the seeds");
    return;
  }
  ZklinkOrder order = zklink_bench_order();
  std::uint64_t id = 8123456789012345;
  char text[24];
  RescueState s = {fr_from_u64(1), fr_from_u64(2), fr_from_u64(3)};
  measure(
      state,
      [&] {
        const auto [end, ec] = std::to_chars(text, text + sizeof text, ++id);
        order.client_id.assign(text, end);
        benchmark::DoNotOptimize(zklink_sign_order(order, *key));
      },
      [&] {
        for (int i = 0; i < 4; ++i) rescue_permute(s);
        benchmark::DoNotOptimize(s);
      },
      100);
}
BENCHMARK(BM_ZklinkSignOrder)->ComputeStatistics("min", min_of)->Unit(benchmark::kMicrosecond);

}  // namespace
// ===========================================================================
// end of zkLink
// ===========================================================================

// ===========================================================================
// HMAC and digest request signers: every family whose request carries an
// HMAC, Binance USD-M and Bybit included, and the two that sign a bare
// digest (Bitunix, CoinW spot), from the request's input to the request
// written over one the caller keeps. The floor of a MAC is the MAC keyed
// once: the inner and outer hash states of the session's key, copied per
// message. Counters, beside those above:
//   sign_ns         one call of the signer, timed in turns with the floors
//   floor_ns        the row's bare primitives over the same bytes, keyed once
//   ratio           signer time / floor_ns (the target is 1.5 at most)
//   evp_floor_ns    the same MAC through OpenSSL's EVP_MAC keyed once and
//                   re-initialised per message (no key pads derived again)
//   oneshot_ns      the same MAC through one-shot HMAC(), which derives the
//                   key pads and builds a context per call
//   allocs_per_call heap allocations of one signer call: none once warm
// ===========================================================================
#include "trade/session/direct/binance_client.h"
#include "trade/session/direct/bybit_client.h"
#include "shell/codec.h"
#include "shell/keyed_mac.h"
#include "trade/sign/primitives.h"
#include "trade/sign/sign.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kMacKey = "vk-3f9a1c2e7b5d0a4c6e8f1b3d5a7c9e0f2b4d6a8c0e2f4b6d8a0c2e4f6b8d0a2c";
constexpr std::string_view kMacSecret = "vs-8d2e4f6a1b3c5d7e9f0a2c4e6a8c0e2f4b6d8a0c2e4f6b8d0a2c4e6a8c0e2f4";
constexpr std::string_view kKrakenSecret =
    "kQH5HW/8p1uGOVjbgWA7FunAmGO8lsSUXNsu3eow76sz84Q18fWxnyRzBHCd3pd5nE9qa99HAZtuZuj6F1huXg==";
constexpr std::string_view kPass = "Vantrel-Pass1|0xseedseed|x";
constexpr std::string_view kQuery = "symbol=BTC-USDT-SWAP&side=buy&ordType=limit&px=43567.5&sz=1";
constexpr std::string_view kJsonBody =
    R"({"instId":"BTC-USDT-SWAP","tdMode":"cross","clOrdId":"vt1700000000123","side":"buy",)"
    R"("ordType":"limit","px":"43567.5","sz":"1","reduceOnly":false})";
constexpr std::string_view kFormBody =
    "symbol=BTC-USDT&side=BUY&type=LIMIT&size=0.010&price=43567.5&clientId=8123456789012345"
    "&limitFee=0.2&timeInForce=GOOD_TIL_CANCEL&reduceOnly=false";
constexpr std::string_view kHexId = "0000018bcfe5687b9e3779b97f4a7c14";
constexpr std::int64_t kMacTs = 1700000000123;

// OpenSSL's HMAC through EVP_MAC, keyed once: EVP_MAC_init without a key
// starts a message from the key state it holds.
class EvpMac {
 public:
  EvpMac(const char* digest, std::string_view key) {
    mac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    ctx_ = EVP_MAC_CTX_new(mac_);
    char name[16];
    std::snprintf(name, sizeof name, "%s", digest);
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, name, 0),
                                 OSSL_PARAM_construct_end()};
    EVP_MAC_init(ctx_, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params);
  }
  ~EvpMac() {
    EVP_MAC_CTX_free(ctx_);
    EVP_MAC_free(mac_);
  }
  EvpMac(const EvpMac&) = delete;
  EvpMac& operator=(const EvpMac&) = delete;
  void sign(std::string_view message) {
    unsigned char out[64];
    std::size_t len = 0;
    EVP_MAC_init(ctx_, nullptr, 0, nullptr);
    EVP_MAC_update(ctx_, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MAC_final(ctx_, out, &len, sizeof out);
    benchmark::DoNotOptimize(out);
  }

 private:
  EVP_MAC* mac_ = nullptr;
  EVP_MAC_CTX* ctx_ = nullptr;
};

const char* digest_name(MacHash h) { return h == MacHash::sha256 ? "SHA256" : h == MacHash::sha384 ? "SHA384" : "SHA512"; }
const EVP_MD* digest_md(MacHash h) {
  return h == MacHash::sha256 ? EVP_sha256() : h == MacHash::sha384 ? EVP_sha384() : EVP_sha512();
}

// One row's MAC and what its floor hashes besides: the MAC's key and
// message, and the digest the rule takes before or beside it.
struct MacFloor {
  MacHash hash = MacHash::sha256;
  bool mac = true;           // false: the row signs with digests alone (Bitunix, CoinW spot)
  std::string key;
  std::string message;       // what the MAC reads
  std::string second;        // a second MAC's message under the same key (KuCoin's passphrase)
  std::vector<std::string> pre_sha256;  // hashed with SHA-256 first (Kraken spot's inner digest, Bitunix)
  std::string pre_sha512;    // hashed with SHA-512 beside the MAC (Gate's body, Upbit's query)
  std::string pre_md5;       // hashed with MD5 first (LBank spot, CoinW spot)
  bool message_is_sha256 = false;  // the MAC reads SHA-256 of `message` (Kraken Futures)
};

void keep_bytes(const auto& v) { benchmark::DoNotOptimize(v); }

// The floor of a row with a MAC of its kind: the extra digests, then the
// MAC (or MACs) through `mac`.
template <class Mac>
void run_floor(const MacFloor& f, Mac&& mac) {
  for (const std::string& text : f.pre_sha256) keep_bytes(sha256(text));
  if (!f.pre_sha512.empty()) keep_bytes(sha512(f.pre_sha512));
  if (!f.pre_md5.empty()) keep_bytes(md5(f.pre_md5));
  if (!f.mac) return;
  if (f.message_is_sha256) {
    const Digest32 d = sha256(f.message);
    mac(digest_bytes(d));
  } else {
    mac(std::string_view(f.message));
  }
  if (!f.second.empty()) mac(std::string_view(f.second));
}

// Times the signer (counting its allocations in the benchmark loop), then
// the signer and the three floors in turns, the best of each.
void measure_mac(benchmark::State& state, const std::function<void()>& signer, const MacFloor& f) {
  const KeyedMac keyed(f.hash, f.key);
  EvpMac evp(digest_name(f.hash), f.key);
  const EVP_MD* md = digest_md(f.hash);
  unsigned char out[64];
  const auto keyed_floor = [&] { run_floor(f, [&](std::string_view m) { keyed.sign(m, out), keep_bytes(out); }); };
  const auto evp_floor = [&] { run_floor(f, [&](std::string_view m) { evp.sign(m); }); };
  const auto oneshot = [&] {
    run_floor(f, [&](std::string_view m) {
      unsigned int len = 0;
      HMAC(md, f.key.data(), static_cast<int>(f.key.size()), reinterpret_cast<const unsigned char*>(m.data()),
           m.size(), out, &len);
      keep_bytes(out);
    });
  };
  signer();
  signer();  // warms the thread's buffers and the kept request
  const std::uint64_t allocs_before = g_allocs.load();
  std::uint64_t calls = 0;
  for (auto _ : state) {
    signer();
    ++calls;
  }
  const double allocs = calls ? static_cast<double>(g_allocs.load() - allocs_before) / calls : 0;
  constexpr int kCalls = 20000;
  double signer_ns = 1e18, floor_ns = 1e18, evp_ns = 1e18, oneshot_ns = 1e18;
  for (int round = 0; round < 7; ++round) {
    signer_ns = std::min(signer_ns, ns_per_call(signer, kCalls));
    floor_ns = std::min(floor_ns, ns_per_call(keyed_floor, kCalls));
    evp_ns = std::min(evp_ns, ns_per_call(evp_floor, kCalls));
    oneshot_ns = std::min(oneshot_ns, ns_per_call(oneshot, kCalls));
  }
  state.counters["sign_ns"] = signer_ns;
  state.counters["floor_ns"] = floor_ns;
  state.counters["ratio"] = signer_ns / floor_ns;
  state.counters["evp_floor_ns"] = evp_ns;
  state.counters["oneshot_ns"] = oneshot_ns;
  state.counters["allocs_per_call"] = allocs;
}

// Binance USD-M: the order's query, signed into the URL.
void BM_HmacBinanceUsdm(benchmark::State& state) {
  BinanceClientPtr client = new_binance_client("binance_usdm", kMacKey, kMacSecret, "https://fapi.binance.com", {},
                                               "Binance");
  constexpr std::string_view query = "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&price=43567.5&quantity=0.015";
  HttpRequest kept;
  std::int64_t ts = kMacTs;
  MacFloor f;
  f.key = std::string(kMacSecret);
  f.message = std::string(query) + "&timestamp=" + std::to_string(kMacTs + 1) + "&recvWindow=5000";
  measure_mac(
      state,
      [&] {
        binance_signed_request_into(*client, "POST", "/fapi/v1/order", query, ++ts, kept);
        benchmark::DoNotOptimize(kept);
      },
      f);
}
BENCHMARK(BM_HmacBinanceUsdm)->ComputeStatistics("min", min_of);

// Bybit: the order's body written from its fields, then signed.
void BM_HmacBybit(benchmark::State& state) {
  BybitClientPtr client = new_bybit_client("bybit_linear", kMacKey, kMacSecret);
  const BybitOrder order{.symbol = "BTCUSDT", .side = "Buy", .order_type = "Limit", .qty = "0.015",
                         .price = "43567.5", .time_in_force = "GTC"};
  HttpRequest kept;
  std::string body;
  std::int64_t ts = kMacTs;
  MacFloor f;
  f.key = std::string(kMacSecret);
  write_bybit_order_body(body, order, 0);
  f.message = std::to_string(kMacTs + 1) + std::string(kMacKey) + "5000" + body;
  measure_mac(
      state,
      [&] {
        body.clear();
        write_bybit_order_body(body, order, 0);
        bybit_signed_request_into(*client, "/v5/order/create", body, true, ++ts, kept);
        benchmark::DoNotOptimize(kept);
      },
      f);
}
BENCHMARK(BM_HmacBybit)->ComputeStatistics("min", min_of);

// The generic families, each signing through the session's key state.
struct MacFamily {
  const char* name;
  Venue family;
  Venue venue;
  std::string_view body;
  std::string_view secret;
  MacHash hash;
  // The floor's extra digests, from the rule's input and signed text.
  std::function<void(const SignInput&, MacFloor&)> prepare;
  bool keyed = true;  // the session keys a MAC (all but the digest rows)
};

void mac_only(const SignInput&, MacFloor&) {}

const MacFamily kMacFamilies[] = {
    {"okx", Venue::okx_swap, Venue::okx_swap, kJsonBody, kMacSecret, MacHash::sha256, mac_only},
    {"kraken_spot", Venue::kraken_spot, Venue::kraken_spot, kFormBody, kKrakenSecret, MacHash::sha512,
     [](const SignInput& in, MacFloor& f) {
       f.key = base64_decode(in.api_secret).value_or("");
       f.pre_sha256 = {"1700000000123nonce=1700000000123&" + std::string(in.body)};
     }},
    {"kraken_futures", Venue::kraken_perp, Venue::kraken_perp, kFormBody, kKrakenSecret, MacHash::sha512,
     [](const SignInput& in, MacFloor& f) {
       f.key = base64_decode(in.api_secret).value_or("");
       f.message_is_sha256 = true;
     }},
    {"bitget", Venue::bitget_usdt, Venue::bitget_usdt, kJsonBody, kMacSecret, MacHash::sha256, mac_only},
    {"weex", Venue::weex_usdt, Venue::weex_usdt, kJsonBody, kMacSecret, MacHash::sha256, mac_only},
    {"blofin", Venue::blofin_usdt, Venue::blofin_usdt, kJsonBody, kMacSecret, MacHash::sha256, mac_only},
    {"kucoin", Venue::kucoin_usdt, Venue::kucoin_usdt, kJsonBody, kMacSecret, MacHash::sha256,
     [](const SignInput& in, MacFloor& f) { f.second = in.api_pass; }},
    {"coinw_futures", Venue::coinw_usdt, Venue::coinw_usdt, kJsonBody, kMacSecret, MacHash::sha256, mac_only},
    {"phemex", Venue::phemex_usdt, Venue::phemex_usdt, kJsonBody, kMacSecret, MacHash::sha256, mac_only},
    {"xt_futures", Venue::xt_usdt, Venue::xt_usdt, kFormBody, kMacSecret, MacHash::sha256, mac_only},
    {"xt_spot", Venue::xt_spot, Venue::xt_spot, kJsonBody, kMacSecret, MacHash::sha256, mac_only},
    {"gate", Venue::gate_usdt, Venue::gate_usdt, kJsonBody, kMacSecret, MacHash::sha512,
     [](const SignInput& in, MacFloor& f) { f.pre_sha512 = in.body; }},
    {"mexc", Venue::mexc_usdt, Venue::mexc_usdt, kJsonBody, kMacSecret, MacHash::sha256, mac_only},
    {"bingx", Venue::bingx_swap, Venue::bingx_swap, kJsonBody, kMacSecret, MacHash::sha256, mac_only},
    {"binance_coinm", Venue::binance_coinm, Venue::binance_coinm, kJsonBody, kMacSecret, MacHash::sha256,
     mac_only},
    {"htx", Venue::htx_linear, Venue::htx_linear, kJsonBody, kMacSecret, MacHash::sha256, mac_only},
    {"lbank_spot", Venue::lbank_spot, Venue::lbank_spot, kJsonBody, kMacSecret, MacHash::sha256,
     [](const SignInput&, MacFloor& f) {
       f.pre_md5 = f.message;
       f.message = upper_hex(digest_bytes(md5(f.message)));
     }},
    {"whitebit", Venue::whitebit_usdt, Venue::whitebit_usdt, kJsonBody, kMacSecret, MacHash::sha512, mac_only},
    {"bitfinex", Venue::bitfinex_perp, Venue::bitfinex_perp, kJsonBody, kMacSecret, MacHash::sha384, mac_only},
    {"upbit", Venue::upbit_krw, Venue::upbit_krw, kJsonBody, kMacSecret, MacHash::sha256,
     [](const SignInput&, MacFloor& f) {
       // The body's pairs, about as long as the body: what the query hash covers.
       f.pre_sha512 = "clOrdId=vt1700000000123&instId=BTC-USDT-SWAP&ordType=limit&px=43567.5&reduceOnly=false"
                      "&side=buy&sz=1&tdMode=cross";
     }},
    {"bithumb", Venue::upbit_krw, Venue::bithumb_krw, kJsonBody, kMacSecret, MacHash::sha256,
     [](const SignInput&, MacFloor& f) {
       f.pre_sha512 = "clOrdId=vt1700000000123&instId=BTC-USDT-SWAP&ordType=limit&px=43567.5&reduceOnly=false"
                      "&side=buy&sz=1&tdMode=cross";
     }},
    {"cdc", Venue::cdc_perp, Venue::cdc_perp, kJsonBody, kMacSecret, MacHash::sha256, mac_only},
    // ApexOmni and edgeX key their MAC with the base64 text of the secret.
    {"apex", Venue::apex_usdt, Venue::apex_usdt, kFormBody, kMacSecret, MacHash::sha256,
     [](const SignInput& in, MacFloor& f) { f.key = base64_encode(in.api_secret); }},
    {"edgex", Venue::edgex_perp, Venue::edgex_perp, kJsonBody, kMacSecret, MacHash::sha256,
     [](const SignInput& in, MacFloor& f) { f.key = base64_encode(in.api_secret); }},
    // Digests alone: Bitunix's two rounds of SHA-256, CoinW spot's MD5.
    {"bitunix", Venue::bitunix_usdt, Venue::bitunix_usdt, kJsonBody, kMacSecret, MacHash::sha256,
     [](const SignInput& in, MacFloor& f) {
       f.mac = false;
       f.pre_sha256 = {f.message, std::string(64, 'a') + std::string(in.api_secret)};
     },
     false},
    {"coinw_spot", Venue::coinw_spot, Venue::coinw_spot, kJsonBody, kMacSecret, MacHash::sha256,
     [](const SignInput&, MacFloor& f) {
       f.mac = false;
       f.pre_md5 = f.message;
     },
     false},
};

void BM_HmacFamily(benchmark::State& state, const MacFamily* fam) {
  const KeyedMac session_mac = family_mac(fam->family, fam->secret);
  SignInput in;
  in.venue = fam->venue;
  in.family = fam->family;
  in.api_key = kMacKey;
  in.api_secret = fam->secret;
  in.api_pass = kPass;
  in.method = "POST";
  in.path = fam->family == Venue::cdc_perp ? std::string_view("private/create-order") : "/api/v1/order";
  in.query = fam->family == Venue::cdc_perp ? std::string_view() : kQuery;
  in.body = fam->body;
  in.ts = kMacTs;
  in.nonce_ms = kMacTs;
  in.hex_id = kHexId;
  in.seq_id = 7;
  in.mac = &session_mac;
  if (session_mac.ready() != fam->keyed) {
    state.SkipWithError(fam->keyed ? "the family keys no MAC" : "a digest family keys a MAC");
    return;
  }
  MacFloor f;
  f.hash = fam->hash;
  f.key = std::string(fam->secret);
  {
    SignInput shown = in;
    shown.signed_text = &f.message;
    HttpRequest r;
    if (Result<> made = sign_request_into(shown, r); !made) {
      state.SkipWithError(made.error().c_str());
      return;
    }
  }
  fam->prepare(in, f);
  HttpRequest kept;
  measure_mac(
      state,
      [&] {
        Result<> made = sign_request_into(in, kept);
        benchmark::DoNotOptimize(made);
        benchmark::DoNotOptimize(kept);
      },
      f);
}

const bool kMacRegistered = [] {
  for (const MacFamily& f : kMacFamilies) {
    benchmark::RegisterBenchmark((std::string("BM_HmacFamily/") + f.name).c_str(), BM_HmacFamily, &f)
        ->ComputeStatistics("min", min_of);
  }
  return true;
}();

}  // namespace
// ===========================================================================
// end of HMAC and digest request signers
// ===========================================================================
