#include "ui/widgets.h"

#include "shell/lang.h"
#include "ui/widgets_text.h"
#include "venues/venue.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {

ImFont* nearest_font(const UiFonts* fonts, float px) {
  if (!fonts || !fonts->body) return ImGui::GetFont();
  if (px < 12.f && fonts->small) return fonts->small;
  if (px >= 15.f && fonts->heading) return fonts->heading;
  return fonts->body;
}

}  // namespace

// The size goes through the font's own scale rather than the window's, so a
// menu that opens inside the scope is not left scaled after it ends.
TextSize::TextSize(const UiFonts* fonts, float px) : font_(nearest_font(fonts, px)) {
  old_scale_ = font_->Scale;
  font_->Scale = font_->FontSize > 0 ? px / font_->FontSize : 1.f;
  ImGui::PushFont(font_);
}

TextSize::~TextSize() {
  font_->Scale = old_scale_;
  ImGui::PopFont();
}

ImVec4 im_color(Rgba c) { return ImVec4(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f); }
unsigned im_u32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

void hover_text(std::string_view text) {
  if (text.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::EndTooltip();
}

void text_label(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

void text_label(std::string_view text, Rgba color) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_color(color));
  text_label(text);
  ImGui::PopStyleColor();
}

bool filled_button(std::string_view label, Rgba fill, bool enabled) {
  const Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255};
  ImGui::PushStyleColor(ImGuiCol_Button, im_color(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_color(blend(fill, white, kBlendStep)));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, im_color(blend(fill, black, kBlendStep)));
  if (!enabled) ImGui::BeginDisabled();
  const std::string text(label);
  const bool clicked = ImGui::Button(text.c_str());
  if (!enabled) ImGui::EndDisabled();
  ImGui::PopStyleColor(3);
  return clicked && enabled;
}

bool accent_button(std::string_view label, const Theme& theme) {
  return filled_button(label, theme[AppColor::accent]);
}

bool hide_values_toggle(std::span<const std::string> hidden, std::string_view column) {
  const ToggleTexts texts = hide_toggle_texts(hidden, column);
  ImGui::PushID(column.data(), column.data() + column.size());
  const std::string caption(tr(texts.caption));
  const bool clicked = ImGui::SmallButton(caption.c_str());
  hover_text(tr(texts.hover));
  ImGui::PopID();
  return clicked;
}

void settings_row(std::string_view label, const std::function<void()>& content) {
  const std::string id(label);
  ImGui::PushID(id.c_str());
  ImGui::BeginGroup();
  ImGui::AlignTextToFramePadding();
  text_label(label);
  ImGui::SameLine();
  if (content) content();
  ImGui::EndGroup();
  ImGui::PopID();
  ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 4.f));
}

void section_separator(const Theme& theme) {
  ImGui::Dummy(ImVec2(0, 4.f));
  ImGui::PushStyleColor(ImGuiCol_Separator, im_color(theme[AppColor::separator]));
  ImGui::Separator();
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 6.f));
}

void framed_block(const Theme& theme, const std::function<void()>& body) {
  constexpr float kPad = 8.f;
  ImGui::Dummy(ImVec2(0, 2));
  ImGui::Indent(kPad);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 2));
  if (body) body();
  ImGui::Dummy(ImVec2(0, 2));
  ImGui::EndGroup();
  ImGui::Unindent(kPad);
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  const float right = std::max(hi.x + kPad, ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x);
  ImGui::GetWindowDrawList()->AddRect(ImVec2(lo.x - kPad, lo.y - 4), ImVec2(right, hi.y + 4),
                                      im_u32(theme[AppColor::border]), 4.f);
  ImGui::Dummy(ImVec2(0, 4));
}

bool color_chip(const char* id, Rgba color, float size, bool selected) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(size, size));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  color.a = 255;
  dl->AddRectFilled(p, ImVec2(p.x + size, p.y + size), im_u32(color), 3.f);
  if (selected)
    dl->AddRect(ImVec2(p.x - 2.f, p.y - 2.f), ImVec2(p.x + size + 2.f, p.y + size + 2.f),
                ImGui::GetColorU32(ImGuiCol_Text), 5.f, 0, 1.5f);
  return clicked;
}

std::string connection_label(std::span<const Connection> connections, std::uint32_t id) {
  auto it = std::find_if(connections.begin(), connections.end(), [id](const Connection& c) { return c.id == id; });
  if (it == connections.end()) return "—";
  if (!it->name.empty()) return it->name;
  if (const VenueInfo* info = venue_info(it->exchange)) return std::string(info->name);
  return it->exchange;
}

Rgba faded(Rgba c, double factor) {
  const double a = std::round(c.a * factor);
  c.a = static_cast<std::uint8_t>(std::clamp(std::isnan(a) ? 0.0 : a, 0.0, 255.0));
  return c;
}
