// Placeholders until the readers land; each is removed as its reader lands.
#include "results/venue_fills_b.h"

// A coroutine because of its co_return: the error comes out when the caller awaits it, not at the
// call. The parameters are unnamed because nothing reads them, and no request is sent.
net::awaitable<Result<std::vector<Fill>>> fetch_whitebit_fills(SessionPtr, std::int64_t, std::int64_t) {
  // An Error, not an empty list, which would look like an account without trades.
  co_return Error{"fills: not built yet"};
}
net::awaitable<Result<IncomeSummary>> fetch_whitebit_income(SessionPtr, std::int64_t) {
  // A zero summary would pass for a period without profit or fees, so this too is an Error.
  co_return Error{"income: not built yet"};
}

net::awaitable<Result<std::vector<Fill>>> fetch_cdc_fills(SessionPtr, std::int64_t, std::int64_t) {
  co_return Error{"fills: not built yet"};
}
// The parameter types must match venue_fills_b.h exactly; a different one would declare an
// overload and leave the declared function undefined at link time.
net::awaitable<Result<IncomeSummary>> fetch_cdc_income(SessionPtr, std::int64_t) {
  co_return Error{"income: not built yet"};
}

net::awaitable<Result<std::vector<Fill>>> fetch_bitunix_fills(SessionPtr, std::int64_t, std::int64_t) {
  co_return Error{"fills: not built yet"};
}
net::awaitable<Result<IncomeSummary>> fetch_bitunix_income(SessionPtr, std::int64_t) {
  co_return Error{"income: not built yet"};
}

// Does not use orangex_fills_body or read_orangex_fills; those live in namespace venue_rows, this
// one at global scope.
net::awaitable<Result<std::vector<Fill>>> fetch_orangex_fills(SessionPtr, std::int64_t, std::int64_t) {
  co_return Error{"fills: not built yet"};
}
net::awaitable<Result<IncomeSummary>> fetch_orangex_income(SessionPtr, std::int64_t) {
  co_return Error{"income: not built yet"};
}

net::awaitable<Result<std::vector<Fill>>> fetch_hyperliquid_fills(SessionPtr, std::int64_t, std::int64_t) {
  // The text names no venue and is the same for all fills functions here, so only the caller knows
  // which venue failed.
  co_return Error{"fills: not built yet"};
}
net::awaitable<Result<IncomeSummary>> fetch_hyperliquid_income(SessionPtr, std::int64_t) {
  co_return Error{"income: not built yet"};
}

net::awaitable<Result<std::vector<Fill>>> fetch_lighter_fills(SessionPtr, std::int64_t, std::int64_t) {
  co_return Error{"fills: not built yet"};
}
net::awaitable<Result<IncomeSummary>> fetch_lighter_income(SessionPtr, std::int64_t) {
  co_return Error{"income: not built yet"};
}

net::awaitable<Result<std::vector<Fill>>> fetch_grvt_fills(SessionPtr, std::int64_t, std::int64_t) {
  co_return Error{"fills: not built yet"};
}
net::awaitable<Result<IncomeSummary>> fetch_grvt_income(SessionPtr, std::int64_t) {
  co_return Error{"income: not built yet"};
}

net::awaitable<Result<std::vector<Fill>>> fetch_edgex_fills(SessionPtr, std::int64_t, std::int64_t) {
  co_return Error{"fills: not built yet"};
}
net::awaitable<Result<IncomeSummary>> fetch_edgex_income(SessionPtr, std::int64_t) {
  co_return Error{"income: not built yet"};
}

net::awaitable<Result<std::vector<Fill>>> fetch_apex_fills(SessionPtr, std::int64_t, std::int64_t) {
  co_return Error{"fills: not built yet"};
}
net::awaitable<Result<IncomeSummary>> fetch_apex_income(SessionPtr, std::int64_t) {
  co_return Error{"income: not built yet"};
}

// A second definition with this signature in another source file would break the link, so the two
// cannot coexist.
net::awaitable<Result<std::vector<Fill>>> fetch_binance_coinm_fills(SessionPtr, std::int64_t, std::int64_t) {
  co_return Error{"fills: not built yet"};
}
net::awaitable<Result<IncomeSummary>> fetch_binance_coinm_income(SessionPtr, std::int64_t) {
  // The failure travels as a value, not an exception, so the awaiting caller has to check the
  // Result.
  co_return Error{"income: not built yet"};
}
