/*
 * Draws the results, trades and logs windows each frame and fills in the menu bar's flags and
 * counts. A window function returns at once while its open flag is off; otherwise it draws between
 * begin_window and ImGui::End, and the title bar's close button clears the same flag through the
 * pointer passed in. The results window records what the user did in locals while its cards are
 * drawn and acts on them only after End.
 */
#include "ui/hosted_windows.h"

#include "scripts/scripts.h"
#include "shell/lang.h"
#include "ui/account_jobs.h"
#include "ui/balances_grid.h"
#include "ui/closed_trades_view.h"
#include "ui/finrez_reset.h"
#include "ui/mask_file.h"
#include "ui/menu_bar.h"
#include "ui/positions_panel.h"
#include "ui/results_cards.h"
#include "ui/screen_state.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <string>
#include <string_view>

namespace {

AppLog& log_of(ScreenState& s) { return s.log ? *s.log : app_log(); }

// Opens a framed window: the title through tr with a fixed id, so a change
// of language keeps its place and size.
bool begin_window(std::string_view title, const char* id, float w, float h, bool* open) {
  ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_FirstUseEver);
  // ImGui takes the window's identity from the part starting at "###", so the translated title
  // before it can change freely.
  const std::string label = std::string(tr(title)) + "###" + id;
  return ImGui::Begin(label.c_str(), open, ImGuiWindowFlags_NoCollapse);
}

// The validity flag is dereferenced only when a session exists, so whoever sets `borvex_session`
// must also set `borvex_session_valid`.
bool session_present(const ScreenState& s) { return s.borvex_session && s.borvex_session_valid->load(); }

void results_window(ScreenState& s) {
  if (!s.menu.open.results) return;
  HostedWindowsState& h = s.hosted;
  // The flag goes up before the load, so a missing or unreadable file is not tried again on every
  // frame.
  if (!h.finrez_mask_loaded) {
    h.finrez_mask_loaded = true;
    h.finrez_mask = keep_balance_columns(
        load_mask_file(mask_file_path(s.settings_dir, kFinrezMaskFile), log_of(s)));
  }

  const std::int64_t now = s.clock.wall_ms();
  bool finrez_changed_flag = false;
  // Holds the last header toggled in this frame; the mask itself stays unchanged until every card
  // has been drawn from it.
  std::optional<std::string> toggled;
  if (begin_window("Финрез", "results_window", kResultsWindowW, kResultsWindowH, &s.menu.open.results)) {
    ResultsCardsIn in;
    in.connections = &s.connections;
    in.collapsed = &h.collapsed;
    in.clients = &s.clients;
    in.finrez = &s.account_jobs.finrez;
    in.results = s.account_jobs.finrez_results;
    in.finrez_changed = &finrez_changed_flag;
    in.tz_hours = s.tz_hours;
    in.now_ms = now;
    in.theme = &s.theme;
    in.fonts = &s.fonts;
    const bool session = session_present(s);
    // Both callbacks capture locals by reference, so they may run only inside results_card_list
    // below.
    in.table = [&](const Theme& theme, const std::vector<std::string>&, const FinrezValue& record, FinrezState& finrez,
                   const Connection& c, bool& changed) {
      BalancesGridIn grid;
      grid.theme = &theme;
      grid.hidden = h.finrez_mask;
      grid.record = &record;
      grid.borvex = c.exchange == "borvex";
      grid.session_present = session;
      grid.coins = &finrez;
      grid.connection = c.id;
      const BalancesGridOut out = draw_balances_grid(grid);
      if (out.coins_changed) changed = true;
      if (out.column_toggled) toggled = out.column_toggled;
    };
    in.reset_controls = [&](FinrezState& finrez, const Connection& c, std::int64_t, float right_x) {
      if (finrez_reset_controls(finrez, c, s.tz_hours, now, right_x)) finrez_changed_flag = true;
    };
    results_card_list(in, ImGui::GetContentRegionAvail().x);
  }
  // ImGui wants End after every Begin, even one that returned false for a collapsed or clipped
  // window.
  ImGui::End();

  if (toggled) {
    toggle_balance_column(h.finrez_mask, *toggled);
    (void)save_mask_file(mask_file_path(s.settings_dir, kFinrezMaskFile), h.finrez_mask, log_of(s));
  }
  if (finrez_changed_flag) finrez_changed(s);
}

void trades_window_frame(ScreenState& s) {
  if (!s.menu.open.trades) return;
  if (begin_window("Ваши сделки", "trades_window", kTradesWindowW, kTradesWindowH, &s.menu.open.trades))
    draw_positions_panel(s, s.window_requests);
  ImGui::End();
}

// The terminal log, oldest line first; it follows new lines while the view
// is at its end.
void logs_window(ScreenState& s) {
  if (!s.hosted.logs_open) return;
  if (begin_window("Логи", "logs_window", kLogsWindowW, kLogsWindowH, &s.hosted.logs_open)) {
    const std::vector<std::string> lines = log_of(s).lines();
    const Rgba text = s.theme[AppColor::text];
    const Rgba error = s.theme[AppColor::error];
    // Measured before the lines are drawn: a view scrolled up stays where it is, while one at the
    // end is moved to the new last line.
    const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
    ImGui::PushTextWrapPos(0.f);
    for (const std::string& line : lines)
      text_label(line, line.find("ERROR") != std::string::npos ? error : text);
    ImGui::PopTextWrapPos();
    if (at_end) ImGui::SetScrollHereY(1.f);
  }
  ImGui::End();
}

}  // namespace

void hosted_windows_step(ScreenState& s) {
  results_window(s);
  trades_window_frame(s);
  logs_window(s);
}

void fill_hosted_menu(ScreenState& s, MenuBarIn& bar) {
  bar.has_settings = true;
  bar.has_results = true;
  bar.has_help = true;
  // The bar gets pointers to the live flags, so `s` must outlive its use of them.
  bar.logs_open = &s.hosted.logs_open;
  bar.side_positions_open = &s.panels.side_open;
  bar.running_scripts = count_running_scripts(s.scripts);
  bar.trades_count = closed_trades_count(s);
}
