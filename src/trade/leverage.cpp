// Placeholder until its owner lands the real code in this file.
#include "trade/leverage.h"

net::awaitable<Result<>> set_venue_leverage(SessionPtr, std::string, std::uint32_t) {
  co_return Error{"leverage: not built yet"};
}
