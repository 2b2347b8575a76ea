// The dispatch of the signing rules by family, and the checks every signed
// request passes first.
#include "shell/lang.h"
#include "trade/sign/hosts.h"
#include "trade/sign/rules.h"
#include "trade/sign/sign.h"
#include "trade/sign/venue_cases.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::string_view kLighterOrders = "/api/v1/accountActiveOrders";
constexpr std::string_view kLighterTrades = "/api/v1/trades";

#if !defined(__SSE2__)
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// True when a byte of `w` equals the byte `c` (exact for "any byte").
constexpr std::uint64_t has_byte(std::uint64_t w, unsigned char c) {
  const std::uint64_t x = w ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighs;
}

// True when a byte of `w` is outside visible ASCII (0x21-0x7E), or is '#',
// or '?' when `no_question`. Each test is exact for "any byte".
constexpr bool word_refused(std::uint64_t w, bool no_question) {
  const std::uint64_t below = (w - kOnes * 0x21) & ~w & kHighs;
  return ((w & kHighs) | below | has_byte(w, 0x7F) | has_byte(w, '#') | (no_question ? has_byte(w, '?') : 0)) != 0;
}

bool byte_refused(char ch, bool no_question) {
  const auto c = static_cast<unsigned char>(ch);
  return c <= ' ' || c >= 0x7F || c == '#' || (no_question && c == '?');
}

#endif

// Sixteen bytes at a time (eight without SSE2): the frame checks every
// request's path and query.
bool has_refused_byte(std::string_view text, bool no_question) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // As signed bytes, everything below 0x21 and everything from 0x80 is less
  // than 0x21.
  const __m128i space = _mm_set1_epi8(0x21), del = _mm_set1_epi8(0x7F), hash = _mm_set1_epi8('#'),
                question = _mm_set1_epi8(no_question ? '?' : '#');
  // One bit a refused byte of the sixteen.
  const auto refused_bits = [&](__m128i v) {
    const __m128i bad = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, hash), _mm_cmpeq_epi8(v, question)));
    return _mm_movemask_epi8(bad);
  };
  const auto refused = [&](const char* at) {
    return refused_bits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))) != 0;
  };
  if (text.size() >= 16) {
    for (; i + 16 <= text.size(); i += 16) {
      if (refused(text.data() + i)) return true;
    }
    // The rest as the last sixteen bytes, some of them seen already.
    return i != text.size() && refused(text.data() + text.size() - 16);
  }
  // A short text as its first and last eight (or four) bytes in one
  // register, some bytes seen twice.
  if (text.size() >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, text.data(), 8);
    std::memcpy(&tail, text.data() + text.size() - 8, 8);
    return refused_bits(_mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head))) != 0;
  }
  if (text.size() >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, text.data(), 4);
    std::memcpy(&tail, text.data() + text.size() - 4, 4);
    // Only the eight bytes loaded count: the zeros above them are below 0x21.
    return (refused_bits(_mm_set_epi32(0, 0, static_cast<int>(tail), static_cast<int>(head))) & 0xff) != 0;
  }
  // A few bytes through a table, without a branch a byte.
  static constexpr auto kRefused = [] {
    std::array<std::array<unsigned char, 256>, 2> t{};
    for (int q = 0; q < 2; ++q) {
      for (int c = 0; c < 256; ++c) t[q][c] = c <= ' ' || c >= 0x7F || c == '#' || (q && c == '?');
    }
    return t;
  }();
  const auto& table = kRefused[no_question ? 1 : 0];
  unsigned char bad = 0;
  for (char c : text) bad |= table[static_cast<unsigned char>(c)];
  return bad != 0;
#else
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, sizeof w);
    if (word_refused(w, no_question)) return true;
  }
  for (; i < text.size(); ++i) {
    if (byte_refused(text[i], no_question)) return true;
  }
  return false;
#endif
}

// Nothing outside visible ASCII and no "#" in either part; the path holds no
// "?" (its query would escape the signature) and no "..".
bool is_safe_path(std::string_view path) {
  return !has_refused_byte(path, true) && path.find("..") == std::string_view::npos;
}

bool is_safe_query(std::string_view query) { return !has_refused_byte(query, false); }

}  // namespace

Result<> check_request_target(std::string_view venue, std::string_view path, std::string_view query) {
  if (!is_safe_path(path)) {
    return Error{fmt::format(
        fmt::runtime(tr("{}: запрос не отправлен: путь содержит «#», «?», «..» или байт вне видимого ASCII")),
        venue)};
  }
  if (!is_safe_query(query)) {
    return Error{fmt::format(
        fmt::runtime(tr("{}: запрос не отправлен: параметры содержат «#» или байт вне видимого ASCII")), venue)};
  }
  return {};
}

std::optional<std::string_view> standard_method(std::string_view method) {
  for (std::string_view known : {"GET", "POST", "PUT", "DELETE"}) {
    if (method.size() != known.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < known.size(); ++i) {
      const char c = method[i];
      same = same && (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) == known[i];
    }
    if (same) return known;
  }
  return std::nullopt;
}

namespace {

Error no_rule(Venue venue) {
  return Error{fmt::format(fmt::runtime(tr("{}: у этой площадки нет подписи REST-запросов, запрос не отправлен")),
                           venue_id(venue))};
}

}  // namespace

// The rule of the family. Every id has its row: the families their rules,
// KuCoin as any other; the ids that are never a family, and the families
// without a REST rule of their own (Hyperliquid signs actions with its
// wallet), are refused, so a stray call sends nobody's keys anywhere.
Result<HttpRequest> sign_request_unchecked(const SignInput& in) {
  switch (in.family) {
    case Venue::okx_swap: return sign_okx(in);
    case Venue::bitget_usdt: return sign_bitget(in);
    case Venue::weex_usdt: return sign_weex(in);
    case Venue::blofin_usdt: return sign_blofin(in);
    case Venue::apex_usdt: return sign_apex(in);
    case Venue::edgex_perp: return sign_edgex(in);
    case Venue::coinw_usdt: return sign_coinw_futures(in);
    case Venue::phemex_usdt: return sign_phemex(in);
    case Venue::kucoin_usdt: return sign_kucoin(in);
    case Venue::xt_usdt: return sign_xt_futures(in);
    case Venue::xt_spot: return sign_xt_spot(in);
    case Venue::gate_usdt: return sign_gate(in);
    case Venue::mexc_usdt: return sign_mexc_futures(in);
    case Venue::bingx_swap: return sign_bingx(in);
    case Venue::htx_linear: return sign_htx(in);
    case Venue::lbank_spot: return sign_lbank_spot(in);
    case Venue::coinw_spot: return sign_coinw_spot(in);
    case Venue::binance_coinm: return sign_binance_coinm(in);
    case Venue::kraken_perp: return sign_kraken_futures(in);
    case Venue::kraken_spot: return sign_kraken_spot(in);
    case Venue::bitunix_usdt: return sign_bitunix(in);
    case Venue::whitebit_usdt: return sign_whitebit(in);
    case Venue::bitfinex_perp: return sign_bitfinex(in);
    case Venue::upbit_krw: return sign_upbit(in);
    case Venue::cdc_perp: return sign_cdc(in);
    case Venue::grvt_perp: return sign_grvt(in);
    case Venue::orangex_usdt: return sign_orangex(in);
    case Venue::lighter_perp: return sign_lighter(in);
    // Families without a signed REST rule.
    case Venue::hyperliquid:
    // Spot ids sign through their family, never as one.
    case Venue::okx_spot:
    case Venue::bitget_spot:
    case Venue::gate_spot:
    case Venue::kucoin_spot:
    case Venue::bingx_spot:
    case Venue::cdc_spot:
    case Venue::htx_spot:
    case Venue::whitebit_spot:
    case Venue::bitfinex_spot:
    case Venue::hl_spot:
    case Venue::weex_spot:
    case Venue::phemex_spot:
    case Venue::bitunix_spot:
    case Venue::bithumb_krw:
    // Ids without a futures session.
    VT_CASE_VENUES_WITHOUT_FUTURES_SESSION: return no_rule(in.venue);
  }
  return no_rule(in.venue);
}

namespace {

// The families' rules written over a kept request; the rules without an
// in-place form (the token and wallet families) move theirs in.
Result<> dispatch_into(const SignInput& in, HttpRequest& out) {
  switch (in.family) {
    case Venue::okx_swap: return sign_okx_into(in, out);
    case Venue::bitget_usdt: return sign_bitget_into(in, out);
    case Venue::weex_usdt: return sign_weex_into(in, out);
    case Venue::blofin_usdt: return sign_blofin_into(in, out);
    case Venue::apex_usdt: return sign_apex_into(in, out);
    case Venue::edgex_perp: return sign_edgex_into(in, out);
    case Venue::coinw_usdt: return sign_coinw_futures_into(in, out);
    case Venue::phemex_usdt: return sign_phemex_into(in, out);
    case Venue::kucoin_usdt: return sign_kucoin_into(in, out);
    case Venue::xt_usdt: return sign_xt_futures_into(in, out);
    case Venue::xt_spot: return sign_xt_spot_into(in, out);
    case Venue::gate_usdt: return sign_gate_into(in, out);
    case Venue::mexc_usdt: return sign_mexc_futures_into(in, out);
    case Venue::bingx_swap: return sign_bingx_into(in, out);
    case Venue::htx_linear: return sign_htx_into(in, out);
    case Venue::lbank_spot: return sign_lbank_spot_into(in, out);
    case Venue::coinw_spot: return sign_coinw_spot_into(in, out);
    case Venue::binance_coinm: return sign_binance_coinm_into(in, out);
    case Venue::kraken_perp: return sign_kraken_futures_into(in, out);
    case Venue::kraken_spot: return sign_kraken_spot_into(in, out);
    case Venue::bitunix_usdt: return sign_bitunix_into(in, out);
    case Venue::whitebit_usdt: return sign_whitebit_into(in, out);
    case Venue::bitfinex_perp: return sign_bitfinex_into(in, out);
    case Venue::upbit_krw: return sign_upbit_into(in, out);
    case Venue::cdc_perp: return sign_cdc_into(in, out);
    default: break;
  }
  Result<HttpRequest> made = sign_request_unchecked(in);
  if (!made) return Error{made.error()};
  out = std::move(made).value();
  return {};
}

}  // namespace

void add_json_tail(HttpRequest& request, std::string_view body) {
  if (body.empty()) return;
  request.headers.emplace_back("Content-Type", "application/json");
  request.body.assign(body);
}

bool is_safe_request_value(std::string_view value) {
  if (value.empty() || value.find("..") != std::string_view::npos) return false;
  for (char c : value) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

SignNeeds sign_needs(Venue family, std::string_view method, std::string_view path) {
  SignNeeds needs;
  switch (family) {
    case Venue::kraken_perp:
    case Venue::kraken_spot:
    case Venue::whitebit_usdt:
    case Venue::bitfinex_perp: needs.nonce_ms = true; break;
    case Venue::blofin_usdt:
    case Venue::bitunix_usdt:
    case Venue::lbank_spot:
    case Venue::upbit_krw: needs.hex_id = true; break;
    case Venue::cdc_perp: needs.seq_id = true; break;
    case Venue::grvt_perp: needs.grvt_login = true; break;
    case Venue::orangex_usdt:
      needs.orangex_token = true;
      needs.seq_id = true;
      break;
    case Venue::lighter_perp:
      // Lighter's read token opens only its two account lists.
      needs.lighter_token = method == "GET" && (path == kLighterOrders || path == kLighterTrades);
      break;
    default: break;
  }
  return needs;
}

Result<HttpRequest> sign_request(const SignInput& in) {
  if (Result<> target = check_request_target(venue_id(in.venue), in.path, in.query); !target) {
    return Error{target.error()};
  }
  return sign_request_unchecked(in);
}

Result<> sign_request_into(const SignInput& in, HttpRequest& out) {
  // The checks first, the failure text only for a target that fails them.
  if (!is_safe_path(in.path) || !is_safe_query(in.query)) {
    return Error{check_request_target(venue_id(in.venue), in.path, in.query).error()};
  }
  Result<> made = dispatch_into(in, out);
  if (!made) {
    // Nothing of a half-written request may go out.
    out.method.clear();
    out.url.clear();
    out.headers.clear();
    out.body.clear();
  }
  return made;
}
