// The record of one ladder column as the screen keeps it in its ordered
// list (that order is the order on the screen and in layout.json), a click
// on its rows, and the instrument lists the columns are set up from. The
// rules over them are ladder_column.h's.
#pragma once

#include "feed/feed.h"
#include "venues/instrument.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct LadderColumn {
  // Persisted, in layout.json's key order. `ex`, `sym` and `scale` live in
  // `feed` (venue_id, symbol, step_text), which the feed operations keep.
  std::uint32_t conn = 0;
  ColumnFeed feed;  // ex, sym, scale; the book, the feed task, step_e8, decimals, tick
  std::uint32_t factor = 1;  // rows are factor × tick apart; never below 1
  std::string qty = "1";
  bool qty_usd = false;
  std::uint32_t lev = 5;
  std::array<std::string, 5> usd_presets = {"10", "25", "50", "100", "250"};
  std::vector<std::string> coin_presets;
  bool pnl_alt = false;
  float cluster_frac = 0.45f;
  float vol_extra = 0.0f;
  float weight = 1.0f;

  // Run time only.
  std::int64_t top_e8 = 0;  // price of the top row; 0: not placed yet
  bool follow = true;
  float price_w = 0;
  float scroll_acc = 0;
  std::optional<double> last_px;  // cleared when the feed restarts
  bool setup_pending = true;
  bool restored = false;
  // Picker state of the column header: the coin filter, open.
  std::string picker_coin_filter;
  bool picker_open = false;
  // Order size editor state: the text being typed and the preset being edited.
  std::string size_input;
  std::optional<std::pair<std::size_t, std::string>> size_edit;

  const std::string& ex() const { return feed.venue_id.text(); }
  std::optional<Venue> venue() const { return feed.venue_id.venue(); }
  const std::string& sym() const { return feed.symbol; }
  const std::string& scale() const { return feed.step_text; }
};

// A click on a ladder row, collected while drawing and carried out after.
// Side words: "BUY_OPEN" (left), "SELL_OPEN" (right), "BUY_GTC", "SELL_GTC"
// (the same with Ctrl held).
struct ClickRequest {
  std::size_t column = 0;
  std::string side;
  double price = 0;
};

// The loaded instrument lists, per venue id. A venue whose list has not been
// fetched yet has no entry.
using InstrumentLists = std::map<std::string, std::vector<Instrument>, std::less<>>;
