/*
 * Draws the panel that switches between closed trades and the open positions, resting orders and
 * per-column order sizes. The draw code changes nothing on a venue: a pressed close or cancel
 * button is only noted in FrameRequests for the caller to carry out. The row and size texts are
 * built by functions without ImGui, and the draw functions put them on screen. One list of hidden
 * field names, trades_mask, is shared by both tabs, loaded on the first draw and written to disk
 * whenever a draw call reports a change.
 */
#include "ui/positions_panel.h"

#include "shell/lang.h"
#include "shell/text.h"
#include "ui/closed_trades_view.h"
#include "ui/column_toolbar.h"
#include "ui/mask_file.h"
#include "ui/order_size.h"
#include "ui/screen_state.h"
#include "ui/widgets.h"
#include "ui/widgets_text.h"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace {

constexpr std::string_view kSwapSuffix = "-SWAP-USDT";
constexpr float kTabPx = 14.f;
constexpr float kSizeLinePx = 12.f;

void heading(std::string_view ru) { text_label(tr(ru)); }

void weak_line(std::string_view ru, const Theme& theme) { text_label(tr(ru), theme[AppColor::text_weak]); }

// A tab that is as wide as its caption, so the two sit on one line.
bool tab(const std::string& caption, const char* id, bool selected) {
  // ImGui does not show what follows "##", so the width is measured on the caption alone.
  const std::string label = caption + id;
  return ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_None, ImGui::CalcTextSize(caption.c_str()));
}

// At once, on every change; a failure is logged by the writer.
void save_mask(ScreenState& s) {
  (void)save_mask_file(mask_file_path(s.settings_dir, kTradesMaskFile), s.panels.trades_mask, *s.log);
}

// Rows of one height: the clipper leaves out those outside the window. Each
// row draws under its index as its id.
template <class Row, class DrawRow>
void clipped_rows(const std::vector<Row>& rows, DrawRow&& draw_row) {
  // The clipper works out the visible range from one row height, so draw_row must put each row on
  // a single line.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      // The buttons carry the same label in each row; without the index on the id stack, ImGui
      // would see them as one widget.
      ImGui::PushID(i);
      draw_row(rows[static_cast<std::size_t>(i)]);
      ImGui::PopID();
    }
  }
}

void positions_block(ScreenState& s, FrameRequests& requests) {
  // A view into trades_mask, so the mask must not change while this block draws. The tab line,
  // which can edit it, has already run.
  const std::span<const std::string> hidden = s.panels.trades_mask;
  const Rgba buy = s.theme[AppColor::buy], sell = s.theme[AppColor::sell];
  heading("Позиции");
  if (s.frame_positions.empty()) {
    weak_line("нет открытых позиций", s.theme);
  } else {
    clipped_rows(s.frame_positions, [&](const Position& p) {
      draw_position_row(p, hidden, buy, sell);
      // The button only where a column shows the position; a SameLine with
      // nothing after it would keep the next row on this line.
      if (column_showing(s.columns, p.connection, p.symbol)) {
        ImGui::SameLine();
        if (close_position_button(s.columns, p.connection, p.symbol, s.theme))
          requests.close_position = FrameRequests::ClosePosition{p.connection, p.symbol, p.is_long};
      }
    });
  }

  heading("Открытые ордера");
  ImGui::SameLine();
  if (cancel_all_button(!s.frame_orders.empty())) requests.cancel_all = true;
  if (s.frame_orders.empty()) {
    weak_line("нет открытых ордеров", s.theme);
  } else {
    clipped_rows(s.frame_orders, [&](const OpenOrder& o) {
      draw_order_row(o, hidden, buy, sell);
      ImGui::SameLine();
      if (cancel_order_button(s.theme)) requests.cancel_order = o;
    });
  }

  heading("Размер ордера");
  // Declared at function level so that it lasts through the loop below.
  const TextSize small(&s.fonts, kSizeLinePx);
  for (const LadderColumn& c : s.columns) {
    if (c.sym().empty()) continue;  // no coin chosen yet: nothing to size
    text_label(order_size_line(c, column_reference_price(c), s.instruments, hidden), s.theme[AppColor::text_weak]);
  }
}

}  // namespace

// Cuts the suffix as often as it repeats: "BTC-SWAP-USDT" gives "BTC". Other symbols come back
// unchanged.
std::string panel_ticker(std::string_view symbol) {
  while (symbol.ends_with(kSwapSuffix)) symbol.remove_suffix(kSwapSuffix.size());
  return std::string(symbol);
}

// A prefix test, so "BUY_OPEN" counts as well as "BUY". Any other text, even an empty one, counts
// as a sell.
bool order_side_is_long(std::string_view side) { return side.starts_with("BUY"); }

std::string position_row_text(const Position& p, std::span<const std::string> hidden) {
  return fmt::format("{} {} @ {}  {}x", masked_text(hidden, "Тикер", panel_ticker(p.symbol)),
                     masked_text(hidden, "Объём", fmt_num(p.quantity_coins)),
                     masked_text(hidden, "Цена откр.", fmt_num(p.entry_price)), p.leverage);
}

std::string order_row_text(const OpenOrder& o, std::span<const std::string> hidden) {
  return fmt::format("{} {} x {}", masked_text(hidden, "Тикер", panel_ticker(o.symbol)),
                     masked_text(hidden, "Цена откр.", fmt_num(o.price)), masked_text(hidden, "Объём", o.quantity));
}

// Price of the last trade, read under the book's mutex. Zero means no book or no trade yet: a size
// typed in USD then gets the "ждём цену" error, while one in coins still passes with a notional of
// 0.
double column_reference_price(const LadderColumn& column) {
  if (!column.feed.book) return 0;
  std::lock_guard lock(column.feed.book->mutex);
  const std::optional<std::pair<double, double>>& last = column.feed.book->book.last_trade;
  return last ? last->first : 0;
}

// Runs the size check with the venue's minimum, so a refusal shows here before any order is sent.
// Typed 0.0157 at step 0.001, price 60000 and leverage 10 becomes 0.015, a position of $900.00 and
// a margin of $90.00.
std::string order_size_line(const LadderColumn& column, double price, const InstrumentLists& lists,
                            std::span<const std::string> hidden) {
  const std::string ticker = masked_text(hidden, "Тикер", column.sym());
  Result<OrderSize> size = check_column_order_size(column, price, lists);
  if (!size.ok()) return fmt::format("{}: {}", ticker, size.error());
  // Zero leverage counts as 1, since the margin below divides by it.
  const std::uint32_t lev = std::max<std::uint32_t>(column.lev, 1);
  const std::string amount = masked_text(hidden, "Объём", size->quantity);
  // The format comes from tr at run time, so the compiler cannot check it: a translation must keep
  // placeholders that fit these six arguments in this order.
  return fmt::format(fmt::runtime(tr("{}: {} {}, позиция {}, маржа {} при {}x")), ticker, amount, coin_word(amount),
                     masked_text(hidden, "Объём в $", fmt::format("${:.2f}", size->notional)),
                     masked_text(hidden, "Объём в $", fmt::format("${:.2f}", size->notional / lev)), lev);
}

// Mode 0 is closed trades, 1 is positions and orders. The result concerns the hide-all button
// alone; a tab click shows only in `mode`.
bool draw_panel_tabs(std::uint8_t& mode, std::size_t positions, std::size_t orders,
                     std::vector<std::string>& hidden, const UiFonts* fonts) {
  {
    const TextSize size(fonts, kTabPx);
    if (tab(std::string(tr("Закрытые сделки")), "##tab_closed", mode == 0)) mode = 0;
    ImGui::SameLine();
    const std::string open = fmt::format(fmt::runtime(tr("Позиции и ордера ({})")), positions + orders);
    if (tab(open, "##tab_open", mode == 1)) mode = 1;
  }
  ImGui::SameLine();
  return hide_all_button(hidden);
}

void draw_position_row(const Position& p, std::span<const std::string> hidden, Rgba buy, Rgba sell) {
  text_label(p.is_long ? "LONG" : "SHORT", p.is_long ? buy : sell);
  ImGui::SameLine();
  text_label(position_row_text(p, hidden));
}

void draw_order_row(const OpenOrder& o, std::span<const std::string> hidden, Rgba buy, Rgba sell) {
  // A resting order is a buy or a sell; LONG and SHORT are positions.
  const bool is_buy = order_side_is_long(o.side);
  text_label(is_buy ? "BUY" : "SELL", is_buy ? buy : sell);
  ImGui::SameLine();
  text_label(order_row_text(o, hidden));
}

void draw_positions_panel(ScreenState& s, FrameRequests& requests) {
  PanelsState& p = s.panels;
  // Must come before the tab line, which can edit and save the mask: an unloaded mask would
  // overwrite the stored one.
  if (!p.trades_mask_loaded) {
    p.trades_mask = load_mask_file(mask_file_path(s.settings_dir, kTradesMaskFile), *s.log);
    p.trades_mask_loaded = true;
  }
  if (draw_panel_tabs(p.mode, s.frame_positions.size(), s.frame_orders.size(), p.trades_mask, &s.fonts))
    save_mask(s);
  // Read after the tabs are drawn, so a click switches the content in the same frame.
  if (p.mode == 0) {
    if (draw_closed_trades(s)) save_mask(s);
  } else {
    positions_block(s, requests);
  }
}
