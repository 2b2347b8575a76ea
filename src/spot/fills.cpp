// Placeholder until its owner lands.
#include "spot/spot_fills.h"
std::vector<SpotFill> read_spot_fill_rows(const SpotSession&, std::string_view, std::string_view, const json::value&) { return {}; }
net::awaitable<Result<std::vector<SpotFill>>> fetch_spot_fills(SpotSessionPtr, std::string) { co_return Error{"not built"}; }
