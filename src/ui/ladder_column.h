// One ladder column of the trading screen: what it shows (connection, venue,
// symbol, row step), its live book and feed, and the view and order settings
// the user changes in it. The screen keeps the columns in an ordered list;
// that order is the order on the screen and in layout.json.
//
// Pure data and rules: nothing here draws, so the column can be tested
// without a window.
#pragma once

#include "accounts/account_client.h"
#include "feed/feed.h"
#include "ui/ladder_column_state.h"
#include "venues/instrument.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The limit order the screen hands to a connection's order task.
struct OrderRequest {
  // The running client of the connection, shared with the screen's map;
  // the sender fills it. Empty: the sink takes the connection's own.
  std::optional<AccountClient> client;
  std::uint32_t connection = 0;
  std::string venue;  // the column's venue id
  std::string symbol;
  bool is_buy = false;
  std::string price;     // decimal text in the column's price decimals
  std::string quantity;  // decimal text in coins
  std::uint32_t leverage = 1;
  bool reduce_only = false;
};

// Where the screen's orders go: the order-task sink (order_tasks_sink.h),
// or a test's own that records them.
class OrderSink {
 public:
  virtual ~OrderSink() = default;
  virtual void place(const OrderRequest& order) = 0;
};

// The leverage cap of a column whose instrument is not known yet.
inline constexpr std::uint32_t kUnknownMaxLeverage = 20;

// Decimals of a step text: the characters after its first "." up to a second
// "." or the end; 0 without a ".". "0.0001" gives 4, "1e-05" gives 0.
std::uint32_t step_text_decimals(std::string_view text);

// `lev` within 1 .. max (a max of 0 counts as 1): a stored 0 becomes 1.
std::uint32_t clamp_column_leverage(std::uint32_t lev, std::uint32_t max_leverage);

// A column of connection `conn` on `venue_id` and `symbol` with `step_text`
// as its row step, every other field at its default; the feed starts at once
// when the symbol is not empty. Screen thread.
LadderColumn make_ladder_column(net::any_io_executor ex, std::uint32_t conn, std::string_view venue_id,
                                std::string_view symbol, std::string_view step_text, FeedOptions options = {});

// Switches the column to `symbol` with the instrument's step texts (the
// first is its tick) and rows `factor` ticks apart (0 counts as 1). The feed
// restarts on a fresh book, and the last seen price is forgotten, only when
// the symbol or the chosen step text changed; the view always re-centres.
void resubscribe_ladder_column(LadderColumn& column, net::any_io_executor ex, std::string_view symbol,
                               std::span<const std::string> step_texts, std::uint32_t factor,
                               FeedOptions options = {});

// The instrument of `symbol` on `venue_id`, by both texts exactly; a symbol
// another venue lists never matches. Null when the venue's list is not
// loaded or lacks the symbol.
const Instrument* find_instrument(const InstrumentLists& lists, std::string_view venue_id,
                                  std::string_view symbol);

// The smallest order the instrument takes, as fmt_num text: the larger of
// its minimum quantity and its quantity step (a step that is no number
// counts as 1; a minimum that is no number gives the step).
std::string instrument_min_size_text(const Instrument& instrument);

// Applies the column's instrument once its venue's list is loaded and not
// empty: clears `setup_pending`; with the symbol listed, re-subscribes with
// the instrument's tick and the column's own factor, sets the size to the
// instrument's minimum (unless it is in USD or came from layout.json) and
// caps the leverage at the instrument's maximum. Returns whether the flag was
// consumed; a column whose list is not there yet keeps waiting.
bool apply_instrument_setup(LadderColumn& column, const InstrumentLists& lists, net::any_io_executor ex,
                            FeedOptions options = {});

// Puts `instrument` into columns[index] when the user picks a coin for it:
// the feed follows the instrument at factor 1, the coin presets go when the
// symbol changes, a coin size becomes the instrument's minimum, and the
// leverage comes from the first other column of the same connection showing
// the same symbol (listed venues only), capped at the instrument's maximum.
// Gives that leverage when such a column exists, else the instrument's
// maximum (at least 1); none, with the columns untouched, for an index past
// the end.
std::optional<std::uint32_t> open_ticker_in_column(std::vector<LadderColumn>& columns, std::size_t index,
                                                   const Instrument& instrument, net::any_io_executor ex,
                                                   FeedOptions options = {});
