// Hyperliquid: the perpetual order action, its number rules, and the signed
// post of any action to the exchange endpoint.
#include "platform/env.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/sign/hl/hl_sign.h"
#include "trade/orders/placement/placement.h"
#include "trade/orders/placement/order_build.h"
#include "trade/sign/hosts.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

constexpr std::size_t kDumpChars = 400;
constexpr std::size_t kErrorChars = 200;
// Prices keep at most this many decimals less the size decimals.
constexpr int kMaxPriceDecimals = 6;

// Rounds to the nearest step rather than cutting: with 3 decimals 0.0126 becomes 0.013, while
// 0.0004 becomes 0. place_hyperliquid recognises that zero by its formatted text and refuses the
// order before anything is posted.
double hl_size_value(double size, int decimals) {
  if (!std::isfinite(size)) return 0;
  const double scale = std::pow(10.0, decimals);
  return std::round(size * scale) / scale;
}

// Two limits apply in turn, significant digits and then decimals, and the tighter one wins. With 2
// size decimals 0.0123456 first becomes 0.012346, then the cap of 6 - 2 = 4 decimals leaves
// 0.0123. Zero, negative, NaN and infinite prices all give 0, which also keeps log10 within its
// domain.
double hl_price_value(double price, int decimals) {
  if (!(price > 0) || !std::isfinite(price)) return 0;
  // Five significant digits, except that a whole price stays whole: the
  // venue takes any integer price, and cutting 100001 to 100000 would move
  // the order past the click.
  double p1 = price;
  if (std::floor(price) != price) {
    // The exponent of the fifth significant digit: 1234.567 has a leading exponent of 3, so e is
    // -1, the step 0.1 and the result 1234.6.
    const int e = static_cast<int>(std::floor(std::log10(price))) - 4;
    const double step = std::pow(10.0, e);
    p1 = std::round(price / step) * step;
  }
  // Without the floor at 0, more than 6 size decimals would give a negative exponent and round
  // whole prices to tens.
  const double f = std::pow(10.0, std::max(0, kMaxPriceDecimals - decimals));
  return std::round(p1 * f) / f;
}

}  // namespace

Result<HlPerpAsset> find_hl_perp_asset(const FuturesSession& session, std::string_view coin) {
  // The entry is copied out inside the read, so nothing refers to the map once the callback
  // returns.
  std::optional<HlAsset> found = session.hl_assets.read([&](const TextMap<HlAsset>& assets) -> std::optional<HlAsset> {
    auto it = assets.find(coin);
    if (it == assets.end()) return std::nullopt;
    return it->second;
  });
  if (!found) {
    return Error{is_english() ? fmt::format("HyperLiquid: coin {} not found", coin)
                              : fmt::format("HyperLiquid: монета {} не найдена", coin)};
  }
  // Clamped before narrowing, so a huge unsigned count cannot turn into a negative number of
  // decimals.
  const auto decimals = static_cast<std::int32_t>(
      std::min<std::uint32_t>(found->size_decimals, std::numeric_limits<std::int32_t>::max()));
  return HlPerpAsset{found->index, decimals};
}

// Fixed notation with 8 decimals, then trimmed: 1500 prints as "1500.00000000" and ends as "1500",
// since the zero trimming stops at the point. A tiny negative value prints as "-0.00000000" and
// ends as "0".
std::string format_hl_number(double value) {
  if (!std::isfinite(value)) value = 0;
  // The largest double has 309 integer digits; with sign, point and 8 decimals that is 319
  // characters, so the conversion always fits and its error code needs no check.
  char buf[360];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 8);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  while (!text.empty() && text.back() == '0') text.remove_suffix(1);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty() || text == "-0") return "0";
  return std::string(text);
}

// An unusable price or size does not fail here but becomes the text "0"; the only error is an
// unknown coin. place_hyperliquid finds the size by position, as item 1, item 0, item 3, so moving
// a key breaks that check as well as the signature.
Result<HlValue> build_hl_perp_order(const FuturesSession& session, std::string_view coin, bool is_buy, double price,
                                    double size, bool reduce_only, std::string_view tif) {
  Result<HlPerpAsset> asset = find_hl_perp_asset(session, coin);
  if (!asset) return Error{asset.error()};
  const int d = asset->size_decimals;
  // The signature covers these keys in this order and these value kinds.
  HlValue order = HlValue::map({
      {"a", HlValue::uint(asset->index)},
      {"b", HlValue::boolean(is_buy)},
      {"p", HlValue::str(format_hl_number(hl_price_value(price, d)))},
      {"s", HlValue::str(format_hl_number(hl_size_value(size, d)))},
      {"r", HlValue::boolean(reduce_only)},
      {"t", HlValue::map({{"limit", HlValue::map({{"tif", HlValue::str(std::string(tif))}})}})},
  });
  return HlValue::map({
      {"type", HlValue::str("order")},
      {"orders", HlValue::array({std::move(order)})},
      {"grouping", HlValue::str("na")},
  });
}

// The same nonce goes into the signature and the body; two different values would leave a
// signature that does not match its request.
std::string hl_exchange_request_body(const WalletKey& key, const HlValue& action, std::uint64_t nonce) {
  json::object signature = hl_sign_agent(key, action, nonce);
  return write_json(json::value(hl_exchange_body(action, nonce, std::move(signature))));
}

net::awaitable<Result<json::value>> post_hl_exchange(HlValue action, SessionPtr session) {
  if (!session || !session->http) co_return Error{"no HTTP client"};
  if (!session->wallet_key) co_return Error{std::string(tr("ключ API-кошелька должен быть 64 hex-символа (0x…)"))};
  const auto nonce = static_cast<std::uint64_t>(next_request_ms(*session));

  HttpRequest request;
  request.method = "POST";
  request.url = std::string(kHyperliquidBase) + "/exchange";
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = hl_exchange_request_body(*session->wallet_key, action, nonce);
  // This copy of the shared pointer keeps the client alive while the coroutine is suspended,
  // whatever happens to the session's own pointer.
  std::shared_ptr<HttpClient> http = session->http;
  net::awaitable<Result<HttpResponse>> sending = http->send(std::move(request));
  Result<HttpResponse> reply = co_await std::move(sending);
  if (!reply) co_return Error{reply.error()};

  // The reader and the character truncation work on valid UTF-8, which raw response bytes need not
  // be.
  const std::string text = utf8_lossy(reply->body);
  if (platform::env("REVIDE_DEBUG")) {
    const std::string line = fmt::format("[hyperliquid] HTTP {}: {}\n", reply->status, truncate_chars(text, kDumpChars));
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  co_return read_hl_exchange_reply(reply->status, text);
}

Result<json::value> read_hl_exchange_reply(int status_code, std::string_view text) {
  // A body that is not JSON reads as null and so as a refusal.
  json::value v;
  if (Result<json::value> parsed = parse_json_text(text); parsed) v = std::move(parsed).value();

  // The HTTP status plays no part on the "ok" road.
  const json::value* status = json_member(v, "status");
  if (status && status->is_string() && status->get_string() == "ok") {
    const json::value* response = json_member(v, "response");
    const json::value* data = response ? json_member(*response, "data") : nullptr;
    // An accepted action without "data" is still a success and yields a JSON null, so callers must
    // be ready for one.
    if (!data) return json::value();
    // The request was taken, the order was not: the first status says why.
    if (const json::value* statuses = json_member(*data, "statuses")) {
      const json::array* list = statuses->if_array();
      // Only the first status is examined, which matches the single order that build_hl_perp_order
      // puts into "orders".
      const json::value* error = list && !list->empty() ? json_member(list->front(), "error") : nullptr;
      if (error && error->is_string()) return Error{std::string(error->get_string())};
    }
    return *data;
  }
  const json::value* response = json_member(v, "response");
  // A refusal usually carries its reason as a plain string in "response"; otherwise the start of
  // the raw body stands in, so a non-JSON error page still shows something.
  std::string message = response && response->is_string() ? std::string(response->get_string())
                                                          : truncate_chars(text, kErrorChars);
  return Error{fmt::format("{} (HTTP {})", message, status_code)};
}
