#include "results/closed_trades.h"

#include <cmath>

SignedPositions signed_positions(const std::vector<Position>& positions) {
  // A hedge account holds both legs of one symbol; the fills of both legs
  // come in one stream, so the rebuild starts from their net.
  SignedPositions out;
  for (const Position& p : positions) {
    const double q = std::isfinite(p.quantity_coins) ? p.quantity_coins : 0.0;
    out[p.symbol] += p.is_long ? q : -q;
  }
  return out;
}

// Placeholder until the rebuild lands.
std::vector<ClosedTrade> rebuild_closed_trades(std::uint32_t, const std::vector<Fill>&, const SignedPositions&, bool) {
  return {};
}
