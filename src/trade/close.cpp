// Placeholder until its owner lands the real code in this file.
#include "trade/close.h"

net::awaitable<Result<>> close_venue_position(SessionPtr, std::string, std::string, bool) {
  co_return Error{"close: not built yet"};
}
