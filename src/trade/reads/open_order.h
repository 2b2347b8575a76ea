// The open-order record that every trading client reports and the screen
// shows: plain data, copied between the tasks and the screen's list.
#pragma once

#include <cstdint>
#include <string>

// An open order of a connection as the screen shows it. The venue's orders
// come from the refresh tasks and private streams of the trading clients;
// the order sender adds a "pending-" placeholder until the venue reports.
struct OpenOrder {
  std::string id{};
  std::string symbol{};
  std::string side{};      // "BUY" or "SELL"
  std::string quantity{};  // coins, decimal text
  double price = 0;
  std::uint32_t connection = 0;
  bool operator==(const OpenOrder&) const = default;
};
