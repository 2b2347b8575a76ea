#include "ui/results_cards.h"

#include "shell/lang.h"
#include "shell/time.h"
#include "ui/balances_grid.h"
#include "ui/widgets.h"
#include "venues/venue.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <type_traits>
#include <variant>

namespace {

constexpr float kHeaderPadX = 8.f, kHeaderPadY = 5.f;
constexpr float kBodyPad = 8.f;
constexpr float kToggleSize = kInteractHeight;
constexpr float kChipSize = 16.f;
constexpr float kNamePx = 14.f;
constexpr float kCardGap = 8.f;
constexpr int kTableColumns = kBalancesGridColumns;  // the rows are the balances grid's

Rgba connection_color(const Connection& c) { return Rgba{c.color[0], c.color[1], c.color[2], 255}; }

// The next item of the header line, centred on its height.
void header_item(float row_top, float row_h, float item_h) {
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + (row_h - item_h) / 2.f));
}

void header_text(std::string_view text, float px, Rgba color, const UiFonts* fonts, float row_top, float row_h) {
  TextSize size(fonts, px);
  header_item(row_top, row_h, ImGui::GetTextLineHeight());
  text_label(text, color);
}

void header_row(const ResultsCardsIn& in, const Connection& c, bool collapsed, std::int64_t since, float row_top,
                float row_h, float right_x) {
  const Theme& theme = *in.theme;
  if (ImGui::Button(collapsed ? "v" : "^", ImVec2(kToggleSize, kToggleSize))) {
    if (collapsed)
      std::erase(*in.collapsed, c.id);
    else
      in.collapsed->push_back(c.id);
  }
  header_item(row_top, row_h, kChipSize);
  color_chip("chip", connection_color(c), kChipSize, false);
  header_text(results_venue_label(c.exchange), kSmallTextPx, connection_color(c), in.fonts, row_top, row_h);
  header_text(c.name, kNamePx, theme[AppColor::text], in.fonts, row_top, row_h);
  header_text(results_since_text(since, in.tz_hours), kSmallTextPx, theme[AppColor::text_weak], in.fonts, row_top,
              row_h);
  if (in.reset_controls) {
    ImGui::SetCursorScreenPos(ImVec2(right_x, row_top));
    in.reset_controls(*in.finrez, c, since, right_x);
  }
}

std::optional<std::string> status_of(const FinrezValue& v) {
  return std::visit(
      [](const auto& r) -> std::optional<std::string> {
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, FinrezResult>)
          return r.status_text;
        else
          return r.error;
      },
      v);
}

void card_body(const ResultsCardsIn& in, const Connection& c, float width) {
  const Theme& theme = *in.theme;
  const bool listed = is_listed_venue(c.exchange);
  if (listed && !in.clients->contains(c.id)) {
    text_label(is_english() ? "API keys required: Settings → Connections" : "нужны API-ключи: Настройки → Подключения",
               theme[AppColor::text]);
    return;
  }
  if (!listed && c.exchange != "borvex") {
    text_label(tr("для этой биржи финрез ещё не подключён"), theme[AppColor::text]);
    return;
  }

  FinrezValue record = FinrezResult{};
  if (in.results)
    in.results->read([&](const std::map<std::uint32_t, FinrezValue>& m) {
      if (auto it = m.find(c.id); it != m.end()) record = it->second;
    });
  std::vector<std::string> hidden;
  if (auto it = in.finrez->find(c.id); it != in.finrez->end()) hidden = it->second.hidden;

  ImGui::PushStyleColor(ImGuiCol_TableRowBg, im_color(results_row_color(theme, true)));
  ImGui::PushStyleColor(ImGuiCol_TableRowBgAlt, im_color(results_row_color(theme, false)));
  const std::string grid = fmt::format("fin{}", c.id);
  if (ImGui::BeginTable(grid.c_str(), kTableColumns, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit,
                        ImVec2(width, 0.f))) {
    if (in.table) in.table(theme, hidden, record, *in.finrez, c, *in.finrez_changed);
    ImGui::EndTable();
  }
  ImGui::PopStyleColor(2);

  if (!hidden.empty()) {
    const std::string label =
        fmt::format(fmt::runtime(is_english() ? "show hidden ({})" : "показать скрытые ({})"), hidden.size());
    if (ImGui::Button(label.c_str())) {
      (*in.finrez)[c.id].hidden.clear();
      *in.finrez_changed = true;
    }
  }
  if (std::optional<std::string> status = status_of(record)) {
    TextSize size(in.fonts, kSmallTextPx);
    text_label(*status, theme[AppColor::text]);
  }
}

void card(const ResultsCardsIn& in, const Connection& c, bool collapsed, std::int64_t since, float width) {
  const Theme& theme = *in.theme;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float row_h = std::max({kToggleSize, kChipSize, kNamePx * 1.2f});
  const float header_h = row_h + 2 * kHeaderPadY;
  draw->AddRectFilled(top, ImVec2(top.x + width, top.y + header_h), im_u32(theme[AppColor::card_header]), 3.f,
                      ImDrawFlags_RoundCornersTop);

  ImGui::PushID(static_cast<int>(c.id));
  const float row_top = top.y + kHeaderPadY;
  ImGui::SetCursorScreenPos(ImVec2(top.x + kHeaderPadX, row_top));
  ImGui::BeginGroup();
  header_row(in, c, collapsed, since, row_top, row_h, top.x + width - kHeaderPadX);
  ImGui::EndGroup();

  float bottom = top.y + header_h;
  if (!collapsed) {
    ImGui::SetCursorScreenPos(ImVec2(top.x + kBodyPad, bottom + kBodyPad));
    ImGui::BeginGroup();
    card_body(in, c, width - 2 * kBodyPad);
    ImGui::EndGroup();
    bottom = std::max(bottom + 2 * kBodyPad, ImGui::GetItemRectMax().y + kBodyPad);
  }
  ImGui::PopID();
  draw->AddRect(top, ImVec2(top.x + width, bottom), im_u32(theme[AppColor::border]), 3.f, 0, 1.f);
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
  ImGui::Dummy(ImVec2(width, kCardGap));
}

}  // namespace

std::string results_venue_label(std::string_view venue) {
  const VenueInfo* row = venue_info(venue);
  if (!row) return "?";
  return fmt::format("{} {}", row->tag, row->kind);
}

std::string results_since_text(std::int64_t since, std::int64_t tz_hours) {
  return fmt::format(fmt::runtime(is_english() ? "since {}" : "с {}"), format_local_datetime(since, tz_hours));
}

Rgba results_row_color(const Theme& theme, bool first) { return first ? theme[AppColor::row_a] : theme[AppColor::row_b]; }

void results_card_list(const ResultsCardsIn& in, float width) {
  const Theme& theme = *in.theme;
  if (in.connections->empty()) {
    text_label(tr("нет подключений"), theme[AppColor::text_weak]);
    return;
  }
  const float card_width = std::max(1.f, width - 16.f);
  for (const Connection& c : *in.connections) {
    const bool collapsed = std::find(in.collapsed->begin(), in.collapsed->end(), c.id) != in.collapsed->end();
    const std::int64_t since = finrez_since(*in.finrez, c.id, in.tz_hours, in.now_ms);
    card(in, c, collapsed, since, card_width);
  }
}
