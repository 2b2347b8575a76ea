/*
 * Draws the account button, the notices, the community chat and the support chat with Dear ImGui,
 * and returns the user's clicks as flags for the caller to act on; nothing here starts a task. The
 * notice functions copy their list under the state's lock and draw from the copy. The two chats
 * hold the lock for as long as they read the state, because the input field edits `state.input` in
 * place. Callers must therefore not hold `mu` when they pass a state in. Both chats share the
 * framing, scroll-following and Enter-to-send helpers at the top.
 */
#include "ui/maker_windows.h"

#include "shell/lang.h"
#include "shell/text.h"
#include "shell/time.h"
#include "ui/widgets.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr Rgba kNewsBlue{60, 90, 200, 255};
constexpr Rgba kBadgeText{20, 16, 6, 255};
constexpr Rgba kBadgeFill{240, 185, 70, 255};
constexpr Rgba kTitledFill{38, 30, 11, 41};
constexpr Rgba kOwnBubble{40, 58, 120, 255};

constexpr float kAccountButtonW = 170.f, kAccountButtonH = 28.f;
constexpr float kCardWidth = 320.f;
// With cards 320 wide this leaves 32 to the right screen edge, less the window's own padding.
constexpr float kCardsFromRight = 352.f;
constexpr float kCardsBelowTop = 6.f;
constexpr float kCardMargin = 10.f;
constexpr std::size_t kCardBodyChars = 300;
constexpr float kCloseBox = 18.f;

// ImGui hides what follows "##" but counts it in the widget's identity, so two buttons with the
// same text stay apart.
std::string label_id(std::string_view text, std::string_view id) { return fmt::format("{}##{}", text, id); }

// Spins beside a busy button, one turn a second.
void spinner(float size, Rgba color) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Drawing into the draw list does not move the layout cursor, so the square is reserved here
  // first.
  ImGui::Dummy(ImVec2(size, size));
  const ImVec2 centre(at.x + size / 2, at.y + size / 2);
  // 6.2832 is a full turn in radians and GetTime counts seconds.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.2832f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The arc covers 4.5 radians, about 258 degrees; the gap that is left makes the turning visible.
  dl->PathArcTo(centre, size / 2 - 2, start, start + 4.5f, 16);
  dl->PathStroke(im_u32(color), 0, 2.f);
}

// Draws `body` inside a frame: filled (when `fill` has alpha) and bordered,
// `margin` inside, the background laid behind the content.
template <class Body>
void framed(float margin, Rgba fill, std::optional<Rgba> border, float width, Body&& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The frame's size is known only after the body has run, so the body goes into channel 1 and the
  // background later into channel 0, which the merge puts underneath. A draw list cannot be split
  // twice at once, so `body` must not call framed in the same window.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + margin, start.y + margin));
  ImGui::BeginGroup();
  // An empty item that holds the group open to the asked width: 320 with a margin of 10 gives 300
  // inside.
  if (width > 0) ImGui::Dummy(ImVec2(width - 2 * margin, 0));
  body();
  ImGui::EndGroup();
  const ImVec2 hi = ImGui::GetItemRectMax();
  const ImVec2 lo = start;
  // A fixed width is a lower bound: with `start.x` 100 and width 320 the frame ends at 420, or
  // further right when the content is wider. With width 0 the content alone decides.
  const ImVec2 end(std::max(hi.x + margin, width > 0 ? start.x + width : 0.f), hi.y + margin);
  dl->ChannelsSetCurrent(0);
  if (fill.a > 0) dl->AddRectFilled(lo, end, im_u32(fill), 4.f);
  if (border) dl->AddRect(lo, end, im_u32(*border), 4.f, 0, 1.f);
  dl->ChannelsMerge();
  // Puts the cursor below the bottom margin at the frame's left edge; the empty item then tells
  // the parent's layout how wide the frame was.
  ImGui::SetCursorScreenPos(ImVec2(start.x, end.y));
  ImGui::Dummy(ImVec2(end.x - start.x, 0));
}

// A painted cross in a square; true when clicked.
bool close_cross(const char* id, Rgba color) {
  // Read before the button, which moves the cursor on; the cross is painted over the button's
  // square afterwards.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(kCloseBox, kCloseBox));
  const float pad = 5.f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const unsigned c = im_u32(ImGui::IsItemHovered() ? blend(color, Rgba{255, 255, 255, 255}, kBlendHalf) : color);
  dl->AddLine(ImVec2(at.x + pad, at.y + pad), ImVec2(at.x + kCloseBox - pad, at.y + kCloseBox - pad), c, 1.5f);
  dl->AddLine(ImVec2(at.x + kCloseBox - pad, at.y + pad), ImVec2(at.x + pad, at.y + kCloseBox - pad), c, 1.5f);
  return clicked;
}

// A wrap position of 0 means the window's right content edge. The end pointer is passed because a
// string_view need not end in a null.
void wrapped(std::string_view text) {
  ImGui::PushTextWrapPos(0.f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

void wrapped(std::string_view text, Rgba color) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_color(color));
  wrapped(text);
  ImGui::PopStyleColor();
}

// Whether a scroll area was at its bottom last frame: it then follows new
// lines down.
bool at_bottom() { return ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.f; }

// A multi-line field where Enter sends and Shift+Enter breaks the line:
// Enter ends the edit and takes the line breaks off the end of `text`. The
// hint shows while the field is empty and idle. True when Enter sent.
bool composer(const char* id, std::string& text, ImVec2 size, std::string_view hint, const Theme& theme) {
  // The widget edits `text` itself and has already put a line break in for Enter by the time the
  // key is looked at below. That is why sending has to trim: "hi" and Enter arrive as "hi\n" and
  // leave as "hi".
  ImGui::InputTextMultiline(id, &text, size);
  const bool active = ImGui::IsItemActive();
  if (text.empty() && !active) {
    const ImVec2 at = ImGui::GetItemRectMin();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // AddText is given no end pointer, so it needs the null that a string's c_str has.
    const std::string h(hint);
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + pad.x, at.y + pad.y), im_u32(theme[AppColor::text_weak]),
                                        h.c_str());
  }
  // Shift+Enter leaves here, which keeps the line break the widget inserted.
  if (!active || ImGui::GetIO().KeyShift) return false;
  // `false` turns key repeat off, so holding Enter down sends once.
  const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
  if (!enter) return false;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // The field lets go of its own copy, so the trimmed text is what shows.
  ImGui::ClearActiveID();
  // Says that Enter was pressed, not that `text` holds anything: a field with only line breaks is
  // trimmed to empty and still gives true.
  return true;
}

}  // namespace

// ---- Account -----------------------------------------------------------------------

AccountAction account_action_button(AccountMode mode, bool agreed, bool busy, const UiFonts* fonts) {
  AccountAction out;
  const bool registering = mode == AccountMode::register_account;
  // The agreement counts only for registering; signing in needs no more than that no request is
  // running.
  const bool enabled = !busy && (!registering || agreed);
  TextSize size(fonts, kButtonTextPx);
  const std::string label = label_id(tr(registering ? "Зарегистрироваться" : "Войти"), "account_action");
  // Measured after the text size is set, so the width fits the drawn label; `true` leaves the "##"
  // part out. A label 200 wide with padding 4 gives 208, a short one stays at 170.
  const ImVec2 text = ImGui::CalcTextSize(label.c_str(), nullptr, true);
  const float w = std::max(kAccountButtonW, text.x + 2 * ImGui::GetStyle().FramePadding.x);
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(w, kAccountButtonH));
  ImGui::EndDisabled();
  if (clicked && enabled) {
    out.clicked = true;
    // 1 stands for signing in, 2 for registering.
    out.action = registering ? 2 : 1;
  }
  if (busy) {
    ImGui::SameLine();
    spinner(kAccountButtonH - 6, Rgba{200, 200, 200, 255});
  }
  return out;
}

// ---- Rows --------------------------------------------------------------------------

void notice_row(const Notice& notice, std::int64_t offset_hours, const Theme& theme, const UiFonts* fonts) {
  if (notice.is_update)
    text_label(tr("Обновление"), theme[AppColor::accent]);
  else
    text_label(tr("Новость"), kNewsBlue);
  ImGui::SameLine();
  TextSize size(fonts, 11.f);
  text_label(format_ms_local(notice.created, offset_hours, false), theme[AppColor::text_weak]);
}

void update_notice_text(std::string_view text, const Theme& theme, const UiFonts* fonts) {
  TextSize size(fonts, 13.f);
  text_label(text, theme[AppColor::text]);
}

Rgba nick_rgba(std::string_view nick, const Theme& theme) {
  // A nick for which no colour is found gets the theme's accent.
  if (std::optional<NickRgb> c = nick_colour(nick)) return Rgba{c->r, c->g, c->b, 255};
  return theme[AppColor::accent];
}

// The row draws on the current line and takes no lock. The `nick_colour` parameter hides the
// function of that name inside it.
void community_message_row(const CommunityMessage& message, Rgba nick_colour, std::int64_t offset_hours,
                           const Theme& theme, const UiFonts* fonts) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.f, ImGui::GetStyle().ItemSpacing.y));
  {
    TextSize size(fonts, 10.f);
    const std::string when = format_ms_local(message.at, offset_hours, false);
    const std::size_t blank = when.find(' ');
    // Keeps what follows the first blank, so "date time" shows as "time"; a text without a blank
    // is shown whole.
    text_label(blank == std::string::npos ? when : when.substr(blank + 1), theme[AppColor::text_weak]);
  }
  ImGui::SameLine();
  text_label(message.nick, nick_colour);
  if (!message.title.empty()) {
    ImGui::SameLine();
    TextSize size(fonts, 10.f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 box = ImGui::CalcTextSize(message.title.c_str());
    // The badge's fill is drawn before its text because later calls paint over earlier ones; it
    // reaches 2 beyond the text on both sides.
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x - 2, at.y), ImVec2(at.x + box.x + 2, at.y + box.y),
                                              im_u32(kBadgeFill), 3.f);
    text_label(message.title, kBadgeText);
  }
  ImGui::SameLine();
  wrapped(message.text, theme[AppColor::text]);
  ImGui::PopStyleVar();
}

// ---- Notices -----------------------------------------------------------------------

NoticeCardsOut draw_notice_toast(const NoticeToast& toast, const Theme& theme, const UiFonts* fonts) {
  // Only reports what was clicked; draw_notice_cards changes the queue. The card locks nothing, so
  // it can be drawn from a copy.
  NoticeCardsOut out;
  const Notice& n = toast.notice;
  const Rgba border = n.is_update ? theme[AppColor::accent] : kNewsBlue;
  framed(kCardMargin, theme[AppColor::panel], border, kCardWidth, [&] {
    const float left = ImGui::GetCursorPosX();
    {
      TextSize size(fonts, kHeadingTextPx);
      text_label(n.is_update ? tr("Обновление") : tr("Уведомление"), theme[AppColor::text_strong]);
    }
    ImGui::SameLine(left + kCardWidth - 2 * kCardMargin - kCloseBox);
    if (close_cross("##close_notice", theme[AppColor::text_weak])) out.dismiss = n.id;
    hover_text(tr("закрыть"));
    // Wrap positions count from the window's left edge, hence `left`; the text gets 300 of the
    // card's 320, the rest being the two margins.
    ImGui::PushTextWrapPos(left + kCardWidth - 2 * kCardMargin);
    if (!n.title.empty()) text_label(n.title, theme[AppColor::text_strong]);
    std::string body = truncate_chars(n.body, kCardBodyChars);
    // A result with fewer bytes means that something was cut off, and only then does the ellipsis
    // follow.
    if (body.size() < n.body.size()) body += "…";
    if (!body.empty()) ImGui::TextUnformatted(body.c_str());
    ImGui::PopTextWrapPos();
    const std::string feed = label_id(tr("Лента уведомлений"), "open_feed");
    if (ImGui::Button(feed.c_str())) {
      // Opening the feed also takes this card away.
      out.dismiss = n.id;
      out.open_feed = true;
    }
  });
  return out;
}

NoticeCardsOut draw_notice_cards(NoticesState& state, std::chrono::steady_clock::time_point now, float top,
                                 const Theme& theme, const UiFonts* fonts) {
  // Works in three steps: expire and copy the toasts under the lock, draw the copy without it,
  // then lock again to apply the clicks.
  NoticeCardsOut out;
  std::vector<NoticeToast> shown;
  {
    std::lock_guard lock(state.mu);
    // Cards age out only here, as frames are drawn; one that has reached exactly kNoticeToastLife
    // goes too.
    std::erase_if(state.toasts, [now](const NoticeToast& t) { return now - t.shown_at >= kNoticeToastLife; });
    shown = state.toasts;
  }
  if (shown.empty()) return out;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The window has no background and sizes itself to its content, since each card paints its own
  // frame. It takes no focus when it appears, so typing elsewhere goes on.
  ImGui::SetNextWindowPos(ImVec2(display.x - kCardsFromRight, top + kCardsBelowTop));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                 ImGuiWindowFlags_NoBackground;
  if (ImGui::Begin("##notice_cards", nullptr, flags)) {
    // The newest queued stands first.
    for (std::size_t i = shown.size(); i-- > 0;) {
      // The cards use the same widget names, so the index keeps their buttons apart.
      ImGui::PushID(static_cast<int>(i));
      NoticeCardsOut card = draw_notice_toast(shown[i], theme, fonts);
      if (card.dismiss) out.dismiss = card.dismiss;
      out.open_feed = out.open_feed || card.open_feed;
      ImGui::PopID();
      ImGui::Dummy(ImVec2(0, 6));
    }
  }
  ImGui::End();
  if (out.dismiss || out.open_feed) {
    std::lock_guard lock(state.mu);
    if (out.dismiss) {
      const std::int64_t id = *out.dismiss;
      // Removed by id, not by index, because the queue may have changed while the lock was open.
      // Toasts that share the id go together.
      std::erase_if(state.toasts, [id](const NoticeToast& t) { return t.notice.id == id; });
    }
    if (out.open_feed) state.unread = 0;
  }
  return out;
}

void notices_window(NoticesState& state, std::int64_t offset_hours, const Theme& theme, const UiFonts* fonts) {
  std::vector<Notice> list;
  {
    std::lock_guard lock(state.mu);
    // The copy lets the lock go before the list is drawn.
    list = state.notices;
  }
  if (list.empty()) {
    text_label(tr("Уведомлений пока нет"), theme[AppColor::text_weak]);
    return;
  }
  ImGui::BeginChild("##notices_list");
  const float width = ImGui::GetContentRegionAvail().x;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Notice& n = list[i];
    ImGui::PushID(static_cast<int>(i));
    framed(8.f, theme[AppColor::card], theme[AppColor::border], width, [&] {
      notice_row(n, offset_hours, theme, fonts);
      {
        TextSize size(fonts, kHeadingTextPx);
        wrapped(n.title, theme[AppColor::text_strong]);
      }
      if (!n.body.empty()) wrapped(n.body, theme[AppColor::text]);
    });
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 4));
  }
  ImGui::EndChild();
}

// ---- Community ---------------------------------------------------------------------

CommunityPanelOut community_panel(CommunityState& state, bool token_present, std::int64_t offset_hours,
                                  const Theme& theme, const UiFonts* fonts) {
  CommunityPanelOut out;
  // The height of the window this is called in, which is the side panel's chat child and not the
  // whole screen.
  const float panel_h = ImGui::GetWindowHeight();
  {
    TextSize size(fonts, 15.f);
    text_label(tr("Чат трейдеров"), theme[AppColor::text_strong]);
  }
  ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - 20.f, 0.f));
  if (ImGui::SmallButton("x##hide_chat")) out.hide = true;
  hover_text(tr("скрыть чат"));

  // Signed out, the function returns before it touches the state, so a room choice or a send
  // request always comes with a token.
  if (!token_present) {
    ImGui::Dummy(ImVec2(0, 20));
    wrapped(tr("Войди в аккаунт Vantrel, чтобы читать и писать в чат."), theme[AppColor::text]);
    ImGui::Dummy(ImVec2(0, 8));
    const std::string sign_in = label_id(tr("Войти или зарегистрироваться"), "chat_sign_in");
    if (ImGui::Button(sign_in.c_str())) out.open_account_settings = true;
    return out;
  }

  // Held to the end of the function: rooms and messages are read by reference and the input is
  // edited in place.
  std::lock_guard lock(state.mu);
  for (std::size_t i = 0; i < state.rooms.size(); ++i) {
    const CommunityRoom& room = state.rooms[i];
    if (i > 0) ImGui::SameLine();
    const std::string tab = label_id(tr(room.title), "room_" + room.id);
    // A Selectable without a width fills the row; the measured text width lets the rooms stand
    // side by side. The id in the label keeps rooms with equal titles apart.
    const ImVec2 text = ImGui::CalcTextSize(tab.c_str(), nullptr, true);
    if (ImGui::Selectable(tab.c_str(), room.id == state.room, 0, ImVec2(text.x, 0))) out.select_room = room.id;
  }

  const float area_h = std::max(panel_h - 70.f, 80.f);
  ImGui::BeginChild("##community_messages", ImVec2(0, area_h), true);
  // Asked before the messages are drawn, so it tells where the user left the scroll. Someone
  // reading further up is not pulled down by new lines.
  const bool follow = at_bottom();
  if (state.messages.empty()) {
    text_label(tr("здесь пока тихо — напиши первым"), theme[AppColor::text_weak]);
  } else {
    const float width = ImGui::GetContentRegionAvail().x;
    for (std::size_t i = 0; i < state.messages.size(); ++i) {
      const CommunityMessage& m = state.messages[i];
      ImGui::PushID(static_cast<int>(i));
      // Authors with a title get a filled frame across the whole width and the badge's colour for
      // the nick.
      if (m.title.empty()) {
        community_message_row(m, nick_rgba(m.nick, theme), offset_hours, theme, fonts);
      } else {
        framed(4.f, kTitledFill, std::nullopt, width,
               [&] { community_message_row(m, kBadgeFill, offset_hours, theme, fonts); });
      }
      ImGui::PopID();
    }
  }
  // Aligns the last line drawn with the bottom edge; it has to come before EndChild to scroll the
  // message area and not the panel.
  if (follow) ImGui::SetScrollHereY(1.f);
  ImGui::EndChild();

  const float field_w = std::max(ImGui::GetContentRegionAvail().x - 44.f, 40.f);
  if (composer("##community_input", state.input, ImVec2(field_w, 40.f), tr("сообщение…"), theme)) out.send = true;
  ImGui::SameLine();
  ImGui::BeginDisabled(state.sending);
  const std::string send = label_id(tr("Отпр."), "community_send");
  if (ImGui::Button(send.c_str(), ImVec2(40.f, 40.f)) && !state.sending) out.send = true;
  ImGui::EndDisabled();
  hover_text(tr("отправить (Enter)"));
  if (!state.error.empty()) {
    TextSize size(fonts, 11.f);
    wrapped(state.error, theme[AppColor::error]);
  }
  return out;
}

// ---- Support chat ------------------------------------------------------------------

bool support_chat_view(SupportChatState& state, float area_height, std::int64_t offset_hours, const Theme& theme,
                       const UiFonts* fonts) {
  bool send = false;
  std::lock_guard lock(state.mu);
  // Being drawn counts as being read. The screen calls this only when Begin returned true, so a
  // window that is not showing leaves the count alone.
  state.unread = 0;
  ImGui::BeginChild("##support_messages", ImVec2(0, area_height), true);
  const bool follow = at_bottom();
  if (state.messages.empty()) {
    ImGui::Dummy(ImVec2(0, 8));
    wrapped(tr("Напишите вопрос — команда Vantrel ответит здесь же. Сообщения сохраняются."),
            theme[AppColor::text_weak]);
  } else {
    const float avail = ImGui::GetContentRegionAvail().x;
    const float pad = 6.f;
    const std::string support_name(tr("Поддержка Vantrel"));
    for (std::size_t i = 0; i < state.messages.size(); ++i) {
      const ChatMessage& m = state.messages[i];
      ImGui::PushID(static_cast<int>(i));
      const std::string when = format_ms_local(m.at, offset_hours, false);
      // A bubble takes at most three quarters of the row: 400 free gives 300, less two paddings of
      // 6 leaves 288 for text. The lower bound of 20 keeps the wrap width positive in a very
      // narrow window.
      const float max_inner = std::max(avail * 0.75f - 2 * pad, 20.f);
      float inner = 0;
      {
        TextSize size(fonts, 14.f);
        // Each part is measured at the size it is drawn in below, and the widest decides. The two
        // sizes have to be changed together.
        inner = std::max(inner, ImGui::CalcTextSize(m.text.c_str(), nullptr, false, max_inner).x);
      }
      {
        TextSize size(fonts, 10.f);
        inner = std::max(inner, ImGui::CalcTextSize(when.c_str()).x);
      }
      if (m.admin) {
        TextSize size(fonts, 11.f);
        inner = std::max(inner, ImGui::CalcTextSize(support_name.c_str()).x);
      }
      // The spare unit keeps a line from wrapping at exactly its own measured width; the cap still
      // holds.
      inner = std::min(inner + 1.f, max_inner);
      const float bubble = inner + 2 * pad;
      // The user's own messages are pushed to the right: with 400 free, a bubble of 113 starts 287
      // further in. Support's answers stay at the left.
      if (!m.admin) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(avail - bubble, 0.f));
      framed(pad, m.admin ? theme[AppColor::panel] : kOwnBubble, std::nullopt, bubble, [&] {
        const float left = ImGui::GetCursorPosX();
        if (m.admin) {
          TextSize size(fonts, 11.f);
          text_label(support_name, theme[AppColor::text_weak]);
        }
        {
          TextSize size(fonts, 14.f);
          // The same inner width as in the measurement, so the lines break where the bubble
          // expects them.
          ImGui::PushTextWrapPos(left + inner);
          ImGui::TextUnformatted(m.text.c_str());
          ImGui::PopTextWrapPos();
        }
        TextSize size(fonts, 10.f);
        text_label(when, theme[AppColor::text_weak]);
      });
      ImGui::PopID();
      ImGui::Dummy(ImVec2(0, 4));
    }
  }
  if (follow) ImGui::SetScrollHereY(1.f);
  ImGui::EndChild();

  ImGui::Dummy(ImVec2(0, 6));
  // Keeps 110 for the 100 wide button and the gap: 440 free gives a field of 330, and never less
  // than 60.
  const float field_w = std::max(ImGui::GetContentRegionAvail().x - 110.f, 60.f);
  if (composer("##support_input", state.input, ImVec2(field_w, 52.f),
               tr("Сообщение… (Enter — отправить, Shift+Enter — новая строка)"), theme))
    send = true;
  ImGui::SameLine();
  ImGui::BeginDisabled(state.sending);
  const std::string button = label_id(tr("Отправить"), "support_send");
  if (ImGui::Button(button.c_str(), ImVec2(100.f, 52.f)) && !state.sending) send = true;
  ImGui::EndDisabled();
  if (!state.error.empty()) {
    TextSize size(fonts, 12.f);
    wrapped(state.error, theme[AppColor::error]);
  }
  // Returning ends the lock, so the caller can lock the state again and spawn the send.
  return send;
}
