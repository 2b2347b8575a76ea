// The open position of one account in one symbol, as every reader gives it
// (the position readers of the futures venues, the direct clients, the
// private streams), and an account's margin balance in USDT.
#pragma once

#include <cstdint>
#include <string>

struct Position {
  std::string symbol{};         // the venue's symbol text
  std::string leverage{};       // the venue's text; "spot" or "margin" for spot holdings
  double quantity_coins = 0;    // size in coins, never negative
  double available_coins = 0;   // what may be closed now, in coins
  double entry_price = 0;
  double liquidation_price = 0;  // 0 when the venue gives none
  std::uint32_t connection = 0;
  bool is_long = true;
  bool operator==(const Position&) const = default;
};

// An account's margin balance in USDT (or the venue's settlement coin).
struct MarginSummary {
  double total = 0;
  double available = 0;
  double used_margin = 0;  // never negative
  bool operator==(const MarginSummary&) const = default;
};
