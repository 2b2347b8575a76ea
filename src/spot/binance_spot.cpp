// Placeholder until its owner lands.
#include "spot/spot_session.h"
net::awaitable<Result<json::value>> send_binance_spot_request(BinanceClientPtr, std::string, std::string, std::string) { co_return Error{"not built"}; }
