// The dispatch of the signing rules by family, and the checks every signed
// request passes first.
#include "shell/lang.h"
#include "trade/sign/hosts.h"
#include "trade/sign/rules.h"
#include "trade/sign/sign.h"
#include "trade/sign/venue_cases.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kLighterOrders = "/api/v1/accountActiveOrders";
constexpr std::string_view kLighterTrades = "/api/v1/trades";

bool is_visible_ascii(char c) { return c > ' ' && c < 0x7F; }

// Nothing outside visible ASCII and no "#" in either part; the path holds no
// "?" (its query would escape the signature) and no "..".
bool is_safe_path(std::string_view path) {
  for (char c : path) {
    if (!is_visible_ascii(c) || c == '#' || c == '?') return false;
  }
  return path.find("..") == std::string_view::npos;
}

bool is_safe_query(std::string_view query) {
  for (char c : query) {
    if (!is_visible_ascii(c) || c == '#') return false;
  }
  return true;
}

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
  if (Result<> target = check_request_target(venue_id(in.venue), in.path, in.query); !target) {
    return Error{target.error()};
  }
  // The rules on the click's road write in place; the rest move theirs in.
  if (in.family == Venue::okx_swap) return sign_okx_into(in, out);
  if (in.family == Venue::kraken_perp) return sign_kraken_futures_into(in, out);
  if (in.family == Venue::kraken_spot) return sign_kraken_spot_into(in, out);
  Result<HttpRequest> made = sign_request_unchecked(in);
  if (!made) return Error{made.error()};
  out = std::move(made).value();
  return {};
}
