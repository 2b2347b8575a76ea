// The closed-trades tab of the positions panel: the closed trades of every
// connection gathered each frame, the filter bar, the filter itself, pages,
// the totals and the reset bar, around the trades table and its export
// button (trades_window.h).
//
// The pure steps come first, so the rules are tested without a window;
// the drawing is GUI thread only.
#pragma once

#include "results/closed_trades.h"
#include "shell/log.h"
#include "shell/result.h"
#include "ui/positions_panel_state.h"
#include "ui/trades_window.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ScreenState;

// ---- Dates -------------------------------------------------------------------------------

// The start of a day typed as day.month.year, the separators ".", "/" or
// "-" (the same one twice), day and month of one or two digits, the year of
// two (20yy) or four; blanks around are ignored. The day starts at midnight
// of the display time `tz_hours` east of UTC. None for anything else:
// "32.13.25", "31.02.25", "5.3", "", "-", letters.
std::optional<std::int64_t> parse_date_text(std::string_view text, std::int64_t tz_hours);

// ---- Gathering ----------------------------------------------------------------------------

// What the tab shows this frame before filtering.
struct GatheredTrades {
  std::vector<ClosedTrade> rows;
  std::vector<TradesStatusLine> errors;  // a connection's failed read, by its name
  bool loading = false;
};

// The rows of every source, in this order: the Borvex trade history of the
// first connection on Borvex (compute_borvex_closed_trades, each row under
// that connection's id), then each connection with a running trading client,
// its entry of the closed-trades results: rows appended, an error added
// with the connection's name, a missing entry marks the view loading. It is
// loading too while a usable Borvex session has no history read yet.
// `out` is cleared first and keeps its capacity.
void gather_closed_trades(ScreenState& s, GatheredTrades& out);

// What "Сделки" of the menu bar counts: the gathered rows closed at or after
// the trades reset time, before the tab's own filter.
std::size_t closed_trades_count(ScreenState& s);

// ---- Filter, order, pages -----------------------------------------------------------------

// The filter read once per frame: dates parsed, the ticker upper-cased.
struct TradesFilterBounds {
  std::optional<std::uint32_t> connection;
  std::int64_t reset_ms = 0;
  std::string ticker;  // upper case; empty: any
  int direction = 0;
  std::optional<std::int64_t> from_ms;   // close time at or after
  std::optional<std::int64_t> until_ms;  // close time before (the "to" day's end)
};
TradesFilterBounds trades_filter_bounds(const TradesFilter& filter, std::int64_t reset_ms, std::int64_t tz_hours);

// The row passes, the tests in this order: its connection (when one is
// chosen), not closed before the reset time, the ticker as a part of the
// symbol in any letter case, the direction, the "from" and "to" bounds.
bool trade_passes(const ClosedTrade& t, const TradesFilterBounds& bounds);

// The indices of the rows that pass, in their order, into `kept` (cleared
// first).
void filter_closed_trades(std::span<const ClosedTrade> rows, const TradesFilterBounds& bounds,
                          std::vector<std::uint32_t>& kept);

// One page of `rows` rows: a page size below 1 counts as 1 (and is stored so),
// the page is clamped to the last one.
struct TradesPage {
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t pages = 1;
};
TradesPage trades_page(std::size_t rows, TradesPager& pager);

struct TradesTotals {
  double net_pnl = 0;
  double fee = 0;
};
TradesTotals sum_closed_trades(std::span<const ClosedTrade> rows);

// ---- Files ------------------------------------------------------------------------------

// The file of the trades mask in the settings folder (mask_file.h reads
// and writes it).
inline constexpr std::string_view kTradesMaskFile = "trades_mask.json";

// The trades reset time written to <settings>/trades_reset, the file the
// screen reads it from at start-up (load_trades_reset).
void save_screen_trades_reset(const ScreenState& s, std::int64_t ms);

// ---- Drawing ---------------------------------------------------------------------------

// The filter bar: connection ("tf_conn"), ticker, direction ("tf_dir"), the
// two close-time fields and "Очистить". True when the filter changed (the
// caller goes back to the first page).
bool draw_trades_filter_bar(TradesFilter& filter, std::span<const Connection> connections);

// The whole tab: gathering, filter bar, the table of one page, the reset bar
// with the totals, and the export button with the pager. True when a header
// click changed the trades mask (the caller saves it).
bool draw_closed_trades(ScreenState& s);
