// The positions and orders panel with its two tabs: the positions, open
// orders and order-size lines of all connections, and the closed trades
// with their filter, pages, totals and reset bar.
//
// GUI thread, inside the window that hosts the panel.
#pragma once

#include "ui/trades_window.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ScreenState;
struct FrameRequests;

// The closed trades' filter.
struct TradesFilter {
  std::string ticker;
  std::string from;  // close time from, "dd.mm.yy"
  std::string to;    // close time to, the whole day included
  std::optional<std::uint32_t> connection;  // none: all
  int direction = 0;                        // 0 all, 1 Long, 2 Short
};

// What the panel keeps between frames.
struct PanelsState {
  std::uint8_t mode = 1;            // 0 closed trades, 1 positions and orders
  std::vector<std::string> hidden;  // masked columns; "*" masks all
  TradesFilter filter;
  TradesPager pager;
  std::optional<TradesSort> sort;
  std::vector<std::string> trades_mask;  // the trades table's hidden columns
  bool trades_mask_loaded = false;
};

// The tabs and the block of the chosen mode; the close and cancel buttons
// put their requests into `requests`.
void draw_positions_panel(ScreenState& s, FrameRequests& requests);
