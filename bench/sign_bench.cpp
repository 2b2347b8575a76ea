// Signing a typical order (a JSON body of about 150 bytes, a query of about
// 60), per family that computes a MAC or a digest: the rule from its input
// to the prepared HttpRequest, next to a floor timed in the same run: the
// bare primitives the rule calls, over the same bytes. Counters:
//   floor_ns  one call of the floor
//   ratio     rule time / floor time (the target is 1.5 at most)
//   allocs_beyond_request  heap allocations of one rule call beyond the
//             request's own texts (those a copy of the request makes)
// The rules that must read the JSON body (edgeX, WhiteBIT, Upbit, Bithumb,
// Crypto.com) have a second row, "<family>+parse": the same rule next to its
// primitives plus one bare Boost.JSON parse of the same body into a stack
// buffer, which the MAC-only floor leaves out.
#include "alloc_count.h"

#include "shell/codec.h"
#include "trade/sign/primitives.h"
#include "trade/sign/sign.h"

#include <benchmark/benchmark.h>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kKey = "vk-3f9a1c2e7b";
constexpr std::string_view kSecret = "vs-8d2e4f6a1b3c5d7e9f0a";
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

// What a floor reads: the text the rule signed (as it showed it), the
// credentials, and a second text where the rule's second step has one.
struct FloorInput {
  std::string signed_text;
  std::string second;
  std::string key;
};

using Floor = std::function<void(const FloorInput&)>;

void keep(const auto& v) { benchmark::DoNotOptimize(v); }

Floor hmac256() {
  return [](const FloorInput& f) { keep(hmac_sha256_checked(f.key, f.signed_text)); };
}

struct Family {
  const char* name;
  Venue family;
  Venue venue;
  std::string_view method;
  std::string_view body;
  std::string_view secret;
  // Prepares the floor's input once, from the rule's input and signed text.
  std::function<void(const SignInput&, FloorInput&)> prepare;
  Floor floor;
  bool reads_json = false;  // the rule parses the body
};

void no_prepare(const SignInput&, FloorInput&) {}

std::string base64_text_key(std::string_view secret) { return base64_encode(secret); }

const Family kFamilies[] = {
    {"okx", Venue::okx_swap, Venue::okx_swap, "POST", kJsonBody, kSecret, no_prepare, hmac256()},
    {"bitget", Venue::bitget_usdt, Venue::bitget_usdt, "POST", kJsonBody, kSecret, no_prepare, hmac256()},
    {"weex", Venue::weex_usdt, Venue::weex_usdt, "POST", kJsonBody, kSecret, no_prepare, hmac256()},
    {"blofin", Venue::blofin_usdt, Venue::blofin_usdt, "POST", kJsonBody, kSecret, no_prepare, hmac256()},
    {"kucoin", Venue::kucoin_usdt, Venue::kucoin_usdt, "POST", kJsonBody, kSecret,
     [](const SignInput& in, FloorInput& f) { f.second = in.api_pass; },
     [](const FloorInput& f) {
       keep(hmac_sha256_checked(f.key, f.signed_text));
       keep(hmac_sha256_checked(f.key, f.second));
     }},
    {"coinw_futures", Venue::coinw_usdt, Venue::coinw_usdt, "POST", kJsonBody, kSecret, no_prepare, hmac256()},
    {"apex", Venue::apex_usdt, Venue::apex_usdt, "POST", kFormBody, kSecret,
     [](const SignInput& in, FloorInput& f) { f.key = base64_text_key(in.api_secret); }, hmac256()},
    {"edgex", Venue::edgex_perp, Venue::edgex_perp, "POST", kJsonBody, kSecret,
     [](const SignInput& in, FloorInput& f) { f.key = base64_text_key(in.api_secret); }, hmac256(), true},
    {"phemex", Venue::phemex_usdt, Venue::phemex_usdt, "POST", kJsonBody, kSecret, no_prepare, hmac256()},
    {"xt_futures", Venue::xt_usdt, Venue::xt_usdt, "POST", kFormBody, kSecret, no_prepare, hmac256()},
    {"xt_spot", Venue::xt_spot, Venue::xt_spot, "POST", kJsonBody, kSecret, no_prepare, hmac256()},
    {"gate", Venue::gate_usdt, Venue::gate_usdt, "POST", kJsonBody, kSecret,
     [](const SignInput& in, FloorInput& f) { f.second = in.body; },
     [](const FloorInput& f) {
       keep(sha512(f.second));
       keep(hmac_sha512(f.key, f.signed_text));
     }},
    {"mexc", Venue::mexc_usdt, Venue::mexc_usdt, "POST", kJsonBody, kSecret, no_prepare, hmac256()},
    {"bingx", Venue::bingx_swap, Venue::bingx_swap, "POST", kJsonBody, kSecret, no_prepare, hmac256()},
    {"binance_coinm", Venue::binance_coinm, Venue::binance_coinm, "POST", kJsonBody, kSecret, no_prepare,
     hmac256()},
    {"htx", Venue::htx_linear, Venue::htx_linear, "POST", kJsonBody, kSecret, no_prepare, hmac256()},
    {"lbank_spot", Venue::lbank_spot, Venue::lbank_spot, "POST", kJsonBody, kSecret,
     [](const SignInput&, FloorInput& f) { f.second = upper_hex(digest_bytes(md5(f.signed_text))); },
     [](const FloorInput& f) {
       keep(md5(f.signed_text));
       keep(hmac_sha256_checked(f.key, f.second));
     }},
    {"coinw_spot", Venue::coinw_spot, Venue::coinw_spot, "POST", kJsonBody, kSecret, no_prepare,
     [](const FloorInput& f) { keep(md5(f.signed_text)); }},
    {"kraken_futures", Venue::kraken_perp, Venue::kraken_perp, "POST", kFormBody, kKrakenSecret,
     [](const SignInput& in, FloorInput& f) { f.key = base64_decode(in.api_secret).value_or(""); },
     [](const FloorInput& f) {
       const Digest32 d = sha256(f.signed_text);
       keep(hmac_sha512(f.key, digest_bytes(d)));
     }},
    {"kraken_spot", Venue::kraken_spot, Venue::kraken_spot, "POST", kFormBody, kKrakenSecret,
     [](const SignInput& in, FloorInput& f) {
       f.key = base64_decode(in.api_secret).value_or("");
       f.second = "1700000000123nonce=1700000000123&" + std::string(in.body);
     },
     [](const FloorInput& f) {
       keep(sha256(f.second));
       keep(hmac_sha512(f.key, f.signed_text));
     }},
    {"bitunix", Venue::bitunix_usdt, Venue::bitunix_usdt, "POST", kJsonBody, kSecret,
     [](const SignInput& in, FloorInput& f) { f.second = std::string(64, 'a') + std::string(in.api_secret); },
     [](const FloorInput& f) {
       keep(sha256(f.signed_text));
       keep(sha256(f.second));
     }},
    {"whitebit", Venue::whitebit_usdt, Venue::whitebit_usdt, "POST", kJsonBody, kSecret, no_prepare,
     [](const FloorInput& f) { keep(hmac_sha512(f.key, f.signed_text)); }, true},
    {"bitfinex", Venue::bitfinex_perp, Venue::bitfinex_perp, "POST", kJsonBody, kSecret, no_prepare,
     [](const FloorInput& f) { keep(hmac_sha384(f.key, f.signed_text)); }},
    {"upbit", Venue::upbit_krw, Venue::upbit_krw, "POST", kJsonBody, kSecret,
     [](const SignInput&, FloorInput& f) {
       // The body's pairs, about as long as the body: what the query hash covers.
       f.second = "clOrdId=vt1700000000123&instId=BTC-USDT-SWAP&ordType=limit&px=43567.5&reduceOnly=false"
                  "&side=buy&sz=1&tdMode=cross";
     },
     [](const FloorInput& f) {
       keep(sha512(f.second));
       keep(hmac_sha256_checked(f.key, f.signed_text));
     },
     true},
    {"bithumb", Venue::upbit_krw, Venue::bithumb_krw, "POST", kJsonBody, kSecret,
     [](const SignInput&, FloorInput& f) {
       f.second = "clOrdId=vt1700000000123&instId=BTC-USDT-SWAP&ordType=limit&px=43567.5&reduceOnly=false"
                  "&side=buy&sz=1&tdMode=cross";
     },
     [](const FloorInput& f) {
       keep(sha512(f.second));
       keep(hmac_sha256_checked(f.key, f.signed_text));
     },
     true},
    {"cdc", Venue::cdc_perp, Venue::cdc_perp, "POST", kJsonBody, kSecret, no_prepare, hmac256(), true},
};

SignInput input_of(const Family& f) {
  SignInput in;
  in.venue = f.venue;
  in.family = f.family;
  in.api_key = kKey;
  in.api_secret = f.secret;
  in.api_pass = kPass;
  in.method = f.method;
  in.path = f.family == Venue::cdc_perp ? std::string_view("private/create-order") : "/api/v1/order";
  in.query = f.family == Venue::cdc_perp ? std::string_view() : kQuery;
  in.body = f.body;
  in.ts = 1700000000123;
  in.nonce_ms = 1700000000123;
  in.hex_id = kHexId;
  in.seq_id = 7;
  return in;
}

using Clock = std::chrono::steady_clock;

template <class F>
double ns_per_call(F&& f, int n) {
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
}

// One bare Boost.JSON parse of the body into a stack buffer. The parser is
// reused across calls, so this floor is a little cheaper than the rules'
// own parse (theirs is made on the stack each call).
void bare_parse(boost::json::parser& parser, std::string_view body) {
  unsigned char buffer[4096];
  boost::json::monotonic_resource arena(buffer, sizeof buffer);
  parser.reset(&arena);
  boost::system::error_code ec;
  parser.write(body.data(), body.size(), ec);
  boost::json::value v = parser.release();
  keep(v);
  parser.reset();
}

void BM_Sign(benchmark::State& state, const Family* f, bool with_parse) {
  const SignInput in = input_of(*f);
  FloorInput floor;
  {
    SignInput shown = in;
    shown.signed_text = &floor.signed_text;
    Result<HttpRequest> r = sign_request(shown);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
  }
  floor.key = std::string(in.api_secret);
  f->prepare(in, floor);

  // The request's own texts: what copying the finished request allocates.
  std::uint64_t own = 0;
  {
    Result<HttpRequest> r = sign_request(in);
    const std::uint64_t before = g_allocs.load();
    HttpRequest copy = *r;
    own = g_allocs.load() - before;
    benchmark::DoNotOptimize(copy);
  }

  const std::uint64_t allocs_before = g_allocs.load();
  std::uint64_t calls = 0;
  for (auto _ : state) {
    Result<HttpRequest> r = sign_request(in);
    benchmark::DoNotOptimize(r);
    ++calls;
  }
  const double per_call = calls ? static_cast<double>(g_allocs.load() - allocs_before) / calls : 0;

  // Rule and floor timed in turns, the best of each, so both see the same
  // machine state.
  constexpr int kCalls = 20000;
  boost::json::parser parser;
  double rule_ns = 1e18, floor_ns = 1e18;
  for (int round = 0; round < 5; ++round) {
    rule_ns = std::min(rule_ns, ns_per_call(
                                    [&] {
                                      Result<HttpRequest> r = sign_request(in);
                                      benchmark::DoNotOptimize(r);
                                    },
                                    kCalls));
    floor_ns = std::min(floor_ns, ns_per_call(
                                      [&] {
                                        f->floor(floor);
                                        if (with_parse) bare_parse(parser, in.body);
                                      },
                                      kCalls));
  }
  state.counters["floor_ns"] = floor_ns;
  state.counters["ratio"] = rule_ns / floor_ns;
  state.counters["allocs_beyond_request"] = per_call - static_cast<double>(own);
}

const bool kRegistered = [] {
  for (const Family& f : kFamilies) {
    benchmark::RegisterBenchmark((std::string("BM_Sign/") + f.name).c_str(), BM_Sign, &f, false);
    if (f.reads_json) {
      benchmark::RegisterBenchmark((std::string("BM_Sign/") + f.name + "+parse").c_str(), BM_Sign, &f, true);
    }
  }
  return true;
}();

}  // namespace
