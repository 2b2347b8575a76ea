// The table of the trades window ("Ваши сделки"): the header with its sort
// and value-mask clicks, the status lines and the rows of one page; and the
// export button with the pager below it. The screen keeps the states these
// change (sort, mask, pager) and the filters.
//
// GUI thread, inside an ImGui window of the current context.
#pragma once

#include "keys/connection.h"
#include "results/closed_trades.h"
#include "shell/log.h"
#include "ui/theme.h"
#include "ui/trades_window_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kTradeColumns = 13;
// The Russian headers; the mask names columns by them whatever the language.
inline constexpr std::array<std::string_view, kTradeColumns> kTradeHeaders = {
    "Подключения", "Тикер",          "Направление", "Объём",   "Объём в $",  "Цена откр.",     "Цена закр.",
    "Процент",     "Чистая прибыль", "Комиссия",    "Funding", "Цена ликв.", "Время закрытия"};
bool trade_column_sortable(std::size_t column);

// A click on a sortable header: that column ascending, or the sort column's
// order reversed.
void click_trade_header(std::optional<TradesSort>& sort, std::size_t column);
// The mask after a toggle of `header`: "*" becomes every other header, a
// listed header leaves, another joins.
void toggle_trade_mask(std::vector<std::string>& mask, std::string_view header);
bool trade_column_masked(std::span<const std::string> mask, std::string_view header);

// Sorts the indices into `rows` by the chosen column (stable; ties keep
// their order); the rows stay where they are, so a large list is ordered
// without moving its rows.
void sort_trade_indices(std::span<const ClosedTrade> rows, std::vector<std::uint32_t>& order,
                        const std::optional<TradesSort>& sort);

// One status line of the screen: the connection and its message.
struct TradesStatusLine {
  std::string connection;
  std::string message;
};

struct TradesTable {
  std::span<const ClosedTrade> rows;  // the current page, in order
  std::span<const Connection> connections;
  std::span<const TradesStatusLine> status;
  bool loading = false;
  bool borvex_connection = false;  // some connection is on Borvex
  bool borvex_session = false;     // a Borvex session is present
  std::int64_t tz_hours = 3;
};

// Draws the header and the rows; a header click may change `sort`, a right
// click on a header toggles its mask entry. True when the mask changed: the
// caller saves it at once (save_trades_mask).
bool trades_window(const TradesTable& table, std::vector<std::string>& mask, std::optional<TradesSort>& sort,
                   const Theme& theme);

inline constexpr std::array<std::size_t, 4> kTradePageSizes = {15, 30, 50, 100};
// Pages of `rows` rows at the pager's size; at least 1.
std::size_t trade_page_count(std::size_t rows, const TradesPager& pager);

// "Export (.csv)" (all of `rows`, the filtered ones, logged on `log`), the
// rows-per-page choice and the page buttons, in one row.
void export_trades_button(std::span<const ClosedTrade> rows, std::span<const Connection> connections,
                          std::size_t page_count, TradesPager& pager, std::int64_t tz_hours, AppLog& log);
