#include "ui/settings_sections.h"

#include "shell/lang.h"

#include <fmt/format.h>
#include <imgui.h>

#include <string>

namespace {

// Colours are edited as straight RGBA; the theme keeps bytes.
bool edit_colour(std::string_view key, Rgba& c) {
  float v[4] = {c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f};
  const std::string label(key);
  if (!ImGui::ColorEdit4(label.c_str(), v, ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_Uint8))
    return false;
  auto byte = [](float f) {
    const float x = f * 255.f + 0.5f;
    return static_cast<std::uint8_t>(x <= 0 ? 0 : x >= 255 ? 255 : x);
  };
  const Rgba next{byte(v[0]), byte(v[1]), byte(v[2]), byte(v[3])};
  if (next == c) return false;
  c = next;
  return true;
}

template <std::size_t N>
bool colour_list(const std::array<std::string_view, N>& keys, std::array<Rgba, N>& colours) {
  bool changed = false;
  for (std::size_t i = 0; i < N; ++i) changed = edit_colour(keys[i], colours[i]) || changed;
  return changed;
}

}  // namespace

void collapsible_section(std::string_view key, std::string_view title, const std::function<void()>& body) {
  // "###key": the id is the key alone, the visible label the title.
  const std::string label = fmt::format("{}###{}", title, key);
  if (ImGui::CollapsingHeader(label.c_str(), ImGuiTreeNodeFlags_Framed) && body) body();
}

bool show_color_sections(Theme& theme) {
  bool changed = false;
  collapsible_section("colors_app", tr("Цвета терминала"),
                      [&] { changed = colour_list(kAppColorKeys, theme.app) || changed; });
  collapsible_section("colors_chart", tr("Цвета графиков"),
                      [&] { changed = colour_list(kChartColorKeys, theme.chart) || changed; });
  return changed;
}

bool ladder_view_section(const std::function<void()>& body, Theme& theme) {
  collapsible_section("ladder_view", tr("Стакан и лента"), body);
  return show_color_sections(theme);
}

bool ladder_view_prefs_body(LadderViewPrefs& prefs) {
  bool changed = false;
  const std::string row_h = std::string(tr("Высота строки")) + "##row_h";
  changed |= ImGui::SliderFloat(row_h.c_str(), &prefs.row_h, 11.f, 24.f, "%.0f px");
  const std::string money = std::string(tr("Объёмы в долларах")) + "##vol_money";
  changed |= ImGui::Checkbox(money.c_str(), &prefs.volume_in_money);
  int minutes = static_cast<int>(prefs.cluster_minutes);
  const std::string cl = std::string(tr("Кластер, минут")) + "##cluster_min";
  if (ImGui::SliderInt(cl.c_str(), &minutes, 1, 60)) {
    prefs.cluster_minutes = static_cast<std::uint32_t>(minutes < 1 ? 1 : minutes);
    changed = true;
  }
  return changed;
}
