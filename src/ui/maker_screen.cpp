/*
 * Joins the services in `s.maker` to the frame: their states are copied into the menu bar or drawn
 * as the side panel, cards and windows, and what the user asked for becomes coroutines on `s.ex`
 * or changes to the menu flags. A service pointer may be null, and its part is then skipped. The
 * chat and notice drawing calls lock the state they are given, so a lock taken here must end
 * before such a call. Chat requests are acted on once the drawing call has returned and let go of
 * its lock.
 */
#include "ui/maker_screen.h"

#include "services/account.h"
#include "services/community.h"
#include "services/notices.h"
#include "services/support_chat.h"
#include "services/update_check.h"
#include "shell/lang.h"
#include "ui/maker_windows.h"
#include "ui/menu_bar.h"
#include "ui/positions_panel.h"
#include "ui/screen_state.h"
#include "ui/update_panel.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr float kChatPanelWidth = 300.f, kChatPanelMin = 220.f, kChatPanelMax = 520.f;
constexpr float kChatPanelMargin = 8.f;
// Of the support window's first height of 560 this leaves 120 for the title bar, the input row and
// an error line.
constexpr float kSupportAreaHeight = 440.f;

// Returns a copy, so nothing points into the account state after the lock ends. Empty without an
// account state; the side panel takes an empty token as signed out.
std::string account_token(const ScreenState& s) {
  if (!s.maker.account) return {};
  std::lock_guard lock(s.maker.account->mu);
  return s.maker.account->token;
}

}  // namespace

void fill_maker_menu(ScreenState& s, MenuBarIn& bar) {
  if (UpdateState* u = s.maker.update.get()) {
    std::lock_guard lock(u->mu);
    UpdateView view;
    // Without an offer `latest` and `notes` keep their defaults, while the progress and status
    // below are still passed on.
    if (u->offer) {
      view.latest = u->offer->latest;
      view.notes = u->offer->notes;
    }
    view.installing = u->installing;
    view.progress = u->progress;
    view.status = u->status;
    bar.update = std::move(view);
  }
  if (SupportChatState* c = s.maker.support.get()) {
    std::lock_guard lock(c->mu);
    bar.support_unread = static_cast<std::size_t>(c->unread);
  }
  if (NoticesState* n = s.maker.notices.get()) {
    std::lock_guard lock(n->mu);
    bar.new_notices = static_cast<std::size_t>(n->unread);
  }
  bar.has_chat = s.maker.community != nullptr;
}

void apply_maker_menu(ScreenState& s, const MenuBarOut& out) {
  if (out.start_update && s.maker.update) (void)start_update_install(s.maker.update, s.ex);
  if (out.notices_seen && s.maker.notices) {
    std::lock_guard lock(s.maker.notices->mu);
    s.maker.notices->unread = 0;
  }
}

float draw_community_side_panel(ScreenState& s, float top, FrameRequests& requests) {
  if (s.maker.community) {
    std::lock_guard lock(s.maker.community->mu);
    // Written before the early return below, so closing the chat also clears the flag.
    s.maker.community->active = s.menu.open.chat;
  }
  const bool chat = s.maker.community && s.menu.open.chat;
  const bool trades = s.panels.side_open;
  if (!chat && !trades) return 0;
  const std::string token = chat ? account_token(s) : std::string();  // the account's lock, released before the panel's

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float height = std::max(display.y - top, 1.f);
  // The pivot (1, 0) pins the window's top right corner to the screen edge, so a wider panel grows
  // to the left.
  ImGui::SetNextWindowPos(ImVec2(display.x, top), ImGuiCond_Always, ImVec2(1.f, 0.f));
  ImGui::SetNextWindowSize(ImVec2(kChatPanelWidth, height), ImGuiCond_FirstUseEver);
  // Equal lowest and highest heights leave only the width to the user: a display 900 high with
  // `top` 40 forces 860 each frame, even though the size above is set only on first use.
  ImGui::SetNextWindowSizeConstraints(ImVec2(kChatPanelMin, height), ImVec2(kChatPanelMax, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kChatPanelMargin, kChatPanelMargin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  const bool open = ImGui::Begin("##community_panel", nullptr, flags);
  ImGui::PopStyleVar(2);
  CommunityPanelOut out;
  float width = kChatPanelWidth;
  if (open) {
    const float avail = ImGui::GetContentRegionAvail().y;
    // The chat keeps the upper part; the positions and orders take the
    // rest, or the whole height alone.
    if (chat) {
      // With both parts on, 800 of free height gives the chat 440 and the trades what is left. A
      // height of 0 means all the remaining space.
      ImGui::BeginChild("##side_chat", ImVec2(0, trades ? std::floor(avail * 0.55f) : 0.f));
      out = community_panel(*s.maker.community, !token.empty(), s.tz_hours, s.theme, &s.fonts);
      ImGui::EndChild();
    }
    if (trades) {
      if (chat) ImGui::Separator();
      ImGui::BeginChild("##side_trades", ImVec2(0, 0));
      draw_positions_panel(s, requests);
      ImGui::EndChild();
    }
  }
  // Read back every frame because the user can drag the panel's edge.
  width = ImGui::GetWindowWidth();
  ImGui::End();

  // `out` can hold a request only if the chat was drawn, so `s.maker.community` is not null in the
  // branches below.
  if (out.hide) s.menu.open.chat = false;
  if (out.open_account_settings) {
    s.menu.open.settings = true;
    s.settings_tab = kSettingsTabAccount;
  }
  if (out.select_room) {
    select_community_room(*s.maker.community, *out.select_room);
    net::co_spawn(s.ex, community_poll(token, s.maker.community), net::detached);
  }
  if (out.send) net::co_spawn(s.ex, community_send(token, s.maker.community), net::detached);
  return width;
}

void draw_maker_cards(ScreenState& s, float top) {
  if (!s.maker.notices) return;
  // Dismissed cards are already removed from the queue inside this call; only opening the feed is
  // left to do here.
  NoticeCardsOut out = draw_notice_cards(*s.maker.notices, s.clock.mono(), top, s.theme, &s.fonts);
  if (out.open_feed) s.menu.open.notices = true;
}

std::optional<std::filesystem::path> run_maker_windows(ScreenState& s) {
  std::optional<std::filesystem::path> restart;
  if (s.maker.update) {
    std::shared_ptr<UpdateState> update = s.maker.update;
    // The hooks capture locals by reference, so they must not be kept or called after this block.
    UpdateFrameHooks hooks;
    hooks.window = [&](bool& open) { return draw_update_window(*update, open, s.theme, &s.fonts); };
    hooks.install = [&] { (void)start_update_install(update, s.ex); };
    hooks.check = [&] { net::co_spawn(s.ex, fetch_update_info(update), net::detached); };
    restart = update_frame(*update, s.menu.open.update, hooks);
  }

  if (s.maker.notices && s.menu.open.notices) {
    ImGui::SetNextWindowSize(ImVec2(440.f, 520.f), ImGuiCond_FirstUseEver);
    // ImGui takes the window's identity from the part after "###", so its place and size survive a
    // change of language in the title.
    const std::string title = std::string(tr("Лента уведомлений")) + "###notices_window";
    if (ImGui::Begin(title.c_str(), &s.menu.open.notices, ImGuiWindowFlags_NoCollapse))
      notices_window(*s.maker.notices, s.tz_hours, s.theme, &s.fonts);
    // ImGui wants End after every Begin, even one that returned false.
    ImGui::End();
  }

  if (s.maker.support) {
    bool send = false;
    if (s.menu.open.support) {
      ImGui::SetNextWindowSize(ImVec2(460.f, 560.f), ImGuiCond_FirstUseEver);
      const std::string title = std::string(tr("Поддержка")) + "###support_window";
      if (ImGui::Begin(title.c_str(), &s.menu.open.support, ImGuiWindowFlags_NoCollapse))
        send = support_chat_view(*s.maker.support, kSupportAreaHeight, s.tz_hours, s.theme, &s.fonts);
      ImGui::End();
    }
    {
      // Set after the window is drawn, so a click on its close button reaches the chat state in
      // the same frame. The lock has its own scope because support_chat_view takes the same one.
      std::lock_guard lock(s.maker.support->mu);
      s.maker.support->window_open = s.menu.open.support;
    }
    if (send) net::co_spawn(s.ex, support_chat_send(s.maker.support), net::detached);
  }
  return restart;
}

std::optional<std::string> maker_order_block(ScreenState& s) {
  if (!s.maker.update || !update_blocks_trading(*s.maker.update)) return std::nullopt;
  return std::string(tr("ордер не отправлен: вышло обязательное обновление — установи его (меню «Обновление»)"));
}
