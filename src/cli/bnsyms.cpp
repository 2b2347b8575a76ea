// --bnsyms: the Binance USD-M market count and the rules of five markets.
#include "cli/modes.h"
#include "net/runtime.h"
#include "shell/json.h"
#include "venues/binance_family.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <exception>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 5> kProbeSymbols = {"BTCUSDT", "ETHUSDT", "SOLUSDT", "DOGEUSDT",
                                                           "1000PEPEUSDT"};

bool is_probe_symbol(std::string_view s) {
  for (std::string_view p : kProbeSymbols)
    if (p == s) return true;
  return false;
}

}  // namespace

void run_bnsyms_console(Runtime& runtime) {
  Result<std::vector<SymbolRules>> rules = [&]() -> Result<std::vector<SymbolRules>> {
    try {
      return block_on(runtime, fetch_binance_exchange_info(*binance_family_venue("binance_usdm")));
    } catch (const std::exception& e) {
      return Error{e.what()};
    }
  }();
  std::string out;
  if (!rules) {
    out = fmt::format("ERROR {}\n", rules.error());
  } else {
    out = fmt::format("{} symbols\n", rules->size());
    // The reply's own order, not the order of the probe list.
    for (const SymbolRules& r : *rules) {
      if (!is_probe_symbol(r.symbol)) continue;
      out += fmt::format("{} tick {} step {} min {}\n", r.symbol, r.tick, r.step, format_double_plain(r.min_qty));
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}
