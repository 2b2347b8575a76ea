#include "ui/hotkeys_tab.h"

#include "shell/lang.h"
#include "shell/text.h"
#include "ui/hotkeys_file.h"
#include "ui/screen_state.h"
#include "ui/widgets.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace {

constexpr float kSearchW = 420.f, kSearchH = 30.f;
constexpr float kResetW = 90.f, kResetH = 30.f;
constexpr float kKeyButtonW = 200.f;
constexpr float kSpacing = 6.f;

// Lower case for what the labels and keys hold: ASCII and the Russian
// alphabet (Ё included); other bytes pass unchanged.
std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      continue;
    }
    if (i + 1 < text.size() && (c == 0xD0 || c == 0xD1)) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      unsigned cp = ((c & 0x1Fu) << 6) | (d & 0x3Fu);
      if (cp >= 0x410 && cp <= 0x42F) cp += 0x20;       // А..Я
      else if (cp >= 0x400 && cp <= 0x40F) cp += 0x50;  // Ѐ..Џ, Ё among them
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

std::optional<std::filesystem::path> hotkeys_file(const ScreenState& s) {
  if (!s.settings_dir) return std::nullopt;
  return *s.settings_dir / "hotkeys.json";
}

void save_table(ScreenState& s) {
  Result<> r = save_hotkeys_to(hotkeys_file(s), s.hotkeys);
  if (!r.ok()) screen_log(s, fmt::format("hotkeys.json: {}", r.error()));
}

void stop_capture(ScreenState& s) {
  s.hotkey_state.capture_id.reset();
  s.hotkey_state.capture_mods = KeyMods{};
  s.settings_window.capture_refusal.clear();
}

// The search field and "Сброс". True when the table was reset.
bool top_row(ScreenState& s) {
  const std::string hint(tr("Поиск по горячим клавишам..."));
  ImGui::SetNextItemWidth(kSearchW);
  // The field's height comes from its frame padding.
  const float pad_y = std::max(0.f, (kSearchH - ImGui::GetFontSize()) * 0.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad_y));
  ImGui::InputTextWithHint("##hotkey_search", hint.c_str(), &s.settings_window.hotkey_search);
  ImGui::PopStyleVar();
  ImGui::SameLine();
  const std::string reset(tr("Сброс"));
  const bool clicked = ImGui::Button(reset.c_str(), ImVec2(kResetW, kResetH));
  hover_text(tr("вернуть клавиши по умолчанию"));
  if (!clicked) return false;
  s.hotkeys = default_hotkeys();
  stop_capture(s);
  save_table(s);
  return true;
}

void hotkey_row(ScreenState& s, std::size_t i, const HotkeyAction& action) {
  HotkeyBinding& binding = s.hotkeys.at(i);
  const std::string id(action.id);
  ImGui::PushID(id.c_str());
  ImGui::Checkbox("##on", &binding.on);
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  text_label(tr(action.label));
  if (!action.description.empty()) hover_text(tr(action.description));
  const bool capturing = s.hotkey_state.capture_id == action.id;
  const std::string shown = capturing ? std::string(tr("нажми клавишу (Esc — отмена)"))
                            : binding.key.empty() ? std::string("—")
                                                  : key_combo_text(binding.key);
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SameLine(std::max(ImGui::GetCursorPosX() + kSpacing, right - kKeyButtonW));
  const std::string button = shown + "##key";
  if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, im_color(s.theme[AppColor::accent]));
  const bool clicked = ImGui::Button(button.c_str(), ImVec2(kKeyButtonW, 0));
  if (capturing) ImGui::PopStyleColor();
  if (clicked) {
    s.hotkey_state.capture_id = id;
    s.hotkey_state.capture_mods = KeyMods{};
    s.settings_window.capture_refusal.clear();
  }
  ImGui::PopID();
}

}  // namespace

bool hotkey_row_matches(const HotkeyAction& action, const HotkeyBinding& binding, std::string_view search) {
  const std::string needle = lower_text(trim_unicode_space(search));
  if (needle.empty()) return true;
  return contains(lower_text(action.id), needle) || contains(lower_text(tr(action.label)), needle) ||
         contains(lower_text(action.label), needle) || contains(lower_text(binding.key), needle) ||
         contains(lower_text(key_combo_text(binding.key)), needle);
}

void hotkeys_tab(ScreenState& s) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kSpacing, kSpacing));
  const HotkeyTable before = s.hotkeys;
  const bool reset = top_row(s);
  // A capture whose row is gone (a reset) has nothing to wait for.
  if (!s.hotkey_state.capture_id) s.settings_window.capture_refusal.clear();
  if (!s.settings_window.capture_refusal.empty()) text_label(s.settings_window.capture_refusal, s.theme[AppColor::error]);
  if (ImGui::BeginChild("hotkey_rows", ImVec2(0, 0), false)) {
    const auto actions = hotkey_actions();
    for (std::size_t i = 0; i < actions.size(); ++i)
      if (hotkey_row_matches(actions[i], s.hotkeys.at(i), s.settings_window.hotkey_search))
        hotkey_row(s, i, actions[i]);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  if (!reset && !(s.hotkeys == before)) save_table(s);
}

std::vector<HelpRow> help_rows(const HotkeyTable& table) {
  std::vector<HelpRow> rows;
  const auto actions = hotkey_actions();
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const HotkeyBinding& b = table.at(i);
    if (!b.on || b.key.empty()) continue;
    rows.push_back({key_combo_text(b.key), std::string(tr(actions[i].label))});
  }
  rows.push_back({std::string(tr("ЛКМ / ПКМ по стакану")), std::string(tr("лимитная покупка / продажа по цене строки"))});
  rows.push_back({std::string(tr("Колесо мыши")), std::string(tr("прокрутка цен"))});
  return rows;
}

void help_body(const HotkeyTable& table, const ScreenState& s) {
  const std::vector<HelpRow> rows = help_rows(table);
  // 24 × 6 points between the cells' contents.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(12.f, 3.f));
  if (ImGui::BeginTable("help_grid", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    for (const HelpRow& r : rows) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      text_label(r.key, s.theme[AppColor::text_strong]);
      ImGui::TableSetColumnIndex(1);
      text_label(r.label);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 6.f));
  TextSize small(&s.fonts, kSmallTextPx);
  text_label(tr("Назначить клавиши: Настройки → Горячие клавиши"), s.theme[AppColor::text_weak]);
}
