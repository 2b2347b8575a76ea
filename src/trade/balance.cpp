// Placeholder until its owner lands the real code in this file.
#include "trade/balance.h"

net::awaitable<Result<MarginSummary>> fetch_venue_balance(SessionPtr) { co_return Error{"balance: not built yet"}; }
