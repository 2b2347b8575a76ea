// Placeholder until its owner lands the real code in this file.
#include "results/income.h"

net::awaitable<Result<IncomeSummary>> fetch_venue_income(SessionPtr, std::int64_t) {
  co_return Error{"income: not built yet"};
}
