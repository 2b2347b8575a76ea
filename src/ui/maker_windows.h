// The windows and panels of the maker services: the account's sign-in
// button, the notice cards and the notices feed, the community chat panel,
// the support chat, and the small rows they are made of. Each draws from its
// service's state and hands back what the user asked for; the caller starts
// the tasks (with a copy of the token) after the state's lock is released.
//
// GUI thread, inside the current ImGui context. The locks: each view takes
// its own state's lock for its drawing, never two at once.
#pragma once

#include "services/community.h"
#include "services/notices.h"
#include "services/support_chat.h"
#include "ui/theme.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The settings window's account tab (the window comes with the trading
// screen's settings; the community panel's sign-in button opens it there).
inline constexpr int kSettingsTabAccount = 5;

// ---- Account -----------------------------------------------------------------------

enum class AccountMode { sign_in, register_account };

// What account_action_button reports: clicked, with action 1 (sign in) or 2
// (register).
struct AccountAction {
  bool clicked = false;
  int action = 0;
};

// "Войти" (enabled when not busy) or "Зарегистрироваться" (enabled when not
// busy and the agreement is ticked), at least 170 × 28, a spinner beside it
// while busy.
AccountAction account_action_button(AccountMode mode, bool agreed, bool busy, const UiFonts* fonts);

// ---- Rows --------------------------------------------------------------------------

// The notice row, left to right in the caller's horizontal layout: the badge
// "Обновление" (accent) or "Новость" (blue 60, 90, 200), then `created` as
// "DD.MM HH:MM" shifted by the hour offset, size 11, weak colour.
void notice_row(const Notice& notice, std::int64_t offset_hours, const Theme& theme, const UiFonts* fonts);

// The update-notice panel's text: one label of size 13 in the text colour
// (the caller's buttons follow on their own line).
void update_notice_text(std::string_view text, const Theme& theme, const UiFonts* fonts);

// The nick's colour: index 0 the theme's accent, 1 to 6 the fixed six.
Rgba nick_rgba(std::string_view nick, const Theme& theme);

// One community message, items 4 points apart: HH:MM at size 10 (weak), the
// nick in `nick_colour`, the badge (size 10, dark on amber) when the title
// is not empty, then the text, wrapped.
void community_message_row(const CommunityMessage& message, Rgba nick_colour, std::int64_t offset_hours,
                           const Theme& theme, const UiFonts* fonts);

// ---- Notices -----------------------------------------------------------------------

// What the cards asked for: a card to dismiss (every toast with that id) and
// whether the feed was asked to open (then unread goes to 0).
struct NoticeCardsOut {
  std::optional<std::int64_t> dismiss;
  bool open_feed = false;
};

// One card, 320 wide: "Уведомление" or "Обновление" with a close cross, the
// title, the body cut to 300 characters and "…", the button "Лента
// уведомлений". The border is blue for a notice and the accent for an update.
NoticeCardsOut draw_notice_toast(const NoticeToast& toast, const Theme& theme, const UiFonts* fonts);

// The cards of the state: toasts 60 s old dropped (under the lock), the rest
// drawn last queued first in a borderless area whose left edge is 352 left
// of the display's right edge, 6 below `top`; the requests applied.
NoticeCardsOut draw_notice_cards(NoticesState& state, std::chrono::steady_clock::time_point now, float top,
                                 const Theme& theme, const UiFonts* fonts);

// The contents of "Лента уведомлений": the list copied under the lock, then
// one framed group per notice, or "Уведомлений пока нет".
void notices_window(NoticesState& state, std::int64_t offset_hours, const Theme& theme, const UiFonts* fonts);

// ---- Community ---------------------------------------------------------------------

// What the panel asked for.
struct CommunityPanelOut {
  bool hide = false;                 // "x": the chat flag goes off
  bool open_account_settings = false;  // "Войти или зарегистрироваться"
  std::optional<std::string> select_room;  // a tab clicked: select it, then poll
  bool send = false;                 // the composer sent
};

// The panel's contents ("Чат трейдеров"): the sign-in hint without a token;
// else, under the state's lock, the room tabs, the messages in a scroll area
// that sticks to the bottom (the panel's height − 70, at least 80), the
// composer and the error. `token_present`: the account holds a token.
CommunityPanelOut community_panel(CommunityState& state, bool token_present, std::int64_t offset_hours,
                                  const Theme& theme, const UiFonts* fonts);

// ---- Support chat ------------------------------------------------------------------

// The chat inside "Поддержка": unread set to 0 (drawing is reading), the
// messages as bubbles in an area `area_height` high that sticks to the
// bottom, the input row and the send error. True when a send was asked.
bool support_chat_view(SupportChatState& state, float area_height, std::int64_t offset_hours, const Theme& theme,
                       const UiFonts* fonts);
