// What the positions and orders panel keeps between frames: its mode, the
// closed trades' filter, sort and pages, the trades mask, and the rows it
// kept (positions_panel.h draws it).
#pragma once

#include "borvex/polls.h"
#include "borvex/symbols.h"
#include "results/closed_trades.h"
#include "ui/trades_window_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The closed trades' filter. The page and the page size live in the pager.
struct TradesFilter {
  std::string ticker;
  std::string from;  // close time from, "dd.mm.yy"
  std::string to;    // close time to, the whole day included
  std::optional<std::uint32_t> connection;  // none: all
  int direction = 0;                        // 0 all, 1 Long, 2 Short
  bool operator==(const TradesFilter&) const = default;
};

// What the panel keeps between frames.
struct PanelsState {
  std::uint8_t mode = 1;  // 0 closed trades, 1 positions and orders
  // The panel in the lower part of the main window's side panel ("Окно" →
  // "Позиции и ордера"); the trades window hosts it too.
  bool side_open = false;
  TradesFilter filter;
  TradesPager pager;
  std::optional<TradesSort> sort;
  // The hidden list of the panel and the trades table; "*" masks all. Read
  // from trades_mask.json once, before the first drawing, and written at
  // once whenever it changes.
  std::vector<std::string> trades_mask;
  bool trades_mask_loaded = false;
  // The closed-trades tab between frames: the rows gathered last, the
  // indices of those kept in their order, the kept rows, and the filter,
  // sort and reset time they were kept by. While none of these changes the
  // kept rows are used again rather than filtered and sorted anew.
  std::vector<ClosedTrade> gathered;
  std::vector<ClosedTrade> spare;  // the buffer the next frame gathers into
  std::vector<std::uint32_t> order;
  std::vector<ClosedTrade> kept;
  std::optional<TradesFilter> kept_filter;  // none: nothing kept yet
  std::optional<TradesSort> kept_sort;
  std::int64_t kept_reset = 0;
  // The Borvex rows, built from the history, the symbol list and the
  // connection they were built for; the menu's count and the tab ask for
  // them every frame, the cycles are built again only when one changes.
  std::optional<std::vector<BorvexTrade>> borvex_history;  // none: no rows built
  BorvexSymbolList borvex_symbols_used;
  std::uint32_t borvex_conn = 0;
  std::vector<ClosedTrade> borvex_rows;
};
