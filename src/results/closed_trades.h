// Closed position cycles rebuilt from an account's fills.
#pragma once

#include "results/fill.h"
#include "trade/reads/position.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ClosedTrade {
  std::string symbol{};
  double qty = 0;       // entry quantity in coins
  double notional = 0;  // entry value
  double avg_open = 0;
  double avg_close = 0;
  double pnl_pct = 0;
  double net_pnl = 0;
  double fee = 0;
  std::uint64_t fills = 0;
  std::int64_t open_ms = 0;
  std::int64_t close_ms = 0;
  std::uint32_t conn = 0;
  bool is_long = true;
  bool operator==(const ClosedTrade&) const = default;
};

// Symbol -> current signed position in coins (long positive).
using SignedPositions = std::map<std::string, double, std::less<>>;

// Long minus short per symbol, from the connection's position records.
SignedPositions signed_positions(const std::vector<Position>& positions);

// Newest close first.
std::vector<ClosedTrade> rebuild_closed_trades(std::uint32_t conn, const std::vector<Fill>& input_fills,
                                               const SignedPositions& positions, bool long_only);
