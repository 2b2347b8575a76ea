#include "borvex/symbols.h"

#include "borvex/api.h"
#include "shell/json.h"
#include "shell/lang.h"
#include "venues/borvex_hosts.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace {

constexpr std::string_view kSymbolPath = "/capi/v3/basic/symbol/futures";

std::mutex g_list_mu;
BorvexSymbolList g_list;

std::mutex g_limits_mu;
std::map<std::string, BorvexRiskLimits, std::less<>>& limits_table() {
  static std::map<std::string, BorvexRiskLimits, std::less<>> table;
  return table;
}

// Borvex writes every number as a JSON text; any other type counts as absent.
std::optional<double> text_number(const json::value* v) {
  const json::string* s = v ? v->if_string() : nullptr;
  double d = 0;
  if (!s || !parse_decimal(*s, d) || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::string text_of(const json::value* v) {
  const json::string* s = v ? v->if_string() : nullptr;
  return s ? std::string(*s) : std::string();
}

std::vector<std::string> split_steps(const json::value* v) {
  const json::string* s = v ? v->if_string() : nullptr;
  if (!s) return {std::string()};
  std::vector<std::string> out;
  std::string_view rest = *s;
  for (;;) {
    const std::size_t comma = rest.find(',');
    out.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

std::uint32_t read_max_leverage(const json::value* v) {
  const json::string* s = v ? v->if_string() : nullptr;
  double d = 0;
  if (!s || !parse_decimal(*s, d) || std::isnan(d)) return 20;
  const double clamped = std::clamp(d, 0.0, 4294967295.0);
  const auto lev = static_cast<std::uint32_t>(clamped);
  return lev == 0 ? 20 : lev;
}

BorvexRiskLimits read_limits(const json::value& element, const json::value* futures) {
  BorvexRiskLimits limits;
  if (const json::value* tiers = futures ? json_member(*futures, "riskLimits") : nullptr; tiers && tiers->is_array()) {
    for (const json::value& t : tiers->get_array()) {
      if (std::optional<RiskLimitTier> tier = read_risk_limit_tier(t)) limits.tiers.push_back(*tier);
    }
  }
  std::stable_sort(limits.tiers.begin(), limits.tiers.end(),
                   [](const RiskLimitTier& a, const RiskLimitTier& b) { return a.notional < b.notional; });
  limits.tiers.erase(std::unique(limits.tiers.begin(), limits.tiers.end(),
                                 [](const RiskLimitTier& a, const RiskLimitTier& b) { return a.notional == b.notional; }),
                     limits.tiers.end());
  if (std::optional<double> max = text_number(json_member(element, "maxTradeQuantity")); max && *max > 0)
    limits.max_trade_quantity = *max;
  return limits;
}

bool is_success(int status) { return status >= 200 && status <= 299; }

// The plain request without the session, through the Borvex proxy all the
// same: a direct request would show the user's own address.
net::awaitable<bool> load_plain(const BorvexSessionPtr& session, std::string_view business,
                                std::vector<BorvexSymbol>& out) {
  if (borvex_host_refusal(kBorvexWebApiBase)) co_return false;
  std::shared_ptr<HttpClient> client = session && session->client ? session->client : borvex_http_client();
  const std::string origin = borvex_web_origin();
  HttpRequest request;
  request.url = fmt::format("{}{}?business_type={}&Platform=", kBorvexWebApiBase, kSymbolPath, business);
  request.headers = {{"Origin", origin},
                     {"Referer", origin + "/"},
                     {"platformId", "30"},
                     {"channel", "official"},
                     {"User-Agent", std::string(kBorvexUserAgent)}};
  Result<HttpResponse> got = co_await client->send(std::move(request));
  if (!got.ok() || !is_success(got->status)) co_return false;
  read_borvex_symbols(got->body, out);
  co_return true;
}

net::awaitable<bool> load_with_session(const BorvexSessionPtr& session, std::string_view business,
                                       std::vector<BorvexSymbol>& out) {
  BorvexRequest request;
  request.path = std::string(kSymbolPath);
  request.query = fmt::format("&business_type={}", business);
  net::awaitable<Result<BorvexReply>> sending = send_borvex_request(session, std::move(request));
  Result<BorvexReply> got = co_await std::move(sending);
  if (!got.ok() || !is_success(got->status)) co_return false;
  read_borvex_symbols(got->body, out);
  co_return true;
}

}  // namespace

BorvexSymbolList borvex_symbols() {
  std::lock_guard l(g_list_mu);
  if (!g_list) g_list = std::make_shared<const std::vector<BorvexSymbol>>();
  return g_list;
}

void replace_venue_symbols(std::string_view venue_id, std::vector<BorvexSymbol> list) {
  std::lock_guard l(g_list_mu);
  auto next = std::make_shared<std::vector<BorvexSymbol>>();
  if (g_list) {
    next->reserve(g_list->size() + list.size());
    for (const BorvexSymbol& s : *g_list)
      if (s.venue != venue_id) next->push_back(s);
  }
  for (BorvexSymbol& s : list) next->push_back(std::move(s));
  g_list = std::move(next);
}

std::optional<BorvexSymbol> find_borvex_symbol(std::string_view symbol_id) {
  BorvexSymbolList list = borvex_symbols();
  for (const BorvexSymbol& s : *list)
    if (s.venue == "borvex" && s.symbol_id == symbol_id) return s;
  return std::nullopt;
}

std::optional<BorvexRiskLimits> borvex_risk_limits(std::string_view symbol_id) {
  std::lock_guard l(g_limits_mu);
  auto& table = limits_table();
  auto it = table.find(symbol_id);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

void read_borvex_symbols(std::string_view body, std::vector<BorvexSymbol>& out) {
  json::error_code ec;
  json::value v = json::parse(body, ec);
  if (ec) return;
  const json::value* data = json_member(v, "data");
  const json::value* list = data ? json_member(*data, "futuresSymbol") : nullptr;
  if (!list || !list->is_array()) return;
  for (const json::value& element : list->get_array()) {
    if (!element.is_object()) continue;
    const json::value* futures = json_member(element, "baseTokenFutures");
    BorvexSymbol s;
    s.symbol_id = text_of(json_member(element, "symbolId"));
    {
      BorvexRiskLimits limits = read_limits(element, futures);
      std::lock_guard l(g_limits_mu);
      limits_table().insert_or_assign(s.symbol_id, std::move(limits));
    }
    s.symbol_name = text_of(json_member(element, "symbolName"));
    s.price_steps = split_steps(json_member(element, "digitMerge"));
    const json::value* multiplier = futures ? json_member(*futures, "contractMultiplier") : nullptr;
    if (std::optional<double> m = text_number(multiplier); m && *m > 0) {
      s.step_text = text_of(multiplier);
      s.contract_multiplier = *m;
    }
    s.min_trade_quantity = text_number(json_member(element, "minTradeQuantity")).value_or(0);
    s.max_leverage = read_max_leverage(futures ? json_member(*futures, "maxLeverage") : nullptr);
    out.push_back(std::move(s));
  }
}

std::vector<Instrument> borvex_instruments(const std::vector<BorvexSymbol>& list) {
  std::vector<Instrument> out;
  for (const BorvexSymbol& s : list) {
    if (s.venue != "borvex") continue;
    Instrument i;
    i.symbol = s.symbol_id;
    i.base = s.symbol_name;
    i.tick = s.price_steps.empty() ? std::string() : s.price_steps.front();
    i.step = s.step_text;
    i.min_qty = s.min_trade_quantity;
    i.contract_size = s.contract_multiplier;
    i.max_leverage = s.max_leverage;
    out.push_back(std::move(i));
  }
  return out;
}

net::awaitable<void> load_borvex_symbols(BorvexSessionPtr session, AppLog* log, bool quiet) {
  std::vector<BorvexSymbol> collected;
  const bool present = session && borvex_session_present(*session);
  for (std::string_view business : {std::string_view("USDT"), std::string_view("USDC")}) {
    bool loaded = false;
    if (present) loaded = co_await load_with_session(session, business, collected);
    if (!loaded) (void)co_await load_plain(session, business, collected);
  }
  std::stable_sort(collected.begin(), collected.end(),
                   [](const BorvexSymbol& a, const BorvexSymbol& b) { return a.symbol_id < b.symbol_id; });
  collected.erase(std::unique(collected.begin(), collected.end(),
                              [](const BorvexSymbol& a, const BorvexSymbol& b) { return a.symbol_id == b.symbol_id; }),
                  collected.end());
  AppLog& out = log ? *log : app_log();
  if (collected.empty()) {
    log_line(out, quiet ? std::string(tr("инструменты Borvex не загрузились")) : "Borvex symbol list ERROR: could not load");
    co_return;
  }
  log_line(out, fmt::format(fmt::runtime(tr("инструменты Borvex: {}")), collected.size()));
  replace_venue_symbols("borvex", std::move(collected));
}
