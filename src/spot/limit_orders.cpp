// Placeholder until its owner lands.
#include "spot/spot_orders.h"
net::awaitable<Result<SpotOrderResult>> place_spot_limit_order(SpotSessionPtr, std::string, bool, std::string, std::string) { co_return Error{"not built"}; }
net::awaitable<Result<json::value>> confirm_bitget_spot_market(SpotSessionPtr, SessionPtr, std::string, std::string, std::string, std::optional<std::string>) { co_return Error{"not built"}; }
