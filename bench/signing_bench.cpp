// The wallet signatures on the click's road, each next to a floor timed in
// the same run: the bare primitive the signer cannot avoid. Counters:
//   floor_ns        one call of the floor
//   ratio           signer time / floor time (the target is 1.5 at most)
//   allocs_per_call heap allocations of one signer call, GMP's included
// Each venue's signers have a block of their own below.
#include "alloc_count.h"

// Lighter
#include "trade/lighter/ecgfp5.h"
#include "trade/lighter/poseidon2.h"
#include "trade/lighter/schnorr.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>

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
BENCHMARK(BM_LighterTxDigest);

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
BENCHMARK(BM_LighterSchnorrSign)->Unit(benchmark::kMicrosecond);

}  // namespace
// ===========================================================================
// end of Lighter
// ===========================================================================

// ===========================================================================
// Hyperliquid: the Agent signature of an action
// ===========================================================================
#include "trade/hl/hl_sign.h"
#include "trade/session_keys.h"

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
BENCHMARK(BM_HyperliquidSignAgent)->Unit(benchmark::kMicrosecond);

}  // namespace
// ===========================================================================
// end of Hyperliquid
// ===========================================================================

// ===========================================================================
// GRVT and edgeX: EIP-712 order signatures
// ===========================================================================
#include "trade/edgex/edgex_sign.h"
#include "trade/revide/grvt_sign.h"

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
BENCHMARK(BM_GrvtSignOrder)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_EdgexSignOrder)->Unit(benchmark::kMicrosecond);

}  // namespace
// ===========================================================================
// end of GRVT and edgeX
// ===========================================================================

// ===========================================================================
// zkLink (ApexOmni): Rescue over BN254 and musig Schnorr on Baby JubJub
// ===========================================================================
#include "trade/zklink/bn254.h"
#include "trade/zklink/jubjub.h"
#include "trade/zklink/rescue.h"
#include "trade/zklink/zklink_sign.h"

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
BENCHMARK(BM_ZklinkRescuePermutation)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_ZklinkMulGenerator)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_ZklinkMessageHash)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_ZklinkSignOrder)->Unit(benchmark::kMicrosecond);

}  // namespace
// ===========================================================================
// end of zkLink
// ===========================================================================
