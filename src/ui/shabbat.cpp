#include "ui/shabbat.h"

#include "shell/lang.h"
#include "ui/connecting.h"
#include "ui/frame_jobs.h"
#include "ui/script_queue.h"
#include "venues/venue.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t kMsPerHour = 3'600'000;
constexpr std::int64_t kMsPerDay = 86'400'000;

// The veil's colours, straight alpha.
constexpr ImU32 kCardFill = IM_COL32(200, 30, 40, 255);
constexpr ImU32 kCardOutline = IM_COL32(255, 210, 210, 255);
constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);

void start_shabbat(ScreenState& s) {
  stop_screen_scripts(s);
  s.shabbat_restore.clear();
  for (Connection& c : s.connections) {
    if (!c.enabled) continue;
    s.shabbat_restore.push_back(c.id);
    c.enabled = false;
    for (LadderColumn& column : s.columns)
      if (column.conn == c.id) stop_column_feed(column.feed);
  }
  // The clients, their private streams and pending checks go; the lists
  // are emptied whole below.
  for (std::uint32_t id : s.shabbat_restore) disconnect_connection(s, id);
  if (s.shabbat_restore.empty()) return;
  s.open_orders->set({});
  s.positions->set({});
  s.frame_orders.clear();
  s.frame_positions.clear();
  screen_log(s, tr("Шабат: торговля запрещена, подключения отключены до воскресенья"));
}

void end_shabbat(ScreenState& s) {
  std::vector<std::uint32_t> ids = std::move(s.shabbat_restore);
  s.shabbat_restore.clear();
  for (std::uint32_t id : ids) {
    for (Connection& c : s.connections)
      if (c.id == id) c.enabled = true;
  }
  start_column_feeds(s);
  // Only keys typed or loaded this session connect again; a connection
  // without them stays switched on, with its public feeds alone.
  for (std::uint32_t id : ids) {
    if (s.clients.contains(id) || !is_listed_venue(connection_venue_id(s.connections, id))) continue;
    auto keys = s.key_texts.find(id);
    if (keys == s.key_texts.end() || keys->second.api_key.empty()) continue;
    // Copies: connecting may write key_texts.
    const std::string key = keys->second.api_key, secret = keys->second.api_secret;
    connect_connection(s, id, key, secret);
  }
  s.balances_due = true;
  screen_log(s, tr("Шабат окончен: подключения восстановлены"));
}

ImVec2 text_size(ImFont* font, float px, std::string_view text) {
  return font->CalcTextSizeA(px, 1e9f, 0, text.data(), text.data() + text.size());
}

}  // namespace

int display_weekday(std::int64_t unix_ms, std::int64_t tz_hours) {
  const std::int64_t shifted = unix_ms + tz_hours * kMsPerHour;
  std::int64_t day = shifted / kMsPerDay;
  if (shifted % kMsPerDay < 0) --day;  // rounded down, also before 1970
  // 1 January 1970 was a Thursday: day 0 is weekday 4.
  return static_cast<int>(((day + 4) % 7 + 7) % 7);
}

bool is_shabbat(std::int64_t unix_ms, std::int64_t tz_hours) { return display_weekday(unix_ms, tz_hours) == 6; }

void shabbat_step(ScreenState& s) {
  if (!s.shabbat_mode) return;
  const bool now = is_shabbat(s.clock.wall_ms(), s.tz_hours);
  if (now == s.shabbat_active) return;
  s.shabbat_active = now;
  if (now)
    start_shabbat(s);
  else
    end_shabbat(s);
}

std::string_view shabbat_refusal(ShabbatGate gate) {
  switch (gate) {
    case ShabbatGate::trading:
      return tr("Шабат: торговля запрещена до воскресенья");
    case ShabbatGate::connecting:
      return tr("Шабат: подключения запрещены до воскресенья");
    case ShabbatGate::scripts:
      return tr("Шабат: скрипты не запускаются до воскресенья");
  }
  return {};
}

std::optional<std::string_view> shabbat_block(const ScreenState& s, ShabbatGate gate) {
  if (!s.shabbat_active) return std::nullopt;
  return shabbat_refusal(gate);
}

void draw_shabbat_veil(ScreenState& s) {
  if (!s.shabbat_active || s.menu.open.settings) {
    s.shabbat_veil = 0;
    return;
  }
  ImGuiIO& io = ImGui::GetIO();
  s.shabbat_veil = std::min(1.f, s.shabbat_veil + io.DeltaTime / 0.8f);
  const float a = s.shabbat_veil;
  const ImVec2 screen = io.DisplaySize;

  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(screen);
  ImGui::SetNextWindowFocus();  // above every other window, so it takes the clicks
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoNav;
  const bool open = ImGui::Begin("##shabbat_veil", nullptr, flags);
  ImGui::PopStyleVar(2);
  if (!open) {
    ImGui::End();
    return;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const int dim = std::min(255, static_cast<int>(a * 200.f));
  dl->AddRectFilled(ImVec2(0, 0), screen, IM_COL32(0, 0, 0, dim));

  const float card_w = std::min(0.8f * screen.x, 1100.f);
  const float card_h = 260.f;
  const float left = (screen.x - card_w) * 0.5f;
  // From 260 points above the screen to 130 points above the middle.
  const float top = -260.f + a * (screen.y * 0.5f - 130.f + 260.f);
  const ImVec2 c0(left, top), c1(left + card_w, top + card_h);
  dl->AddRectFilled(c0, c1, kCardFill, 16.f);
  dl->AddRect(c0, c1, kCardOutline, 16.f, 0, 4.f);

  ImFont* font = s.fonts.heading ? s.fonts.heading : ImGui::GetFont();
  const float mid_x = left + card_w * 0.5f, mid_y = top + card_h * 0.5f;
  const std::string_view hello = tr("Шалом Шабат");
  const ImVec2 hs = text_size(font, 64.f, hello);
  dl->AddText(font, 64.f, ImVec2(mid_x - hs.x * 0.5f, mid_y - 40.f - hs.y * 0.5f), kWhite, hello.data(),
              hello.data() + hello.size());
  const std::string_view line = tr("торговля запрещена до Воскресенья");
  const ImVec2 ls = text_size(font, 34.f, line);
  dl->AddText(font, 34.f, ImVec2(mid_x - ls.x * 0.5f, mid_y + 30.f - ls.y * 0.5f), kWhite, line.data(),
              line.data() + line.size());

  // The whole screen is one button underneath, so no click reaches the
  // ladders; the settings button sits on top of it.
  ImGui::SetCursorScreenPos(ImVec2(0, 0));
  ImGui::InvisibleButton(
      "##shabbat_block", ImVec2(std::max(screen.x, 1.f), std::max(screen.y, 1.f)),
      ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle);
  ImGui::SetItemAllowOverlap();
  const ImVec2 b0(mid_x - 75.f, c1.y - 30.f - 14.f);
  ImGui::SetCursorScreenPos(b0);
  const std::string settings(tr("Настройки"));
  bool clicked = false;
  {
    TextSize size(&s.fonts, 14.f);
    clicked = ImGui::Button(settings.c_str(), ImVec2(150.f, 28.f));
  }
  if (ImGui::IsItemHovered()) {
    const std::string hover(tr("выключить «Шабат режим»"));
    ImGui::SetTooltip("%s", hover.c_str());
  }
  if (clicked) {
    s.menu.open.settings = true;
    s.settings_tab = kSettingsTabPrefs;
  }
  ImGui::End();
}
