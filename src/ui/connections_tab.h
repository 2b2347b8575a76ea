// The "Подключения" tab of the settings window: the add-connection picker
// over the venue groups, one card per connection with its row (settings,
// colour, badge, Connect/Disconnect, name, Delete) and its form, and the
// "Информация" section with the terminal log.
//
// The tab only raises requests in ScreenState (connect_requests,
// apply_keys_request, delete_request, connections_changed); the frame
// update carries them out after the settings window (connecting.h).
//
// GUI thread, inside an ImGui window.
#pragma once

#include "keys/connection.h"
#include "shell/log.h"
#include "ui/theme.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ScreenState;

// One market of a venue group; `venue` empty for a market that cannot be
// added yet ("скоро").
struct VenueMarket {
  std::string_view label;
  std::string_view venue;
};

// One group of the picker: its display name, two-letter tag and markets.
struct VenueGroup {
  std::string_view name;
  std::string_view tag;
  std::span<const VenueMarket> markets;
};

// The 31 groups, in the picker's order.
std::span<const VenueGroup> venue_groups();

// The groups whose lower-cased name has the trimmed, lower-cased search
// text at its start or at the start of one of its words (every group for
// an empty text); tags and market labels are not searched.
std::vector<const VenueGroup*> filter_venue_groups(std::string_view search);

// A market chosen in the picker.
struct VenueChoice {
  std::string venue;
  bool view_only = false;
  bool operator==(const VenueChoice&) const = default;
};

// The groups as a grid of two columns of 300 px cards; each market with an
// id is a button (for trading) and a second button (for viewing only), one
// without an id is disabled with the hover "скоро". At most one choice a
// frame.
std::optional<VenueChoice> venue_group_list(std::span<const VenueGroup* const> groups, const Theme& theme);

// A new connection for `choice`: a venue the table knows, a fresh id
// (next_connection_id: never one used before), the colour by the number of
// connections modulo 8. A view-only choice is enabled and queues its
// Connect; a trading one is neither. Its form opens, the list is marked
// changed and the addition logged. False when nothing was added (an
// unknown venue; an id that could not be recorded, logged).
bool add_connection(ScreenState& s, const VenueChoice& choice);

// The folding "+ Добавить подключение" block with its search and list.
void add_connection_picker(ScreenState& s);

// The card's fill: (78,128,58) enabled and trading, (64,96,190) enabled and
// view-only, the theme's card colour when switched off.
Rgba connection_card_fill(const Connection& c, const Theme& theme);

// Whether Connect/Disconnect may switch `c`: it is on (switching off), it
// is view-only, its venue takes no API keys, a key and a secret are typed,
// or it has a trading client.
bool connection_may_switch(const ScreenState& s, const Connection& c);

// The card's header line. A Connect that may not switch logs why, naming
// the connection, and opens its form.
void connection_row(ScreenState& s, Connection& c);

// The "Удалить" button of a row. Deleting takes the connection's columns
// and stored keys with it, so the first click asks "Да, удалить" /
// "Отмена" in its place; only the confirmation writes `delete_request`.
void delete_connection_button(ScreenState& s, std::uint32_t id);

// The row and, while its settings are open, the form in an inner frame.
void connection_card(ScreenState& s, Connection& c, bool& need_master_password);

// The log lines, copied under the log's lock and drawn after: one label a
// line, "ERROR" lines in the error colour, a separator between lines.
void connection_info_body(const AppLog& log, const Theme& theme);

// The whole tab. When a form asked for the vault while it is not open, the
// master-password window opens (set without a vault, unlock when locked),
// unless a window already shows.
void connections_section(ScreenState& s);
