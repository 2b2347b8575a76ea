// Placeholder until its owner lands.
#include "spot/spot_orders.h"
net::awaitable<Result<>> cancel_spot_order(SpotSessionPtr, std::string, std::string) { co_return Error{"not built"}; }
