// Placeholder until its owner lands.
#include "borvex/symbols.h"
BorvexSymbolList borvex_symbols() { return std::make_shared<const std::vector<BorvexSymbol>>(); }
void replace_venue_symbols(std::vector<BorvexSymbol>) {}
std::optional<BorvexSymbol> find_borvex_symbol(std::string_view) { return {}; }
std::optional<BorvexRiskLimits> borvex_risk_limits(std::string_view) { return {}; }
void read_borvex_symbols(std::string_view, std::vector<BorvexSymbol>&) {}
net::awaitable<void> load_borvex_symbols(BorvexSessionPtr, AppLog*) { co_return; }
