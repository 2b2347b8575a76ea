#include "ui/finrez_reset.h"

#include "shell/lang.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <string>
#include <string_view>

namespace {

float button_width(std::string_view caption) {
  const std::string text(caption);
  return ImGui::CalcTextSize(text.c_str(), nullptr, true).x + 2.f * ImGui::GetStyle().FramePadding.x;
}

// One button whose right edge is at `right`; returns the left edge of the
// next one to its left and whether it was clicked.
bool button_ending_at(float& right, float y, std::string_view caption, std::string_view hover) {
  const float w = button_width(caption);
  right -= w;
  ImGui::SetCursorScreenPos(ImVec2(right, y));
  const std::string text(caption);
  const bool clicked = ImGui::Button(text.c_str());
  hover_text(hover);
  right -= ImGui::GetStyle().ItemSpacing.x;
  return clicked;
}

}  // namespace

bool finrez_reset_controls(FinrezState& finrez, const Connection& connection, std::int64_t tz_hours,
                           std::int64_t now_ms, float right_x) {
  const FinrezEntry& entry = finrez.try_emplace(connection.id).first->second;
  const bool can_undo = entry.prev_reset_ms > 0;
  const float y = ImGui::GetCursorScreenPos().y;
  float right = right_x;
  ImGui::PushID("finrez_reset");
  bool changed = false;
  if (button_ending_at(right, y, tr("Сбросить финрез"), tr("считать финрез с этого момента"))) {
    finrez_reset(finrez, connection.id, tz_hours, now_ms);
    changed = true;
  }
  if (can_undo && button_ending_at(right, y, tr("отмена"), tr("вернуть предыдущую точку отсчёта"))) {
    changed = finrez_undo(finrez, connection.id) || changed;
  }
  ImGui::PopID();
  return changed;
}
