#include "ui/size_editor.h"

#include "shell/lang.h"
#include "shell/text.h"
#include "ui/widgets.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The quick choices of the leverage popup, up to the instrument's maximum.
constexpr std::uint32_t kLeverageChoices[] = {1, 2, 3, 5, 10, 20, 25, 50, 75, 100, 125};

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

Rgba theme_color(const SizeEditorIn& in, AppColor c) {
  if (in.theme) return (*in.theme)[c];
  static const Theme fallback = default_theme();
  return fallback[c];
}

// The field that takes a preset button's place while it is edited. It asks
// for the keyboard once, when the edit begins; the edit ends on Escape or
// when the field lets the keyboard go (Enter, a click elsewhere).
void preset_field(LadderColumn& column, const SizeEditorIn& in) {
  std::string& text = column.size_edit->second;
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID focus_key = ImGui::GetID("##preset_focus");
  if (!storage->GetBool(focus_key)) {
    storage->SetBool(focus_key, true);
    ImGui::SetKeyboardFocusHere();
  }
  const float width = std::max(40.f, ImGui::CalcTextSize(text.c_str()).x + 12.f);
  ImGui::SetNextItemWidth(width);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, std::max(0.f, (in.row_height - ImGui::GetFontSize()) / 2)));
  ImGui::InputText("##preset_edit", &text, ImGuiInputTextFlags_AutoSelectAll);
  ImGui::PopStyleVar();
  const bool deactivated = ImGui::IsItemDeactivated();
  if (key_pressed(ImGuiKey_Escape)) {
    end_preset_edit(column, false);
  } else if (deactivated) {
    end_preset_edit(column, true);
  }
}

// The leverage popup: a field for the number, the quick choices, "OK".
std::optional<std::uint32_t> leverage_popup(LadderColumn& column, const SizeEditorIn& in) {
  std::optional<std::uint32_t> chosen;
  if (!ImGui::BeginPopup("lev")) return chosen;
  if (key_pressed(ImGuiKey_Escape)) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return chosen;
  }
  const std::uint32_t max = std::max<std::uint32_t>(in.max_leverage, 1);
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(60.f);
  const bool enter = ImGui::InputText("##lev_text", &column.size_input,
                                      ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::SameLine();
  const bool ok = ImGui::Button("OK");
  ImGui::SameLine();
  ImGui::TextDisabled("1..%u", max);
  if (enter || ok) chosen = read_leverage_text(column.size_input, max);
  int in_row = 0;
  for (std::uint32_t v : kLeverageChoices) {
    if (v > max) break;
    if (in_row++ % 6 != 0) ImGui::SameLine();
    const std::string label = leverage_caption(v);
    if (ImGui::Button(label.c_str(), ImVec2(40.f, 0))) chosen = v;
  }
  if (chosen) {
    column.lev = *chosen;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  return chosen;
}

}  // namespace

std::span<std::string> active_presets(LadderColumn& column) {
  if (column.qty_usd) return column.usd_presets;
  return column.coin_presets;
}

std::span<const std::string> active_presets(const LadderColumn& column) {
  if (column.qty_usd) return column.usd_presets;
  return column.coin_presets;
}

bool preset_is_current(std::string_view preset, std::string_view qty) { return trim(qty) == preset; }

std::optional<std::string> read_preset_text(std::string_view typed) {
  std::string text(typed);
  std::replace(text.begin(), text.end(), ',', '.');
  const std::string_view number = trim(text);
  if (number.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  if (!std::isfinite(v) || !(v > 0)) return std::nullopt;
  std::string out = fmt_num(v);
  if (out == "0") return std::nullopt;
  return out;
}

bool end_preset_edit(LadderColumn& column, bool store) {
  std::optional<std::pair<std::size_t, std::string>> edit = std::move(column.size_edit);
  column.size_edit.reset();
  if (!store || !edit) return false;
  std::span<std::string> presets = active_presets(column);
  if (edit->first >= presets.size()) return false;
  std::optional<std::string> text = read_preset_text(edit->second);
  if (!text) return false;
  std::string& preset = presets[edit->first];
  if (preset_is_current(preset, column.qty)) column.qty = *text;
  preset = std::move(*text);
  return true;
}

void switch_size_unit(LadderColumn& column) {
  column.qty_usd = !column.qty_usd;
  column.size_edit.reset();
  std::span<const std::string> presets = active_presets(std::as_const(column));
  if (!presets.empty()) column.qty = presets.front();
}

std::string leverage_caption(std::uint32_t lev) { return fmt::format("{}X", lev); }

std::optional<std::uint32_t> read_leverage_text(std::string_view typed, std::uint32_t max_leverage) {
  const std::string_view digits = trim(typed);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range || v > std::numeric_limits<std::uint32_t>::max())
    v = std::numeric_limits<std::uint32_t>::max();
  else if (ec != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return clamp_column_leverage(static_cast<std::uint32_t>(v), max_leverage);
}

std::optional<std::uint32_t> draw_size_editor(LadderColumn& column, const SizeEditorIn& in) {
  ImVec2 below;
  {
    TextSize size(in.fonts, in.text_px);
    const std::string_view qty_hint = tr("двойной клик — изменить");
    std::span<std::string> presets = active_presets(column);
    const Rgba normal = theme_color(in, AppColor::text), strong = theme_color(in, AppColor::text_strong);
    bool first = true;
    auto next = [&] {
      if (!first) ImGui::SameLine(0, in.spacing);
      first = false;
    };

    for (std::size_t i = 0; i < presets.size(); ++i) {
      next();
      ImGui::PushID(static_cast<int>(i));
      if (column.size_edit && column.size_edit->first == i) {
        preset_field(column, in);
        ImGui::PopID();
        continue;
      }
      const std::string& preset = presets[i];
      ImGui::PushStyleColor(ImGuiCol_Text, im_color(preset_is_current(preset, column.qty) ? strong : normal));
      const bool clicked = ImGui::Button(preset.c_str(), ImVec2(0, in.row_height));
      ImGui::PopStyleColor();
      hover_text(qty_hint);
      if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        column.size_edit.emplace(i, preset);
        ImGui::GetStateStorage()->SetBool(ImGui::GetID("##preset_focus"), false);
      } else if (clicked) {
        column.qty = preset;
      }
      ImGui::PopID();
    }

    next();
    const char* unit = column.qty_usd ? "USD##unit" : "COIN##unit";
    if (ImGui::Button(unit, ImVec2(0, in.row_height))) switch_size_unit(column);
    hover_text(tr("размер ордера в USD или в монетах"));

    next();
    const std::string lev_label = leverage_caption(column.lev) + "##lev_button";
    const bool open_before = ImGui::IsPopupOpen("lev");
    const bool lev_clicked = ImGui::Button(lev_label.c_str(), ImVec2(0, in.row_height));
    below = ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    // The press on the button already closes an open popup (a click outside
    // it); remembered at the press, so that the release does not reopen it.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID was_open = ImGui::GetID("##lev_was_open");
    if (ImGui::IsItemActivated()) storage->SetBool(was_open, open_before);
    if (lev_clicked) {
      column.size_input = fmt::format("{}", column.lev);
      if (!storage->GetBool(was_open)) ImGui::OpenPopup("lev");
      storage->SetBool(was_open, false);
    }
    if (!in.sends.empty()) {
      next();
      ImGui::AlignTextToFramePadding();
      text_label(in.sends, theme_color(in, AppColor::text_weak));
      hover_text(tr("столько уйдёт на биржу: размер в целых шагах количества"));
    }
  }  // the popup is drawn at the screen's own text size
  ImGui::SetNextWindowPos(below, ImGuiCond_Appearing);
  return leverage_popup(column, in);
}
