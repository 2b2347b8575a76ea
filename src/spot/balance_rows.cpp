// Placeholder until its owner lands.
#include "spot/spot_balances.h"
std::string binance_account_query(std::string_view) { return {}; }
Result<std::vector<Balance>> read_spot_balance_rows(const SpotSession&, std::string_view, const json::value&) { return Error{"not built"}; }
