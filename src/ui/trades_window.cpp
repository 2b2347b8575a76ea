/*
 * Draws one page of closed trades as an ImGui table, with helpers that change the sort, the value
 * mask and the pager. The header row is drawn before the rows, so a mask click already hides or
 * shows cells in the same frame. The rows are drawn in the order given: a sort click only changes
 * `sort`, and the new order shows once sort_trade_indices has run on the index list and the page
 * has been rebuilt from it. Sort, mask and pager belong to the caller and are changed through
 * references.
 */
#include "ui/trades_window.h"

#include "borvex/trades_export.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "shell/time.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace {

// The same four characters whatever the value, so a masked cell does not give away even its
// length.
constexpr std::string_view kMasked = "****";
// Limits the message alone; the connection name in front of it is not counted.
constexpr std::size_t kStatusChars = 140;
constexpr float kPageSizeWidth = 50.f;

// The net profit cell's own colours: dark green or dark red on light grey,
// readable on every theme.
constexpr Rgba kProfitText{0, 110, 40, 255};
constexpr Rgba kLossText{170, 20, 30, 255};
constexpr Rgba kProfitBack{180, 180, 180, 255};

// The values are positions in kTradeHeaders, and both the header loop and row_cells walk them from
// 0 to kTradeColumns - 1. A column that is added or moved must change in both places: kFunding is
// 10, and kTradeHeaders[10] is "Funding".
enum Column : std::size_t {
  kConnection = 0,
  kTicker,
  kSide,
  kVolume,
  kNotional,
  kOpenPrice,
  kClosePrice,
  kPercent,
  kNetProfit,
  kFee,
  kFunding,
  kLiquidation,
  kCloseTime,
};

// NaN sorts first, so the order stays strict whatever a venue sent.
bool less_number(double a, double b) {
  // Two NaNs compare equal, and NaN against 5 is less while 5 against NaN is not. With a plain < a
  // NaN would be equivalent to every number, which breaks the ordering std::stable_sort requires.
  if (std::isnan(a)) return !std::isnan(b);
  if (std::isnan(b)) return false;
  return a < b;
}

// Ascending order of two trades in one column. A column without a case makes all rows equal;
// trade_column_sortable keeps those columns out before the sort starts, so the two lists have to
// agree.
bool less_by(const ClosedTrade& a, const ClosedTrade& b, std::size_t column) {
  switch (column) {
    // Compares the stored symbol, not the text trade_ticker makes of it for the cell.
    case kTicker: return a.symbol < b.symbol;
    // false is less than true, so ascending puts the shorts first.
    case kSide: return a.is_long < b.is_long;
    case kVolume: return less_number(a.qty, b.qty);
    case kNotional: return less_number(a.notional, b.notional);
    case kOpenPrice: return less_number(a.avg_open, b.avg_open);
    case kClosePrice: return less_number(a.avg_close, b.avg_close);
    case kPercent: return less_number(a.pnl_pct, b.pnl_pct);
    case kNetProfit: return less_number(a.net_pnl, b.net_pnl);
    case kFee: return less_number(a.fee, b.fee);
    case kCloseTime: return a.close_ms < b.close_ms;
    default: return false;
  }
}

// Passing both ends means the view needs no terminating zero, and a % in the text is printed as it
// is.
void cell_text(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

void cell_text(std::string_view text, Rgba color) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_color(color));
  cell_text(text);
  ImGui::PopStyleColor();
}

// The background goes into the draw list before the text, since ImGui paints in the order of the
// calls; the other way round it would cover the figure. The spaces the caller puts around the
// number widen the rectangle.
void profit_cell(const std::string& text, bool gain) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  const Rgba b = kProfitBack;
  ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), IM_COL32(b.r, b.g, b.b, b.a));
  cell_text(text, gain ? kProfitText : kLossText);
}

void header_cell(std::size_t column, std::optional<TradesSort>& sort, std::vector<std::string>& mask,
                 bool& mask_changed, const Theme& theme) {
  // Two names for one column: the Russian header is the key in the mask, the translated label is
  // only what is shown. Toggling by the label would lose the saved mask when the language changes.
  const std::string_view header = kTradeHeaders[column];
  const std::string label(column == kFunding ? header : tr(header));
  // TableHeader, not a plain label: its text counts when the column fits
  // its width. The table has no sort flags of its own, so ImGui sorts
  // nothing; the clicks below do.
  const std::string id = label + "##trade_header" + std::to_string(column);
  // Taken before a click below can change `sort`, so the push and the pop agree. A newly chosen
  // column is highlighted from the next frame.
  const bool sorted = sort && sort->column == column;
  if (sorted) ImGui::PushStyleColor(ImGuiCol_Text, im_color(theme[AppColor::text_strong]));
  ImGui::TableHeader(id.c_str());
  if (sorted) ImGui::PopStyleColor();
  if (trade_column_sortable(column)) {
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) click_trade_header(sort, column);
    hover_text(tr("сортировать"));
  }
  // The mask is the secondary click's: the primary one sorts.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
    // Outside the sortable check above: a column that cannot be sorted can still be masked.
    toggle_trade_mask(mask, header);
    mask_changed = true;
  }
}

// Fills the current table row cell by cell. The mask is tested before the switch, so a masked
// column reaches neither its value nor its hover text.
void row_cells(const ClosedTrade& t, const TradesTable& table, std::span<const std::string> mask,
               const Theme& theme) {
  const Rgba long_color = theme[AppColor::buy];
  const Rgba short_color = theme[AppColor::sell];
  for (std::size_t column = 0; column < kTradeColumns; ++column) {
    ImGui::TableSetColumnIndex(static_cast<int>(column));
    if (trade_column_masked(mask, kTradeHeaders[column])) {
      cell_text(kMasked);  // and no hover text: it would show the value
      continue;
    }
    switch (column) {
      case kConnection: cell_text(connection_label(table.connections, t.conn)); break;
      case kTicker: cell_text(trade_ticker(t.symbol)); break;
      case kSide: cell_text(t.is_long ? "Long" : "Short", t.is_long ? long_color : short_color); break;
      case kVolume:
        cell_text(fmt_num(t.qty));
        // The translation is chosen at run time, so fmt cannot check it while compiling. Each
        // translation must fit the one argument given here.
        hover_text(fmt::format(fmt::runtime(tr("исполнений: {}")), t.fills));
        break;
      case kNotional: cell_text(fmt::format("{:.2f}$", t.notional)); break;
      case kOpenPrice: cell_text(fmt_num(t.avg_open)); break;
      case kClosePrice: cell_text(fmt_num(t.avg_close)); break;
      case kPercent:
        // Zero counts as a gain. A NaN fails the comparison and takes the short colour.
        cell_text(fmt::format("{:.2f}%", t.pnl_pct), t.pnl_pct >= 0 ? long_color : short_color);
        break;
      case kNetProfit: profit_cell(fmt::format(" {:.4f}$ ", t.net_pnl), t.net_pnl >= 0); break;
      // Rounds to four decimals before formatting: 0.123456 becomes 1234.56, then 1235, then
      // 0.1235.
      case kFee: cell_text(fmt_num(std::round(t.fee * 10000.0) / 10000.0)); break;
      // No funding figure is read for closed trades: a dash, not a zero
      // that looks like one.
      case kFunding: cell_text("—", theme[AppColor::text_weak]); break;
      case kLiquidation: break;
      case kCloseTime:
        cell_text(format_ms_local(t.close_ms, table.tz_hours));
        hover_text(fmt::format(fmt::runtime(tr("открыта {}")), format_ms_local(t.open_ms, table.tz_hours)));
        break;
    }
  }
}

}  // namespace

// The last test also refuses an index past the table, so sort_trade_indices can pass on a column
// it was given without checking it.
bool trade_column_sortable(std::size_t column) {
  return column != kConnection && column != kFunding && column != kLiquidation && column < kTradeColumns;
}

// Repeated clicks only alternate the direction: the first click on column 3 gives {3, ascending},
// the second {3, descending}, the third ascending again. No click returns to the unsorted state.
void click_trade_header(std::optional<TradesSort>& sort, std::size_t column) {
  if (sort && sort->column == column) {
    sort->descending = !sort->descending;
  } else {
    sort = TradesSort{column, false};
  }
}

void toggle_trade_mask(std::vector<std::string>& mask, std::string_view header) {
  // "*" stands for all the headers, so showing one column means naming the other twelve. Hiding
  // that column again lists thirteen names; "*" does not come back by itself.
  if (std::find(mask.begin(), mask.end(), "*") != mask.end()) {
    mask.clear();
    for (const std::string_view h : kTradeHeaders)
      if (h != header) mask.emplace_back(h);
    return;
  }
  if (auto it = std::find(mask.begin(), mask.end(), header); it != mask.end()) {
    mask.erase(it);
  } else {
    mask.emplace_back(header);
  }
}

bool trade_column_masked(std::span<const std::string> mask, std::string_view header) {
  return std::any_of(mask.begin(), mask.end(), [header](const std::string& m) { return m == "*" || m == header; });
}

// Each entry of `order` must be a valid index into `rows`; the comparison reads rows[a] without a
// check.
void sort_trade_indices(std::span<const ClosedTrade> rows, std::vector<std::uint32_t>& order,
                        const std::optional<TradesSort>& sort) {
  // Without a usable sort the indices stay in the order the caller gave them.
  if (!sort || !trade_column_sortable(sort->column)) return;
  const TradesSort s = *sort;
  std::stable_sort(order.begin(), order.end(), [s, rows](std::uint32_t a, std::uint32_t b) {
    // Descending swaps the arguments instead of negating the result. A negated comparison would
    // call two equal trades less than each other, which std::stable_sort does not allow; swapped,
    // ties keep their order in both directions.
    return s.descending ? less_by(rows[b], rows[a], s.column) : less_by(rows[a], rows[b], s.column);
  });
}

bool trades_window(const TradesTable& table, std::vector<std::string>& mask, std::optional<TradesSort>& sort,
                   const Theme& theme) {
  bool mask_changed = false;
  // While loading, the missing-session warning is held back; the connections' status lines show in
  // either case.
  if (table.loading) {
    text_label(tr("загрузка…"), theme[AppColor::text_weak]);
  } else if (table.borvex_connection && !table.borvex_session) {
    text_label(tr("нет сессии Borvex"), theme[AppColor::warning]);
  }
  for (const TradesStatusLine& line : table.status)
    text_label(fmt::format("{}: {}", line.connection, truncate_chars(line.message, kStatusChars)),
               theme[AppColor::error]);

  // Every column fits its widest text, so no cell needs a clip rectangle of
  // its own; one draw channel for the table keeps the draw lists short.
  const ImGuiTableFlags flags =
      ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoClip;
  // EndTable may be called only after BeginTable returned true, so this path leaves before it.
  if (!ImGui::BeginTable("trades", static_cast<int>(kTradeColumns), flags)) return mask_changed;
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
  for (std::size_t column = 0; column < kTradeColumns; ++column) {
    ImGui::TableSetColumnIndex(static_cast<int>(column));
    ImGui::PushID(static_cast<int>(column));
    header_cell(column, sort, mask, mask_changed, theme);
    ImGui::PopID();
  }
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    ImGui::TableNextRow();
    ImGui::PushID(static_cast<int>(i));
    row_cells(table.rows[i], table, mask, theme);
    ImGui::PopID();
  }
  ImGui::EndTable();
  return mask_changed;
}

std::size_t trade_page_count(std::size_t rows, const TradesPager& pager) {
  const std::size_t per = std::max<std::size_t>(pager.per_page, 1);
  // Division rounded up: 101 rows at 50 give (101 + 49) / 50 = 3 pages. No rows give 0, raised to
  // 1, and a page size of 0 was taken as 1 above, so nothing divides by zero.
  return std::max<std::size_t>((rows + per - 1) / per, 1);
}

void export_trades_button(std::span<const ClosedTrade> rows, std::span<const Connection> connections,
                          std::size_t page_count, TradesPager& pager, std::int64_t tz_hours, AppLog& log) {
  // At least one page, or the subtraction in the next line would wrap around for 0. That line
  // pulls the page back after the list has shrunk: index 5 with 3 pages becomes 2.
  page_count = std::max<std::size_t>(page_count, 1);
  pager.page = std::min(pager.page, page_count - 1);

  if (ImGui::Button("Export (.csv)")) export_trades_logged(rows, connections, tz_hours, log);
  hover_text(tr("сохранить отфильтрованные сделки в «Загрузки» (файл CSV для таблиц)"));

  ImGui::SameLine();
  ImGui::SetNextItemWidth(kPageSizeWidth);
  const std::string current = std::to_string(pager.per_page);
  if (ImGui::BeginCombo("##trades_per_page", current.c_str())) {
    for (const std::size_t size : kTradePageSizes) {
      const std::string label = std::to_string(size);
      // Picking the size already in use changes nothing, so it does not throw the reader back to
      // the first page.
      if (ImGui::Selectable(label.c_str(), size == pager.per_page) && size != pager.per_page) {
        pager.per_page = size;
        // The old index would point at other rows under the new size. `page_count` still counts by
        // the old size for the rest of this call.
        pager.page = 0;
      }
    }
    ImGui::EndCombo();
  }

  // Left to right: first, previous, where we are, next, last.
  ImGui::SameLine();
  if (ImGui::Button("<<")) pager.page = 0;
  ImGui::SameLine();
  if (ImGui::Button("<") && pager.page > 0) --pager.page;
  ImGui::SameLine();
  // Built after the two backward buttons and before the two forward ones: a step back shows in
  // this frame's text, a step forward in the next one's.
  const std::string where = fmt::format("Page {} of {}", pager.page + 1, page_count);
  ImGui::TextUnformatted(where.c_str());
  ImGui::SameLine();
  if (ImGui::Button(">") && pager.page + 1 < page_count) ++pager.page;
  ImGui::SameLine();
  if (ImGui::Button(">>")) pager.page = page_count - 1;
}
