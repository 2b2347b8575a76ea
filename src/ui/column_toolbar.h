// The small controls that the screen's bars and panels place in their own
// layouts: the entries of the menu bar's "Окно" menu, the clock at the menu
// bar's right end, the show-all / hide-all button of the value panels, the
// close and cancel buttons of position and order rows, and the header strip
// of each ladder column. None of them acts on a venue: each fills a request
// that the frame update carries out after drawing.
//
// The rules are pure and come first; the drawing functions work on the
// current ImGui window, GUI thread only.
#pragma once

#include "keys/connection.h"
#include "ui/ladder_column.h"
#include "ui/ladder_view.h"
#include "ui/theme.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- "Окно" menu ----------------------------------------------------------------

// What the menu asked for; consumed by the frame update.
struct WindowMenuRequests {
  bool add_column = false;
  bool close_all_but_first = false;
};

// Every column re-centres on its next frame: `follow` on, `top_e8` 0.
void centre_all_columns(std::span<LadderColumn> columns);

// What a coin-sized column's order sends: "→ {quantity} {base}", the size
// cut to whole steps of `instrument` (validate_order_size). Empty in USD
// mode, without the instrument, and for a size that sends nothing (the
// refusal says why when an order is tried).
std::string coin_size_sends(const LadderColumn& column, const Instrument* instrument);

// The three entries, inside a menu being drawn: "Добавить колонку",
// "Закрыть все, кроме первой" (enabled with more than one column) and
// "Центрировать все (Shift)" (done at once).
void draw_window_menu_items(std::span<LadderColumn> columns, WindowMenuRequests& requests);

// ---- Clock ------------------------------------------------------------------------

// The right end of the menu bar, laid out right to left: the offset label
// "(UTC+h)" at size 11, then the clock "HH:MM:SS" of `unix_ms` shifted by
// `offset_hours` at size 12, both vertically centred on the bar.
void draw_menu_clock(std::int64_t unix_ms, std::int64_t offset_hours, const UiFonts* fonts);

// ---- Value panels -----------------------------------------------------------------

// "Скрыть всё ***" while nothing is hidden, "Показать всё" while anything is.
std::string_view hide_all_caption(std::span<const std::string> hidden);

// An empty list becomes ["*"]; any other list becomes empty.
void toggle_hide_all(std::vector<std::string>& hidden);

// The show-all / hide-all button of the positions and orders panel with its
// hover text. True when the list changed; the caller writes it to
// trades_mask.json at once.
bool hide_all_button(std::vector<std::string>& hidden);

// The first column that shows symbol `sym` (exact bytes) through connection
// `conn`, or null.
const LadderColumn* column_showing(std::span<const LadderColumn> columns, std::uint32_t conn,
                                   std::string_view sym);

// The close-at-market button of a position row: "Закрыть" in the accent
// style, hover "по рынку". Drawn only when a column shows the position's
// connection and symbol; true when clicked (the caller fills its close
// request with the position's symbol, connection and flag).
bool close_position_button(std::span<const LadderColumn> columns, std::uint32_t conn, std::string_view sym,
                           const Theme& theme);

// "Отменить все" of the orders header, enabled only while orders are listed.
bool cancel_all_button(bool any_orders);

// "Отменить" of an order row, in the accent style.
bool cancel_order_button(const Theme& theme);

// ---- Column header ----------------------------------------------------------------

// The height of the header row inside the column's header strip.
inline constexpr float kHeaderRowHeight = 17.f;

struct ColumnHeaderIn {
  std::span<const Connection> connections;
  const InstrumentLists* instruments = nullptr;  // null: none loaded yet
  const Theme* theme = nullptr;
  const UiFonts* fonts = nullptr;
};

// What the user asked of the column in its header this frame; carried out by
// the frame update after drawing.
struct ColumnHeaderActions {
  std::optional<Instrument> pick;                  // open this coin in the column
  std::optional<std::uint32_t> step_change;        // a new compression factor
  std::optional<std::uint32_t> leverage_change;    // the leverage the user set (already in `lev`)
  std::optional<std::uint32_t> connection_change;  // another connection id
  bool close_column = false;
};

// The status word of the header: "онлайн" while the feed is connected, "нет
// связи" otherwise; through tr.
std::string_view column_status_text(bool online);

// Draws column `index`'s header into `rect` (its header strip), in its own
// child area "colhdr{index}" clipped to the strip: the venue and coin picker
// and the size row from the left, the feed status and the "×" that closes
// the column at the right. Size and leverage edits go into the column at
// once; everything else comes back as a request.
ColumnHeaderActions draw_column_header(LadderColumn& column, std::size_t index, LadderRect rect,
                                       const ColumnHeaderIn& in);
