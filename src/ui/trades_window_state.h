// The closed trades' sort and pager, kept between frames by the panel that
// shows them (trades_window.h draws the table and the pages).
#pragma once

#include <cstddef>

struct TradesSort {
  std::size_t column = 0;
  bool descending = false;
  bool operator==(const TradesSort&) const = default;
};

struct TradesPager {
  std::size_t page = 0;  // from 0
  std::size_t per_page = 50;
};
