// Placeholder until its owner lands the real code in this file.
#include "results/fills.h"

net::awaitable<Result<std::vector<Fill>>> fetch_venue_fills(SessionPtr, std::int64_t) {
  co_return Error{"fills: not built yet"};
}
net::awaitable<Result<std::vector<Fill>>> fetch_bitget_uta_fills(SessionPtr, std::string, std::string,
                                                                 std::optional<std::int64_t>) {
  co_return Error{"fills: not built yet"};
}
