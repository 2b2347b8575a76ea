#include "ui/menu_bar.h"

#include "shell/lang.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/text.h"
#include "ui/recording_menu.h"
#include "ui/ticker_search.h"
#include "ui/venue_picker.h"
#include "ui/widgets.h"
#include "venues/venue.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kEntryTextPx = 12.f;
constexpr Rgba kVersionColor{60, 90, 200, 255};
constexpr Rgba kUnreadBlue{60, 90, 200, 255};  // a new support reply
constexpr Rgba kRecordingColor{255, 128, 128, 255};
constexpr float kTickerBoxWidth = 80.f;
constexpr std::size_t kUpdateStatusChars = 60;

const InstrumentLists& no_lists() {
  static const InstrumentLists empty;
  return empty;
}

// A bar button with its own fill (the counted entries).
bool bar_button(const std::string& label, Rgba fill, bool enabled, const UiFonts* fonts) {
  TextSize size(fonts, kEntryTextPx);
  return filled_button(label, fill, enabled);
}

void flip(bool& flag) { flag = !flag; }

void update_entry(MenuBarState& state, const MenuBarIn& in, const Theme& theme, MenuBarOut& out) {
  const UpdateView& u = *in.update;
  if (!u.latest) {
    if (menu_toggle(tr("Обновление"), state.open.update, in.fonts)) flip(state.open.update);
    return;
  }
  const std::string label =
      u.installing ? fmt::format(fmt::runtime(tr("Обновление… {}%")), std::lround(u.progress * 100))
                   : fmt::format(fmt::runtime(tr("Обновить до {}")), *u.latest);
  const bool clicked = bar_button(label + "##update", faded(theme[AppColor::accent], 0.75), !u.installing, in.fonts);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    if (trim(u.notes).empty())
      hover_text(tr("установить новую версию и перезапустить терминал"));
    else
      hover_text(fmt::format(fmt::runtime(tr("Что нового:\n{}\n\nНажми — установится и терминал перезапустится")),
                             u.notes));
  }
  if (clicked && !u.installing) out.start_update = true;
  if (u.installing && !u.status.empty()) {
    TextSize size(in.fonts, kSmallTextPx);
    text_label(truncate_chars(u.status, kUpdateStatusChars), theme[AppColor::text_weak]);
  }
}

void recording_entry(const MenuBarIn& in, MenuBarOut& out) {
  if (!in.recording || !in.settings_dir) return;
  const bool running = current_recorder(*in.recording->current) != nullptr;
  const std::string label(recording_menu_label());
  // The size scope spans the whole menu: a font popped inside the menu's
  // own window would pop that window's texture, and ImGui aborts on the
  // next text it draws.
  TextSize size(in.fonts, kEntryTextPx);
  if (running) ImGui::PushStyleColor(ImGuiCol_Text, im_color(kRecordingColor));
  const bool open = ImGui::BeginMenu(label.c_str());
  if (running) ImGui::PopStyleColor();
  if (!open) return;
  std::string scratch;
  std::string& status = in.status ? *in.status : scratch;
  out.recording_started = draw_recording_menu_items(*in.recording, *in.settings_dir, in.bingx_swap_symbol, status);
  ImGui::EndMenu();
}

void window_entry(const MenuBarIn& in, MenuBarOut& out) {
  const std::string label(tr("Окно"));
  TextSize size(in.fonts, kEntryTextPx);  // over the whole menu, as above
  if (!ImGui::BeginMenu(label.c_str())) return;
  std::span<LadderColumn> columns;
  if (in.columns) columns = *in.columns;
  draw_window_menu_items(columns, out.window);
  if (in.logs_open || in.side_positions_open) ImGui::Separator();
  if (in.side_positions_open) {
    const std::string side(tr("Позиции и ордера сбоку"));
    if (ImGui::MenuItem(side.c_str(), nullptr, *in.side_positions_open)) flip(*in.side_positions_open);
  }
  if (in.logs_open) {
    const std::string logs(tr("Логи"));
    if (ImGui::MenuItem(logs.c_str(), nullptr, *in.logs_open)) flip(*in.logs_open);
  }
  ImGui::EndMenu();
}

void ticker_box(MenuBarState& state, const MenuBarIn& in, MenuBarOut& out) {
  const std::string hint(tr("тикер"));
  bool entered = false;
  {
    TextSize size(in.fonts, kEntryTextPx);
    ImGui::SetNextItemWidth(kTickerBoxWidth);
    entered = ImGui::InputTextWithHint("##ticker_search", hint.c_str(), &state.ticker_search,
                                       ImGuiInputTextFlags_EnterReturnsTrue);
  }
  if (!entered) return;
  std::span<const LadderColumn> columns;
  if (in.columns) columns = *in.columns;
  TickerSearchResult r = run_ticker_search(state.ticker_search, columns, in.connections,
                                           in.instruments ? *in.instruments : no_lists());
  out.ticker_pick = std::move(r.pick);
  if (r.clear_box) state.ticker_search.clear();
}

}  // namespace

std::string version_label() { return fmt::format(" VT {} ", kVersion); }

std::string ticker_search_venue(std::span<const LadderColumn> columns, std::span<const Connection> connections) {
  for (const LadderColumn& c : columns)
    if (c.sym().empty()) return c.ex();
  for (const Connection& c : connections) {
    if (!c.enabled) continue;
    if (const VenueInfo* info = venue_info(c.exchange)) return std::string(info->id);
    break;
  }
  return "borvex";
}

TickerSearchResult run_ticker_search(std::string_view text, std::span<const LadderColumn> columns,
                                     std::span<const Connection> connections, const InstrumentLists& lists) {
  TickerSearchResult r;
  const std::string query = normalize_ticker_query(text);
  if (query.empty()) return r;
  r.clear_box = true;
  const std::string venue = ticker_search_venue(columns, connections);
  if (const Instrument* hit = find_ticker(lists, venue, query)) {
    r.pick = *hit;
  } else {
    log_line(fmt::format(fmt::runtime(tr("тикер {} не найден")), query));
  }
  return r;
}

bool menu_toggle(std::string_view text, bool selected, const UiFonts* fonts) {
  TextSize size(fonts, kEntryTextPx);
  const std::string label(text);
  return ImGui::MenuItem(label.c_str(), nullptr, selected);
}

MenuBarOut draw_menu_bar(MenuBarState& state, const MenuBarIn& in) {
  MenuBarOut out;
  if (!ImGui::BeginMainMenuBar()) return out;
  static const Theme fallback = default_theme();
  const Theme& theme = in.theme ? *in.theme : fallback;
  const Rgba accent = theme[AppColor::accent];

  {
    TextSize size(in.fonts, kSmallTextPx);
    text_label(version_label(), kVersionColor);
  }
  if (in.has_settings && menu_toggle(tr("Настройки"), state.open.settings, in.fonts)) flip(state.open.settings);

  if (in.support_unread) {
    if (*in.support_unread > 0) {
      const std::string label = fmt::format(fmt::runtime(tr("Поддержка ({})")), *in.support_unread);
      if (bar_button(label + "##support", kUnreadBlue, true, in.fonts)) flip(state.open.support);
      hover_text(tr("новый ответ поддержки"));
    } else if (menu_toggle(tr("Поддержка"), state.open.support, in.fonts)) {
      flip(state.open.support);
    }
  }
  if (in.has_chat && menu_toggle(tr("Чат"), state.open.chat, in.fonts)) flip(state.open.chat);

  if (in.new_notices) {
    const std::string label = *in.new_notices > 0
                                  ? fmt::format(fmt::runtime(tr("Уведомления ({})")), *in.new_notices)
                                  : std::string(tr("Уведомления"));
    if (menu_toggle(label + "##notices", state.open.notices, in.fonts)) {
      flip(state.open.notices);
      out.notices_seen = true;
    }
  }

  if (in.running_scripts) {
    if (*in.running_scripts > 0) {
      const std::string label = fmt::format(fmt::runtime(tr("Скрипты ▶{}")), *in.running_scripts);
      if (bar_button(label + "##scripts", faded(accent, 0.6), true, in.fonts)) flip(state.open.scripts);
      hover_text(tr("работают скрипты; «Стоп все» — в окне или F12"));
    } else if (menu_toggle(tr("Скрипты"), state.open.scripts, in.fonts)) {
      flip(state.open.scripts);
    }
  }

  if (in.has_results && menu_toggle(tr("Финрез"), state.open.results, in.fonts)) {
    flip(state.open.results);
    state.results_marker = -1;
  }

  if (in.trades_count) {
    const std::string label = *in.trades_count > 0
                                  ? fmt::format(fmt::runtime(tr("Сделки ({})")), *in.trades_count)
                                  : std::string(tr("Сделки"));
    if (menu_toggle(label + "##trades", state.open.trades, in.fonts)) {
      flip(state.open.trades);
      state.trades_marker = -1;
    }
  }

  recording_entry(in, out);
  window_entry(in, out);
  if (in.update) update_entry(state, in, theme, out);
  if (in.has_help && menu_toggle("?", state.open.help, in.fonts)) flip(state.open.help);

  ticker_box(state, in, out);
  {
    TextSize size(in.fonts, kEntryTextPx);
    if (ImGui::Button(" + ##add_column")) out.window.add_column = true;
  }
  hover_text(tr("добавить колонку"));

  if (in.status && !in.status->empty()) {
    TextSize size(in.fonts, kSmallTextPx);
    text_label(truncate_chars(*in.status, kUpdateStatusChars), theme[AppColor::text_weak]);
  }

  draw_menu_clock(in.now_ms, in.offset_hours, in.fonts);
  ImGui::EndMainMenuBar();
  return out;
}
