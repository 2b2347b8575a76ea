#include "ui/venue_picker.h"

#include "shell/lang.h"
#include "shell/text.h"
#include "ui/ticker_search.h"
#include "ui/widgets.h"
#include "venues/venue.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace {

constexpr Rgba kNoConnectionGrey{160, 160, 160, 255};
constexpr float kMenuButtonTextPx = 13.f;
constexpr float kTickerListWidth = 220.f, kTickerListHeight = 300.f;

const InstrumentLists& no_lists() {
  static const InstrumentLists empty;
  return empty;
}

// The point under the item just drawn, where its popup opens.
ImVec2 below_last_item() { return ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y); }

bool menu_button(const std::string& caption, const char* id, float width, float height, const UiFonts* fonts,
                 const Rgba* text_color = nullptr) {
  TextSize size(fonts, kMenuButtonTextPx);
  if (text_color) ImGui::PushStyleColor(ImGuiCol_Text, im_color(*text_color));
  ImGui::PushID(id);
  const bool clicked = ImGui::Button(caption.c_str(), ImVec2(width, height));
  ImGui::PopID();
  if (text_color) ImGui::PopStyleColor();
  return clicked;
}

// Called right before the popup's BeginPopup, after any hover text (a
// tooltip would take the position instead). BeginPopup clears it when the
// popup is closed, so it never leaks to another window.
void open_below(const char* popup, bool clicked, ImVec2 where) {
  if (clicked) ImGui::OpenPopup(popup);
  ImGui::SetNextWindowPos(where, ImGuiCond_Appearing);
}

void venue_menu(const LadderColumn& column, const PickerIn& in, PickerActions& out) {
  if (!ImGui::BeginPopup("##venue_menu")) return;
  bool any = false;
  for (const Connection& c : in.connections) {
    if (!c.enabled) continue;
    any = true;
    const VenueCaption badge = venue_button_caption(&c);
    std::string label = fmt::format("{}  {}", badge.text, connection_label(in.connections, c.id));
    if (c.view_only) label += tr(" (просмотр)");
    ImGui::PushID(static_cast<int>(c.id));
    if (ImGui::Selectable(label.c_str(), c.id == column.conn)) out.connection_change = c.id;
    ImGui::PopID();
  }
  if (!any) text_label(tr("нет подключённых бирж"));
  ImGui::EndPopup();
}

void coin_menu(LadderColumn& column, const PickerIn& in, PickerActions& out) {
  if (!ImGui::BeginPopup("##coin_menu")) {
    column.picker_open = false;
    return;
  }
  if (!column.picker_open) {
    // A fresh search each time the menu opens, typed straight into the field.
    column.picker_coin_filter.clear();
    ImGui::SetKeyboardFocusHere();
  }
  column.picker_open = true;
  const std::string hint(tr("тикер: BTC, ETH, DOGE..."));
  ImGui::SetNextItemWidth(kTickerListWidth);
  ImGui::InputTextWithHint("##coin_search", hint.c_str(), &column.picker_coin_filter);

  const InstrumentLists& lists = in.instruments ? *in.instruments : no_lists();
  std::vector<const Instrument*> rows;
  if (auto it = lists.find(column.ex()); it != lists.end())
    filter_tickers(it->second, normalize_ticker_query(column.picker_coin_filter), rows);
  if (draw_ticker_list(rows, column.sym(), column.ex(), lists, kTickerListWidth, kTickerListHeight, out.pick))
    column.picker_open = false;
  ImGui::EndPopup();
}

void step_menu(const LadderColumn& column, PickerActions& out) {
  if (!ImGui::BeginPopup("##step_menu")) return;
  for (std::uint32_t f : kCompressionFactors) {
    std::string label = compression_caption(f);
    if (column.feed.tick > 0) label += fmt::format("  ({})", fmt_num(f * column.feed.tick));
    ImGui::PushID(static_cast<int>(f));
    if (ImGui::Selectable(label.c_str(), f == column.factor)) out.step_change = f;
    ImGui::PopID();
  }
  ImGui::EndPopup();
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

bool is_narrow_header(float width) { return width < kNarrowHeaderWidth; }

const Connection* column_connection(std::span<const Connection> connections, std::uint32_t conn) {
  for (const Connection& c : connections)
    if (c.id == conn && c.enabled) return &c;
  return nullptr;
}

VenueCaption venue_button_caption(const Connection* connection) {
  if (!connection) return {"?", kNoConnectionGrey};
  const Rgba color{connection->color[0], connection->color[1], connection->color[2], 255};
  const VenueInfo* info = venue_info(connection->exchange);
  if (!info) return {"?", color};
  return {fmt::format("{} {}", info->tag, info->kind), color};
}

std::string venue_button_hover(const Connection* connection) {
  if (!connection) return std::string(tr("выбрать биржу"));
  const std::string_view view_only = connection->view_only ? tr(" (только просмотр)") : std::string_view();
  return fmt::format(fmt::runtime(tr("{}{} — нажми, чтобы сменить биржу")), connection->name, view_only);
}

std::string coin_button_caption(std::string_view sym, bool narrow) {
  if (sym.empty()) return std::string(tr("выбрать монету"));
  constexpr std::string_view kSwap = "-SWAP-USDT", kUsdt = "USDT";
  if (sym.ends_with(kSwap)) sym.remove_suffix(kSwap.size());
  if (narrow) {
    if (sym.ends_with(kUsdt)) sym.remove_suffix(kUsdt.size());
    while (!sym.empty() && (sym.back() == '-' || sym.back() == '/' || sym.back() == '_')) sym.remove_suffix(1);
  }
  return std::string(sym);
}

std::string compression_caption(std::uint32_t factor) { return fmt::format("{}x", factor); }

std::string compression_hover(std::uint32_t factor, double tick) {
  return fmt::format(fmt::runtime(tr("сжатие стакана: шаг {}")), fmt_num(factor * tick));
}

void filter_tickers(std::span<const Instrument> list, std::string_view query, std::vector<const Instrument*>& out) {
  out.clear();
  for (const Instrument& i : list)
    if (starts_with(i.symbol, query)) out.push_back(&i);
  if (query.empty()) return;
  for (const Instrument& i : list)
    if (!starts_with(i.symbol, query) && i.symbol.find(query) != std::string::npos) out.push_back(&i);
}

const Instrument* find_ticker(const InstrumentLists& lists, std::string_view venue_id, std::string_view query) {
  if (query.empty()) return nullptr;
  auto it = lists.find(venue_id);
  if (it == lists.end()) return nullptr;
  const std::vector<Instrument>& list = it->second;
  auto prefix = std::find_if(list.begin(), list.end(), [&](const Instrument& i) { return starts_with(i.symbol, query); });
  if (prefix != list.end()) return &*prefix;
  auto inside = std::find_if(list.begin(), list.end(),
                             [&](const Instrument& i) { return i.symbol.find(query) != std::string::npos; });
  return inside != list.end() ? &*inside : nullptr;
}

std::string_view ticker_list_empty_text(const InstrumentLists& lists, std::string_view venue_id) {
  if (lists.find(venue_id) != lists.end()) return tr("Тикеры не найдены");
  return tr("Список инструментов пока недоступен");
}

bool draw_ticker_list(std::span<const Instrument* const> tickers, std::string_view current_symbol,
                      std::string_view venue_id, const InstrumentLists& lists, float width, float height,
                      std::optional<Instrument>& chosen) {
  bool picked = false;
  ImGui::BeginChild("##tickers", ImVec2(width, height));
  if (tickers.empty()) {
    text_label(ticker_list_empty_text(lists, venue_id));
  } else {
    const int rows = static_cast<int>(std::min(tickers.size(), kMaxTickerRows));
    ImGuiListClipper clipper;
    clipper.Begin(rows);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const Instrument& instrument = *tickers[static_cast<std::size_t>(i)];
        ImGui::PushID(i);
        if (ImGui::Selectable(instrument.symbol.c_str(), instrument.symbol == current_symbol)) {
          chosen = instrument;
          picked = true;
        }
        ImGui::PopID();
      }
    }
  }
  ImGui::EndChild();
  if (picked) ImGui::CloseCurrentPopup();
  return picked;
}

PickerActions venue_coin_picker_menu(LadderColumn& column, const PickerIn& in) {
  PickerActions out;
  const bool narrow = is_narrow_header(in.header_width);
  const Connection* connection = column_connection(in.connections, column.conn);

  const VenueCaption venue = venue_button_caption(connection);
  const bool venue_clicked = menu_button(venue.text, "##venue", 0, in.row_height, in.fonts, &venue.color);
  const ImVec2 venue_below = below_last_item();
  if (ImGui::IsItemHovered()) hover_text(venue_button_hover(connection));  // built only when shown
  open_below("##venue_menu", venue_clicked, venue_below);
  venue_menu(column, in, out);

  ImGui::SameLine();
  // A ticker fits the fixed width; the caption asking for a coin is sized
  // to itself, so it is never cut ("выбрать монет").
  const float coin_w = column.sym().empty() ? 0.f : narrow ? kCoinButtonNarrow : kCoinButtonWide;
  const bool coin_clicked =
      menu_button(coin_button_caption(column.sym(), narrow), "##coin", coin_w, in.row_height, in.fonts);
  open_below("##coin_menu", coin_clicked, below_last_item());
  coin_menu(column, in, out);

  ImGui::SameLine();
  const bool step_clicked = menu_button(compression_caption(column.factor), "##step", 0, in.row_height, in.fonts);
  const ImVec2 step_below = below_last_item();
  if (ImGui::IsItemHovered()) hover_text(compression_hover(column.factor, column.feed.tick));
  open_below("##step_menu", step_clicked, step_below);
  step_menu(column, out);
  return out;
}
