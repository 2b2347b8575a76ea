/*
 * Draws the toolbar controls with ImGui and reports clicks through return values or request
 * fields. A column header takes two steps: draw_column_header opens a child window over the strip,
 * then draw_header_row fills it and passes the pickers' answers on to the caller. Text laid out
 * from the right is measured first at the size it is later drawn with, so positions and widths
 * agree. Some controls act directly on what they are given: centring resets the columns, and the
 * hide button rewrites its list.
 */
#include "ui/column_toolbar.h"

#include "shell/lang.h"
#include "ui/order_size.h"
#include "ui/size_editor.h"
#include "ui/venue_picker.h"
#include "ui/widgets.h"
#include "ui/widgets_text.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

constexpr float kClockTextPx = 12.f, kOffsetTextPx = 11.f;

// The fallback is a function-local static, so the returned reference stays valid after the call
// when `theme` is null.
const Theme& theme_or_default(const Theme* theme) {
  static const Theme fallback = default_theme();
  return theme ? *theme : fallback;
}

// A column without a book counts as offline. The lock covers just the copy of the flag, which may
// change right after, so the header reads it once and uses that value for both the word and its
// colour.
bool feed_online(const LadderColumn& column) {
  if (!column.feed.book) return false;
  std::lock_guard lock(column.feed.book->mutex);
  return column.feed.book->book.connected;
}

void draw_header_row(LadderColumn& column, LadderRect rect, const ColumnHeaderIn& in, ColumnHeaderActions& out) {
  const Theme& theme = theme_or_default(in.theme);
  const bool narrow = is_narrow_header(rect.w);
  const float spacing = narrow ? 2.f : 4.f;
  const float text_px = narrow ? 10.f : 11.f;
  // Centres the 17 px row on a whole pixel: a 24 px strip gives 3.5, floored to 3. A strip lower
  // than the row would give a negative offset, so it starts at 0 and is cut at the bottom.
  const float row_y = std::max(0.f, std::floor((rect.h - kHeaderRowHeight) / 2));
  // The child window is opened without a background, so the panel colour is painted here. Draw
  // list and clip coordinates are screen ones, while SetCursorPos below counts from the child's
  // corner.
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(rect.x, rect.y), ImVec2(rect.x + rect.w, rect.y + rect.h),
                                            im_u32(theme[AppColor::panel]));

  // The right end is laid out first: the status and the close button stay
  // visible however narrow the column, and the rest is clipped before them.
  const bool online = feed_online(column);
  // A column without a coin has no stream to be offline: it waits for a pick.
  const bool no_coin = column.sym().empty();
  const std::string_view word = no_coin ? tr("выбери монету") : column_status_text(online);
  const char* status = narrow ? "●" : word.data();
  // The end pointer is carried along because a string_view need not end in a zero byte.
  const char* status_end = narrow ? status + std::char_traits<char>::length(status) : word.data() + word.size();
  float close_w = 0, status_w = 0, text_h = 0;
  {
    TextSize size(in.fonts, text_px);
    close_w = ImGui::CalcTextSize("×").x + 8.f;
    status_w = ImGui::CalcTextSize(status, status_end).x;
    text_h = ImGui::GetFontSize();
  }
  // With a width of 300, a close button of 15, a status of 40 and spacing 4, the button starts at
  // 284, the status at 240, and the clip for the rest ends at 236.
  const float close_x = rect.w - close_w - 1.f;
  const float status_x = close_x - spacing - status_w;

  ImGui::PushClipRect(ImVec2(rect.x, rect.y), ImVec2(rect.x + std::max(0.f, status_x - spacing), rect.y + rect.h),
                      true);
  // Tight buttons: a wide header fits the picker and the whole size row.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(narrow ? 2.f : 3.f, 2.f));
  ImGui::SetCursorPos(ImVec2(1.f, row_y));
  PickerIn picker;
  picker.connections = in.connections;
  picker.instruments = in.instruments;
  picker.fonts = in.fonts;
  picker.header_width = rect.w;
  picker.row_height = kHeaderRowHeight;
  PickerActions chosen = venue_coin_picker_menu(column, picker);
  out.pick = std::move(chosen.pick);
  out.step_change = chosen.step_change;
  out.connection_change = chosen.connection_change;

  ImGui::SameLine(0, spacing * 2);
  SizeEditorIn size;
  size.theme = &theme;
  size.fonts = in.fonts;
  size.text_px = text_px;
  size.row_height = kHeaderRowHeight;
  size.spacing = spacing;
  // Null when no lists are loaded or the coin is not found; the leverage limit then falls back to
  // kUnknownMaxLeverage and the "sends" text stays empty.
  const Instrument* instrument =
      in.instruments ? find_instrument(*in.instruments, column.ex(), column.sym()) : nullptr;
  size.max_leverage = instrument ? instrument->max_leverage : kUnknownMaxLeverage;
  size.sends = coin_size_sends(column, instrument);
  out.leverage_change = draw_size_editor(column, size);
  ImGui::PopStyleVar();
  // The clip must end here: the status and the close button lie to the right of it and would be
  // cut away.
  ImGui::PopClipRect();

  {
    TextSize text(in.fonts, text_px);
    ImGui::SetCursorPos(ImVec2(status_x, row_y + (kHeaderRowHeight - text_h) / 2));
    // A missing coin is tested first, otherwise an empty column without a feed would show in the
    // error colour.
    ImGui::PushStyleColor(ImGuiCol_Text,
                          im_color(theme[no_coin ? AppColor::text_weak : online ? AppColor::buy : AppColor::error]));
    ImGui::TextUnformatted(status, status_end);
    ImGui::PopStyleColor();
    if (narrow) hover_text(word);
    ImGui::SetCursorPos(ImVec2(close_x, row_y));
    // The same label serves each column without an id clash, because ImGui ids are seeded by the
    // enclosing child window.
    out.close_column = ImGui::Button("×##close_column", ImVec2(close_w, kHeaderRowHeight));
    hover_text(tr("закрыть колонку"));
  }
}

}  // namespace

std::string coin_size_sends(const LadderColumn& column, const Instrument* instrument) {
  if (column.qty_usd || !instrument) return {};
  // The price only sizes a USD order and the minimum's message: neither
  // is asked here.
  Result<OrderSize> size = validate_order_size(column, 1.0, instrument->step, 0, instrument->base);
  if (!size.ok()) return {};
  // Without a base name the text ends after the number, with no trailing space: "→ 5" rather than
  // "→ 5 " and nothing.
  if (instrument->base.empty()) return fmt::format("→ {}", size->quantity);
  return fmt::format("→ {} {}", size->quantity, instrument->base);
}

void centre_all_columns(std::span<LadderColumn> columns) {
  for (LadderColumn& c : columns) {
    c.follow = true;
    c.top_e8 = 0;
  }
}

void draw_window_menu_items(std::span<LadderColumn> columns, WindowMenuRequests& requests) {
  // Copied into strings because ImGui needs zero-terminated labels and tr returns a view.
  const std::string add(tr("Добавить колонку")), keep_first(tr("Закрыть все, кроме первой")),
      centre(tr("Центрировать все (Shift)"));
  // The request flags are set here and never cleared, so the caller has to reset them once they
  // are carried out.
  if (ImGui::MenuItem(add.c_str())) requests.add_column = true;
  if (ImGui::MenuItem(keep_first.c_str(), nullptr, false, columns.size() > 1)) requests.close_all_but_first = true;
  if (ImGui::MenuItem(centre.c_str())) centre_all_columns(columns);
}

void draw_menu_clock(std::int64_t unix_ms, std::int64_t offset_hours, const UiFonts* fonts) {
  const std::string label = utc_offset_label(offset_hours);
  const std::string clock = clock_text(unix_ms, offset_hours);
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float right = ImGui::GetWindowContentRegionMax().x;
  const float bar_h = ImGui::GetWindowHeight();
  float label_w = 0, label_h = 0, clock_w = 0, clock_h = 0;
  {
    TextSize size(fonts, kOffsetTextPx);
    label_w = ImGui::CalcTextSize(label.c_str()).x;
    label_h = ImGui::GetFontSize();
  }
  {
    TextSize size(fonts, kClockTextPx);
    clock_w = ImGui::CalcTextSize(clock.c_str()).x;
    clock_h = ImGui::GetFontSize();
  }
  // Positions count from the window's left edge. With the right end at 800, a label of 50, spacing
  // 8 and a clock of 60, the label starts at 750 and the clock at 682.
  const float label_x = right - label_w;
  const float clock_x = label_x - spacing - clock_w;
  {
    TextSize size(fonts, kClockTextPx);
    ImGui::SetCursorPos(ImVec2(clock_x, std::floor((bar_h - clock_h) / 2)));
    ImGui::TextUnformatted(clock.c_str());
  }
  {
    TextSize size(fonts, kOffsetTextPx);
    ImGui::SetCursorPos(ImVec2(label_x, std::floor((bar_h - label_h) / 2)));
    ImGui::TextUnformatted(label.c_str());
  }
}

std::string_view hide_all_caption(std::span<const std::string> hidden) {
  return hidden.empty() ? tr("Скрыть всё ***") : tr("Показать всё");
}

// Names hidden one by one are not remembered: ["A", "B"] becomes empty on the first press and
// ["*"] on the second.
void toggle_hide_all(std::vector<std::string>& hidden) {
  if (hidden.empty()) {
    hidden.emplace_back(kHideAll);
  } else {
    hidden.clear();
  }
}

bool hide_all_button(std::vector<std::string>& hidden) {
  const std::string caption = std::string(hide_all_caption(hidden)) + "##hide_all";
  const bool clicked = ImGui::Button(caption.c_str());
  hover_text(tr("все значения сделок, позиций и ордеров под звёздочки"));
  // Toggled after the button and its hover text are drawn, so the new caption appears on the next
  // frame.
  if (clicked) toggle_hide_all(hidden);
  return clicked;
}

// The pointer leads into `columns` and is good only until that storage changes.
const LadderColumn* column_showing(std::span<const LadderColumn> columns, std::uint32_t conn,
                                   std::string_view sym) {
  for (const LadderColumn& c : columns)
    if (c.conn == conn && c.sym() == sym) return &c;
  return nullptr;
}

bool close_position_button(std::span<const LadderColumn> columns, std::uint32_t conn, std::string_view sym,
                           const Theme& theme) {
  // Nothing is submitted to ImGui in this case, so the last item is still whatever the caller drew
  // before.
  if (!column_showing(columns, conn, sym)) return false;
  const bool clicked = accent_button(tr("Закрыть"), theme);
  hover_text(tr("по рынку"));
  return clicked;
}

bool cancel_all_button(bool any_orders) {
  const std::string caption(tr("Отменить все"));
  ImGui::BeginDisabled(!any_orders);
  const bool clicked = ImGui::Button(caption.c_str());
  ImGui::EndDisabled();
  return clicked && any_orders;
}

bool cancel_order_button(const Theme& theme) { return accent_button(tr("Отменить"), theme); }

std::string_view column_status_text(bool online) { return online ? tr("онлайн") : tr("нет связи"); }

ColumnHeaderActions draw_column_header(LadderColumn& column, std::size_t index, LadderRect rect,
                                       const ColumnHeaderIn& in) {
  ColumnHeaderActions out;
  // Written as a negated comparison so that NaN is refused too. ImGui reads a child size of 0 as
  // "the remaining space", so an empty strip must not get through.
  if (!(rect.w > 0) || !(rect.h > 0)) return out;
  char id[32];
  // At most 31 characters are written, which leaves room for the closing zero; index 2 gives
  // "colhdr2".
  const auto end = fmt::format_to_n(id, sizeof(id) - 1, "colhdr{}", index);
  *end.out = '\0';
  ImGui::SetCursorScreenPos(ImVec2(rect.x, rect.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const bool shown = ImGui::BeginChild(id, ImVec2(rect.w, rect.h), false,
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                           ImGuiWindowFlags_NoBackground);
  // Popped as soon as the child has taken it, so popups and tooltips opened from the header keep
  // their normal padding.
  ImGui::PopStyleVar();
  if (shown) draw_header_row(column, rect, in, out);
  // ImGui requires EndChild even when BeginChild returned false.
  ImGui::EndChild();
  return out;
}
