// The pure steps of reading spot holdings as positions.
#include "accounts/spot_holdings.h"

#include "shell/json.h"
#include "trade/reads/open_orders/rows.h"

#include <algorithm>
#include <cmath>

namespace {

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

std::string_view drop_leading(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  return text;
}

}  // namespace

std::string spot_base_coin(std::string_view symbol) {
  const std::size_t cut = symbol.find_first_of("_-/");
  if (cut != std::string_view::npos) return std::string(symbol.substr(0, cut));
  if (symbol.size() >= 4 && (symbol.ends_with("USDT") || symbol.ends_with("USDC")))
    return std::string(symbol.substr(0, symbol.size() - 4));
  return std::string(symbol);
}

std::string venue_spot_base_coin(std::string_view venue_id, std::string_view symbol) {
  if (venue_id == "bitfinex_spot") {
    const std::string_view rest = drop_leading(symbol, 't');
    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos) return std::string(rest.substr(0, colon));
    return std::string(rest.size() >= 4 ? rest.substr(0, 3) : rest);
  }
  if (venue_id == "phemex_spot") return spot_base_coin(drop_leading(symbol, 's'));
  if (venue_id == "upbit_krw") {
    const std::size_t dash = symbol.find('-');
    return upper_ascii(dash == std::string_view::npos ? symbol : symbol.substr(dash + 1));
  }
  return spot_base_coin(upper_ascii(symbol));
}

double entry_price_walk(std::span<const PricedQty> newest_first, double held) {
  double remaining = std::isfinite(held) ? held : 0.0;
  double covered = 0, cost = 0;
  for (const PricedQty& fill : newest_first) {
    if (!(remaining > 0)) break;
    if (!(fill.qty > 0) || !std::isfinite(fill.qty)) continue;
    const double take = std::min(fill.qty, remaining);
    covered += take;
    cost += (std::isfinite(fill.price) ? fill.price : 0.0) * take;
    remaining -= take;
  }
  const double entry = covered > 0 ? cost / covered : 0.0;
  return std::isfinite(entry) ? entry : 0.0;
}

void sort_newest_first(std::vector<json::value>& rows, std::string_view key) {
  std::stable_sort(rows.begin(), rows.end(), [key](const json::value& a, const json::value& b) {
    return open_orders::number(json_member(a, key)) > open_orders::number(json_member(b, key));
  });
}
