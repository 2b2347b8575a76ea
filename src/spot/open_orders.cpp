// Placeholder until its owner lands.
#include "spot/spot_open_orders.h"
net::awaitable<Result<std::vector<OpenOrder>>> fetch_spot_open_orders(SpotSessionPtr, std::uint32_t) { co_return Error{"not built"}; }
