// The balances grid of the financial-results window: a header row and the
// one coin row "USDT" of a connection, with its result, fees and margin
// balance. Each money column can be masked behind asterisks and the coin
// row can be hidden; the card around the grid offers hidden coins again.
//
// The grid serves both kinds of results record: the Borvex snapshot (trade
// history sums and the balance reply) and a trading client's results (its
// income summary and margin summary).
//
// The cell texts are pure functions; draw_balances_grid draws them as rows
// of the table the caller has begun (kBalancesGridColumns columns). GUI
// thread.
#pragma once

#include "results/finrez.h"
#include "results/results_map.h"
#include "ui/theme.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The five money columns, by the names the hidden list holds (Russian
// whatever the language).
inline constexpr std::array<std::string_view, 5> kBalanceColumns = {"Финрез", "Комиссия", "Средства", "Доступно",
                                                                     "Заблокировано"};
// Coin, the five money columns, the hide button.
inline constexpr int kBalancesGridColumns = 7;
inline constexpr std::string_view kBalancesCoin = "USDT";
// The Borvex trade read asks for this many rows at most: a count that
// reaches it may have more behind it.
inline constexpr std::uint64_t kBorvexTradesPage = 500;
inline constexpr Rgba kResultGainColor{140, 224, 140, 255};
inline constexpr Rgba kResultLossColor{232, 128, 128, 255};

// A record's numbers as the grid shows them.
struct BalancesFigures {
  bool loaded = false;
  bool borvex = false;       // from the Borvex snapshot
  double pnl = 0;            // realised, before fees
  double fees = 0;           // a cost is positive
  std::uint64_t trades = 0;  // trades counted
  bool more_trades = false;  // the count may stop short: "+"
  double total = 0, available = 0, used = 0;
};
// The Borvex snapshot: the trade sums and the balance. A trading client's
// results: its income summary and margin summary. Either count gets the "+"
// from 500 closings on: the venues' reads stop at a page of that size
// (Binance's 1000 rows, capped windows), so such a count may stop short.
BalancesFigures balances_figures(const FinrezValue& record);

// The "Финрез" cell: " **** " when masked (no hover then, it would show the
// value); else " {:.2}{} " of pnl − fees with the "+" mark, in the gain
// colour from 0 up and the loss colour below, with the hover "PnL {:.4} −
// комиссия {:.4}, сделок: {}{}".
struct ResultCell {
  std::string text;
  std::optional<Rgba> color;  // none: the default text colour
  std::string hover;          // empty: none
};
ResultCell balances_result_cell(std::span<const std::string> hidden, const BalancesFigures& figures);

// A value cell: "****" when `column` is masked, else the value rounded to
// four decimals in fmt_num's form.
std::string balances_value_cell(std::span<const std::string> hidden, std::string_view column, double value);

// The line shown instead of the coin row while the record is not loaded:
// "загрузка…" while a read can come (a connection not on Borvex, whose
// trading client reads its results, or a Borvex session present), else
// "нет сессии".
std::string_view balances_waiting_text(bool borvex, bool session_present);

// The companion filter: the entries of a stored list that name one of the
// five money columns (exact text), in order; all others dropped.
std::vector<std::string> keep_balance_columns(std::span<const std::string> stored);

// The mask after a click on `column`'s toggle: "*" becomes every other money
// column, a masked column is taken out, a shown one added.
void toggle_balance_column(std::vector<std::string>& hidden, std::string_view column);

struct BalancesGridIn {
  const Theme* theme = nullptr;
  std::span<const std::string> hidden;  // the masked columns, or "*"
  const FinrezValue* record = nullptr;
  bool borvex = false;           // the connection is on Borvex
  bool session_present = false;  // a Borvex session is there to read with
  FinrezState* coins = nullptr;  // the hidden coins of every connection
  std::uint32_t connection = 0;
};
struct BalancesGridOut {
  bool coins_changed = false;                 // "−" hid the coin: save the state
  std::optional<std::string> column_toggled;  // a header toggle was clicked
};

// The header row and, once loaded, the coin row (none while the coin is
// hidden for this connection); before that the waiting line alone.
BalancesGridOut draw_balances_grid(const BalancesGridIn& in);
