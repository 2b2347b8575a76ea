// Placeholder until its owner lands.
#include "spot/spot_balances.h"
net::awaitable<Result<std::vector<Balance>>> fetch_spot_balances(SpotSessionPtr) { co_return Error{"not built"}; }
net::awaitable<Result<MarginSummary>> fetch_spot_quote_balance(SpotSessionPtr) { co_return Error{"not built"}; }
