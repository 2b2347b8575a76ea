// Placeholder until its owner lands the real code in this file.
#include "trade/positions.h"

net::awaitable<Result<std::vector<Position>>> fetch_venue_positions(SessionPtr, std::uint32_t) {
  co_return Error{"positions: not built yet"};
}
