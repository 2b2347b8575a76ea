// Placeholder until its owner lands.
#include "spot/spot_orders.h"
net::awaitable<Result<>> place_spot_market_sell(SpotSessionPtr, std::string, std::string) { co_return Error{"not built"}; }
