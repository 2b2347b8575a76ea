// The venue and coin picker of a column header: the venue badge button with
// its menu of connections, the coin button with its searchable ticker list,
// and the compression button with its factors. The picker changes nothing
// but the column's own picker state: what the user chose comes back as a
// request that the frame update carries out after drawing (a new coin, a new
// compression factor, another connection).
//
// The captions and the list rules are pure and come first; the drawing
// functions work on the current ImGui window, GUI thread only.
#pragma once

#include "keys/connection.h"
#include "ui/ladder_column.h"
#include "ui/theme.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- Captions ---------------------------------------------------------------

// A header under 175 points is narrow: tighter spacing, smaller texts,
// shorter coin captions.
inline constexpr float kNarrowHeaderWidth = 175.f;
bool is_narrow_header(float width);

// The coin button's width in a narrow and in a wide header.
inline constexpr float kCoinButtonNarrow = 56.f;
inline constexpr float kCoinButtonWide = 90.f;

// The connection a column trades through: the first enabled connection with
// the column's id, or null (the column then counts as disconnected).
const Connection* column_connection(std::span<const Connection> connections, std::uint32_t conn);

// The venue button: "{tag} {kind}" of the connection's venue in the
// connection's colour; "?" in that colour when the venue is not in the
// table; "?" in grey 160 without a connection.
struct VenueCaption {
  std::string text;
  Rgba color;
};
VenueCaption venue_button_caption(const Connection* connection);

// "{name}{ (только просмотр)} — нажми, чтобы сменить биржу", or "выбрать
// биржу" without a connection; through tr.
std::string venue_button_hover(const Connection* connection);

// The coin button: `sym` without a trailing "-SWAP-USDT"; in a narrow header
// also without a trailing "USDT" and then without every trailing "-", "/"
// and "_". "выбрать монету" (through tr) for an empty symbol.
std::string coin_button_caption(std::string_view sym, bool narrow);

// "{factor}x", and the hover "сжатие стакана: шаг {factor × tick}" (through
// tr, the step written with fmt_num).
std::string compression_caption(std::uint32_t factor);
std::string compression_hover(std::uint32_t factor, double tick);

// The factors the compression menu offers, the hotkeys' steps.
inline constexpr std::uint32_t kCompressionFactors[] = {1, 2, 5, 10, 20, 50, 100};

// ---- Ticker list --------------------------------------------------------------

// The ticker list shows at most this many rows.
inline constexpr std::size_t kMaxTickerRows = 500;

// The instruments of `list` whose symbol begins with `query` (in list order),
// then those that only contain it; every one for an empty query. `query` is
// a normalised search text (normalize_ticker_query). `out` is cleared first.
void filter_tickers(std::span<const Instrument> list, std::string_view query, std::vector<const Instrument*>& out);

// The first instrument of `venue_id` whose symbol begins with `query`,
// else the first that contains it; null on a miss, an empty query or a venue
// whose list is not loaded.
const Instrument* find_ticker(const InstrumentLists& lists, std::string_view venue_id, std::string_view query);

// The text shown instead of rows when nothing matched: "Тикеры не найдены"
// when the venue's list is loaded, "Список инструментов пока недоступен"
// when it is not; through tr.
std::string_view ticker_list_empty_text(const InstrumentLists& lists, std::string_view venue_id);

// Draws the rows of `tickers` (at most kMaxTickerRows, the current symbol
// selected) or the empty text into a scrolling child `size` points large. A
// primary click on a row puts a copy of that instrument into `chosen`,
// replacing what was there, closes the popup being drawn, and returns true.
bool draw_ticker_list(std::span<const Instrument* const> tickers, std::string_view current_symbol,
                      std::string_view venue_id, const InstrumentLists& lists, float width, float height,
                      std::optional<Instrument>& chosen);

// ---- The picker -------------------------------------------------------------

// What the user chose in the picker this frame.
struct PickerActions {
  std::optional<Instrument> pick;                   // a coin for this column
  std::optional<std::uint32_t> step_change;         // a compression factor
  std::optional<std::uint32_t> connection_change;   // another connection id
};

struct PickerIn {
  std::span<const Connection> connections;
  const InstrumentLists* instruments = nullptr;  // null: no list is loaded yet
  const UiFonts* fonts = nullptr;
  float header_width = 0;  // decides narrow or wide
  float row_height = 17;   // the height of the three buttons
};

// Draws the venue, coin and compression buttons on the current line, each
// opening its popup menu under it. Uses and keeps the column's picker state
// (the coin search text, whether the coin menu is open).
PickerActions venue_coin_picker_menu(LadderColumn& column, const PickerIn& in);
