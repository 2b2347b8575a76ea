// Placeholder until its owner lands the real code in this file.
#include "accounts/account_reads.h"

net::awaitable<std::string> check_account_connection(AccountClient) { co_return std::string("not built yet"); }
net::awaitable<Result<std::vector<OpenOrder>>> fetch_account_open_orders(AccountClient, std::uint32_t) {
  co_return Error{"not built yet"};
}
net::awaitable<Result<std::vector<Position>>> fetch_account_positions(AccountClient, std::uint32_t) {
  co_return Error{"not built yet"};
}
net::awaitable<Result<MarginSummary>> fetch_account_usdt_balance(AccountClient) { co_return Error{"not built yet"}; }
net::awaitable<Result<AccountFills>> fetch_account_fills(AccountClient, std::int64_t) {
  co_return Error{"not built yet"};
}
net::awaitable<void> refresh_script_balance(AccountClient, Shared<std::optional<double>>) { co_return; }
