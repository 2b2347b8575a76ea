// The Borvex futures contracts, read once at start-up, and the risk-limit
// tiers of each contract.
#pragma once

#include "borvex/session.h"
#include "shell/log.h"
#include "shell/shared_slot.h"
#include "trade/orders/leverage.h"
#include "venues/instrument.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;

struct BorvexSymbol {
  std::string symbol_id;
  std::string symbol_name;
  std::vector<std::string> price_steps;  // "digitMerge" split at ","; one empty text when absent
  std::string step_text = "1";           // the contract multiplier as sent, when above 0
  std::string venue = "borvex";
  double min_trade_quantity = 0;
  double contract_multiplier = 1;
  std::uint32_t max_leverage = 20;
  bool operator==(const BorvexSymbol&) const = default;
};

// The process-wide list, replaced whole (copy on write): readers take the
// pointer and keep a list that never changes under them.
using BorvexSymbolList = std::shared_ptr<const std::vector<BorvexSymbol>>;
BorvexSymbolList borvex_symbols();
// Under the list's lock: every entry of that venue out, the new ones appended
// in their order.
void replace_venue_symbols(std::string_view venue_id, std::vector<BorvexSymbol> list);
std::optional<BorvexSymbol> find_borvex_symbol(std::string_view symbol_id);

struct BorvexRiskLimits {
  std::vector<RiskLimitTier> tiers;  // ascending, first of equal amounts kept
  double max_trade_quantity = 1.7976931348623157e308;
};
std::optional<BorvexRiskLimits> borvex_risk_limits(std::string_view symbol_id);

// Appends one symbol per contract of the reply and sets its risk limits; a
// body that is not JSON changes nothing.
void read_borvex_symbols(std::string_view body, std::vector<BorvexSymbol>& out);

// The Borvex entries as the screen's instrument list: symbol = symbol_id,
// base = symbol_name, tick = the first price step, step = step_text,
// contract_size = the multiplier.
std::vector<Instrument> borvex_instruments(const std::vector<BorvexSymbol>& list);

// The start-up task: USDT then USDC, the session's path first, the plain
// fallback through the Borvex proxy; one log line. `quiet`: nobody has a
// Borvex connection, so a failure is a plain notice ("инструменты Borvex не
// загрузились"), not an error line.
net::awaitable<void> load_borvex_symbols(BorvexSessionPtr session, AppLog* log, bool quiet = false);
