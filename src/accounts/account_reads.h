// The account reads of a trading connection, whatever its kind: the
// connection check, open orders, positions, the USDT balance and the fills.
// Each switches on the client's kind once.
#pragma once

#include "accounts/account_client.h"
#include "results/fill.h"
#include "shell/result.h"
#include "shell/shared_slot.h"
#include "trade/reads/open_order.h"
#include "trade/reads/position.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net = boost::asio;

// One text, in the current language; never an error.
net::awaitable<std::string> check_account_connection(AccountClient client);

net::awaitable<Result<std::vector<OpenOrder>>> fetch_account_open_orders(AccountClient client,
                                                                        std::uint32_t connection);
net::awaitable<Result<std::vector<Position>>> fetch_account_positions(AccountClient client,
                                                                     std::uint32_t connection);
net::awaitable<Result<MarginSummary>> fetch_account_usdt_balance(AccountClient client);

struct AccountFills {
  std::vector<Fill> fills;
  bool spot_mode = false;  // a spot account: its cycles are long only
};
net::awaitable<Result<AccountFills>> fetch_account_fills(AccountClient client, std::int64_t since);

// Reads the balance once and stores its available part in the cell; a
// failure leaves the cell as it was.
net::awaitable<void> refresh_script_balance(AccountClient client, Shared<std::optional<double>> cell);
