// The financial-results window's list of cards, one per connection: a
// header (collapse toggle, colour chip, venue badge, name, the counting
// start and the reset controls) and a body (the API-keys or not-supported
// message, or the results table with its "show hidden" button and status).
//
// GUI thread, inside the results window. The table's rows and the reset
// controls are drawn by the window that hosts the list; they come in as
// callables.
#pragma once

#include "accounts/account_client.h"
#include "keys/connection.h"
#include "results/finrez.h"
#include "results/results_map.h"
#include "ui/theme.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The table's rows for one connection: the theme, its hidden coins, its
// results record, the whole reset state, the connection and the
// changed flag (set when the rows hid a coin).
using ResultsTableRows = std::function<void(const Theme&, const std::vector<std::string>& hidden,
                                            const FinrezValue& record, FinrezState& finrez,
                                            const Connection& connection, bool& finrez_changed)>;
// The reset controls at the right end of the header, drawn right to left
// from `right_x` (screen x) on the header's line; the window's own reset
// state is the callable's.
using ResultsResetControls =
    std::function<void(FinrezState& finrez, const Connection& connection, std::int64_t since, float right_x)>;

// What the cards read and change.
struct ResultsCardsIn {
  const std::vector<Connection>* connections = nullptr;
  std::vector<std::uint32_t>* collapsed = nullptr;  // the ids of collapsed cards
  const std::map<std::uint32_t, AccountClient>* clients = nullptr;
  FinrezState* finrez = nullptr;
  FinrezResults results;            // the results tasks' map; null: none
  bool* finrez_changed = nullptr;   // set when the cards changed `finrez`
  std::int64_t tz_hours = 3;        // the display hour offset
  std::int64_t now_ms = 0;          // the wall clock of this frame
  const Theme* theme = nullptr;
  const UiFonts* fonts = nullptr;
  ResultsTableRows table;           // empty: no rows
  ResultsResetControls reset_controls;  // empty: none
};

// The venue badge of a card: the venue table's tag, a blank and the kind
// letter of the row whose id is exactly `venue`; "?" for none.
std::string results_venue_label(std::string_view venue);

// The header's counting start: "с {}" / "since {}" by the language flag,
// with the date and time of `since` at the display hour offset.
std::string results_since_text(std::int64_t since, std::int64_t tz_hours);

// The table's striping: the first row colour for a set flag, else the second.
Rgba results_row_color(const Theme& theme, bool first);

// The list, `width` less 16 points wide: "нет подключений" for no
// connections, else each card framed, with 8 points after it.
void results_card_list(const ResultsCardsIn& in, float width);
