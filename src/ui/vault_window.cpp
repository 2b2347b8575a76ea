/*
 * Draws the master password window in one of its four modes and carries out what the user chose.
 * The mode's body calls the KeyVault during drawing and hands back a VaultWindowOutcome;
 * finish_vault_window then applies it to the screen after the ImGui window has ended. A successful
 * unlock or set goes on to run_vault_chain, which brings older and typed keys into the vault and
 * fills in the proxy passwords. The typed passwords live in VaultWindowState and are wiped when an
 * action is refused or the window closes.
 */
#include "ui/vault_window.h"

#include "keys/proxy_secrets.h"
#include "platform/credential_store.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "ui/proxies_tab.h"
#include "ui/screen_state.h"
#include "ui/widgets.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr float kContentWidth = 420.f;
constexpr float kFieldWidth = 400.f;
constexpr float kFieldHeight = 26.f;

// A text the window gives in both languages itself rather than through tr.
std::string_view by_language(std::string_view ru, std::string_view en) { return is_english() ? en : ru; }

void gap(float points) { ImGui::Dummy(ImVec2(0.f, points)); }

void paragraph(std::string_view text, Rgba color) {
  // The wrap position is measured inside the window, so the cursor's own offset is added to get a
  // full 420 of text.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kContentWidth);
  ImGui::PushStyleColor(ImGuiCol_Text, im_color(color));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

// One masked field. The first field of a mode takes the keyboard whenever
// it is empty and no item is active: not while another field is being
// typed in or a button is held, which would lose that button's click.
// Only the last field answers Enter.
bool password_field(VaultWindowState& w, int index, std::string_view hint, bool last) {
  // `index` is not checked: it has to be a valid position in both `fields` and `field_ids`. The
  // bodies below use 0 to 2.
  std::string& text = w.fields[static_cast<std::size_t>(index)];
  const std::string id = fmt::format("##vault_field{}", index);
  // Has to stand before the input, because the call aims at the next item drawn. After a refusal
  // has emptied the fields, this line brings the cursor back.
  if (index == 0 && text.empty() && ImGui::GetActiveID() == 0) ImGui::SetKeyboardFocusHere();
  // ImGui has no height setting for a one-line input, so the padding makes it: a font of 16 gets
  // (26 - 16) / 2 = 5 above and below. A font taller than the field would give a negative padding,
  // hence the 0.
  const float pad_y = std::max(0.f, (kFieldHeight - ImGui::GetFontSize()) / 2.f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad_y));
  ImGui::SetNextItemWidth(kFieldWidth);
  const std::string hint_text(hint);
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_Password;
  if (last) flags |= ImGuiInputTextFlags_EnterReturnsTrue;
  const bool entered = ImGui::InputTextWithHint(id.c_str(), hint_text.c_str(), &text, flags);
  // Must follow the input directly, as it reads the last item's ID. wipe_vault_fields needs it to
  // tell whether ImGui's edit buffer holds one of these passwords.
  w.field_ids[static_cast<std::size_t>(index)] = ImGui::GetItemID();
  ImGui::PopStyleVar();
  // Without the Enter flag the input returns true on each edit, so `last` is tested here too;
  // otherwise typing in an earlier field would count as submitting.
  return last && entered;
}

bool plain_button(std::string_view label) {
  const std::string text(label);
  return ImGui::Button(text.c_str());
}

// A frameless button in the accent colour.
bool link_button(std::string_view label, const Theme& theme) {
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, im_color(theme[AppColor::accent]));
  const bool clicked = plain_button(label);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Four colours were pushed above; the count has to follow if one is added or removed.
  ImGui::PopStyleColor(4);
  return clicked;
}

// An error keeps the window open: its text travels as a message outcome and finish_vault_window
// shows it. A success carries the mode, which decides the follow-up.
VaultWindowOutcome vault_result(VaultWindowMode mode, const Result<>& r) {
  if (r.ok()) return {VaultWindowOutcome::success, mode, {}};
  return {VaultWindowOutcome::message, mode, r.error()};
}

VaultWindowOutcome refusal(VaultWindowMode mode, std::string_view text) {
  return {VaultWindowOutcome::message, mode, std::string(text)};
}

// Draws the unlock form; Enter in the field and the button lead to the same vault call.
VaultWindowOutcome unlock_body(VaultWindowState& w, const Theme& theme, KeyVault& vault) {
  VaultWindowOutcome out;
  paragraph(by_language("Сохранённые ключи бирж и пароли прокси зашифрованы. Введи мастер-пароль, чтобы открыть их.",
                        "Saved exchange keys and proxy passwords are encrypted. Enter the master password to unlock them."),
            theme[AppColor::text]);
  gap(6);
  bool go = password_field(w, 0, tr("мастер-пароль"), true);
  gap(6);
  // |= and not ||: the button must be drawn in the frame where Enter was pressed as well, and a
  // short circuit would skip it. The other bodies do the same.
  go |= filled_button(tr("Открыть"), faded(theme[AppColor::accent], 0.35));
  ImGui::SameLine();
  if (plain_button(tr("Позже"))) out = {VaultWindowOutcome::close, VaultWindowMode::unlock, {}};
  hover_text(by_language("работать без сохранённых ключей до следующего запуска",
                         "continue without saved keys until the next launch"));
  ImGui::SameLine();
  if (link_button(tr("Забыли пароль?"), theme)) out = {VaultWindowOutcome::mode_change, VaultWindowMode::forgot, {}};
  // Comes last, so a submit replaces an outcome set by the buttons above.
  if (go) out = vault_result(VaultWindowMode::unlock, vault.unlock(w.fields[0]));
  return out;
}

VaultWindowOutcome set_body(VaultWindowState& w, const Theme& theme, KeyVault& vault) {
  VaultWindowOutcome out;
  // Chooses only the explanation; the form and the vault call are the same for both texts.
  if (w.old_store_has_keys) {
    paragraph(by_language("Ключи бирж теперь хранятся в отдельном зашифрованном файле, а не в системном хранилище. "
                          "Задай мастер-пароль — терминал перенесёт в файл твои сохранённые ключи и удалит их оттуда.",
                          "Exchange keys are now kept in a separate encrypted file. Set a master password to move your "
                          "saved keys from system storage to this file and remove the old copies."),
              theme[AppColor::text]);
  } else {
    paragraph(by_language("Сохранённые ключи бирж и пароли прокси хранятся в зашифрованном файле. Задай мастер-пароль "
                          "для него.",
                          "Saved exchange keys and proxy passwords are stored in an encrypted file. Set its master "
                          "password."),
              theme[AppColor::text]);
  }
  gap(4);
  paragraph(by_language("Пароль спрашивается при каждом запуске. Восстановить его нельзя: если забудешь, ключи придётся "
                        "ввести заново.",
                        "The password is required on every launch. It cannot be recovered: if you forget it, you must "
                        "enter your keys again."),
            theme[AppColor::text_weak]);
  gap(6);
  // The length is only announced here, not checked: whatever set_master_password refuses comes
  // back as the window's message. Enter in this field does not submit, since it is not the last
  // one.
  password_field(w, 0,
                 by_language("мастер-пароль, не короче 10 символов", "master password, at least 10 characters"), false);
  bool go = password_field(w, 1, tr("повтори пароль"), true);
  gap(6);
  go |= filled_button(tr("Задать пароль"), faded(theme[AppColor::accent], 0.35));
  ImGui::SameLine();
  if (plain_button(tr("Позже"))) out = {VaultWindowOutcome::close, VaultWindowMode::set, {}};
  hover_text(by_language("ключи не сохранятся до следующего запуска", "keys will not be saved until the next launch"));
  if (go) {
    // Returns before the vault is called, so a mistyped repeat changes nothing on disk. Two empty
    // fields do match and are left to the vault to judge.
    if (w.fields[0] != w.fields[1]) return refusal(VaultWindowMode::set, tr("пароли не совпадают"));
    out = vault_result(VaultWindowMode::set, vault.set_master_password(w.fields[0]));
  }
  return out;
}

// Field 0 is the current password, 1 the new one and 2 its repeat. Only the new pair is compared
// here; whether the current one is right is for change_master_password to say.
VaultWindowOutcome change_body(VaultWindowState& w, const Theme& theme, KeyVault& vault) {
  VaultWindowOutcome out;
  password_field(w, 0, tr("текущий мастер-пароль"), false);
  password_field(w, 1, tr("новый, не короче 10 символов"), false);
  bool go = password_field(w, 2, tr("повтори новый"), true);
  gap(6);
  go |= filled_button(tr("Сменить"), faded(theme[AppColor::accent], 0.35));
  ImGui::SameLine();
  if (plain_button(tr("Отмена"))) out = {VaultWindowOutcome::close, VaultWindowMode::change, {}};
  if (go) {
    if (w.fields[1] != w.fields[2]) return refusal(VaultWindowMode::change, tr("новые пароли не совпадают"));
    out = vault_result(VaultWindowMode::change, vault.change_master_password(w.fields[0], w.fields[1]));
  }
  return out;
}

// Takes no VaultWindowState, as nothing is typed in this mode. A failed deletion becomes a message
// and the window stays open in the same mode.
VaultWindowOutcome forgot_body(const Theme& theme, KeyVault& vault) {
  VaultWindowOutcome out;
  paragraph(by_language("Восстановить мастер-пароль нельзя — так ключи защищены от всех, кроме тебя.",
                        "The master password cannot be recovered — this protects your keys from everyone but you."),
            theme[AppColor::text]);
  gap(4);
  paragraph(by_language("Можно удалить файл с сохранёнными ключами и паролями прокси и ввести их заново (ключи бирж можно "
                        "пересоздать на бирже). Настройки подключений останутся.",
                        "You can delete the file with saved keys and proxy passwords and enter them again (exchange "
                        "keys can be recreated on the exchange). Connection settings will be kept."),
            theme[AppColor::text_weak]);
  gap(6);
  if (filled_button(tr("Удалить сохранённые ключи"), faded(theme[AppColor::warning], 0.5)))
    out = vault_result(VaultWindowMode::forgot, vault.delete_vault());
  ImGui::SameLine();
  if (plain_button(tr("Назад"))) out = {VaultWindowOutcome::mode_change, VaultWindowMode::unlock, {}};
  return out;
}

// The steps after a successful unlock or set, in their order.
void run_vault_chain(ScreenState& s, const VaultChain& chain) {
  KeyVault& vault = screen_vault(s);
  // A store named by the chain replaces the system's one, so the steps can run against another
  // store.
  platform::CredentialStore& old_store = chain.old_store ? *chain.old_store : platform::system_credential_store();
  // Comes before the typed keys are stored, so for a connection found in both places the typed
  // ones are written last.
  migrate_credential_store_and_log(old_store, all_secret_names(s.connections, s.proxies), vault);

  for (const Connection& c : s.connections) {
    // Keys of a connection whose saving is switched off stay out of the vault, even if they were
    // typed.
    if (!c.save_keys) continue;
    auto typed = s.key_texts.find(c.id);
    if (typed == s.key_texts.end()) continue;
    // These views point into the text held by `key_texts`, so that entry must not change before
    // store_connection_keys has returned.
    const std::string_view key = trim_unicode_space(typed->second.api_key),
                           secret = trim_unicode_space(typed->second.api_secret);
    // Half a pair is not stored. The pass phrase may be empty and does not stop the saving.
    if (key.empty() || secret.empty()) continue;
    // A failure is logged with the connection's name and the loop goes on, so one bad entry does
    // not keep the others from being saved.
    Result<> stored = store_connection_keys(c.id, key, secret, trim_unicode_space(typed->second.api_pass), vault);
    if (!stored.ok())
      screen_log(s, fmt::format(fmt::runtime(tr("{}: ключи не сохранены: {}")), connection_label(s.connections, c.id),
                                stored.error()));
  }

  for (ProxySetting& p : s.proxies) {
    // A password already in memory wins over the stored one; the vault only fills the gaps. A
    // proxy the vault knows nothing about keeps its empty password.
    if (!p.password.empty()) continue;
    if (std::optional<std::string> pass = vault.get(proxy_secret_name(p.id))) p.password = std::move(*pass);
  }
  // After the loop, so the list is saved with the passwords just read already in place.
  save_proxy_list(s);

  // The rest is the connections' business, carried out with their requests.
  s.unlocked_vault_request = true;
}

}  // namespace

std::string_view vault_window_title(VaultWindowMode mode) {
  // No default case, so a compiler that warns about enum switches points out a new mode without a
  // title. The hidden mode ends in the empty title below.
  switch (mode) {
    case VaultWindowMode::unlock:
      return tr("Мастер-пароль");
    case VaultWindowMode::set:
      return tr("Задай мастер-пароль");
    case VaultWindowMode::change:
      return tr("Смена мастер-пароля");
    case VaultWindowMode::forgot:
      return tr("Забыли мастер-пароль?");
    case VaultWindowMode::hidden:
      break;
  }
  return {};
}

// Clears both places where a typed password sits: our own strings and the edit state ImGui keeps.
// That state is one per context and shared by all text inputs, so it is touched only when its ID
// is one of `field_ids`.
void wipe_vault_fields(VaultWindowState& w) {
  for (std::string& f : w.fields) {
    std::fill(f.begin(), f.end(), '\0');  // the typed password leaves memory with the text
    f.clear();
  }
  // Without an ImGui context there is no edit state, so the function can also be called when no
  // window exists.
  if (!ImGui::GetCurrentContext()) return;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiInputTextState& state = g.InputTextState;
  // The state may hold the text of an unrelated input elsewhere in the program, which must
  // survive.
  if (state.ID == 0 || std::find(w.field_ids.begin(), w.field_ids.end(), state.ID) == w.field_ids.end()) return;
  // An active field would write its copy back into ours on the next frame.
  if (g.ActiveId == state.ID) ImGui::ClearActiveID();
  // Generic because the buffers hold different element types. It covers the whole capacity, not
  // just the current length, since deleted characters can remain behind the end: 64 elements of 2
  // bytes clear 128 bytes.
  auto wipe = [](auto& v) {
    if (v.Data) std::memset(v.Data, 0, static_cast<std::size_t>(v.Capacity) * sizeof(v.Data[0]));
  };
  wipe(state.TextW);
  wipe(state.TextA);
  wipe(state.InitialTextA);
  // Frees the buffers, so it has to come after they were overwritten.
  state.ClearFreeMemory();
  // The undo record keeps deleted characters.
  std::memset(static_cast<void*>(&state.Stb), 0, sizeof(state.Stb));
  // The lengths must match the buffers that are now gone. With the ID at 0 ImGui no longer takes
  // this state for one of our fields, and a second wipe stops at the check above.
  state.CurLenW = state.CurLenA = 0;
  state.TextAIsValid = false;
  state.ID = 0;
}

// Everything of the last visit goes together, so a window opened later shows neither an old
// password nor an old message.
void close_vault_window(VaultWindowMode& mode, VaultWindowState& w) {
  mode = VaultWindowMode::hidden;
  wipe_vault_fields(w);
  w.message.clear();
}

// Draws one frame and reports, without changing the mode itself. The mode comes in by value, so it
// stays the same until the frame's drawing is done.
VaultWindowOutcome master_password_window(VaultWindowMode mode, VaultWindowState& w, const Theme& theme,
                                          const UiFonts* fonts, KeyVault& vault) {
  (void)fonts;
  if (mode == VaultWindowMode::hidden) return {};
  const ImGuiViewport* view = ImGui::GetMainViewport();
  // Set again on every frame with the pivot in the middle, so the window stays centred when a
  // change of mode or a message alters its height.
  ImGui::SetNextWindowPos(view->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowContentSize(ImVec2(kContentWidth, 0.f));
  // The modes have different titles but share the ID after ###, so a change of mode goes on in the
  // same ImGui window.
  const std::string title = fmt::format("{}###vault_window", vault_window_title(mode));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  VaultWindowOutcome out;
  // The null pointer means no close box: the window is left through the buttons in its bodies.
  if (ImGui::Begin(title.c_str(), nullptr, flags)) {
    switch (mode) {
      case VaultWindowMode::unlock:
        out = unlock_body(w, theme, vault);
        break;
      case VaultWindowMode::set:
        out = set_body(w, theme, vault);
        break;
      case VaultWindowMode::change:
        out = change_body(w, theme, vault);
        break;
      case VaultWindowMode::forgot:
        out = forgot_body(theme, vault);
        break;
      case VaultWindowMode::hidden:
        break;
    }
    // Shows the message of an earlier frame; one that arises in this frame is stored by
    // finish_vault_window afterwards and appears in the next.
    if (!w.message.empty()) paragraph(w.message, theme[AppColor::warning]);
  }
  ImGui::End();
  return out;
}

VaultChain screen_vault_chain() { return VaultChain{}; }

// Applies one outcome to the screen. The first switch deals with everything short of success and
// returns; only a success reaches the second one, which goes by the mode that succeeded.
void finish_vault_window(ScreenState& s, const VaultWindowOutcome& outcome, const VaultChain& chain) {
  switch (outcome.kind) {
    case VaultWindowOutcome::nothing:
      return;
    case VaultWindowOutcome::message:
      // A refused password goes: the first field is empty again, so it
      // takes the keyboard back and the next try starts there.
      s.vault_window.message = outcome.text;
      wipe_vault_fields(s.vault_window);
      return;
    case VaultWindowOutcome::close:
      close_vault_window(s.vault_window_mode, s.vault_window);
      // "Позже" without a vault: no key can be kept, so no switch says so.
      if (outcome.mode == VaultWindowMode::set && screen_vault(s).state() == VaultState::none) {
        for (Connection& c : s.connections) {
          if (!c.save_keys) continue;
          c.save_keys = false;
          // Raised only when a switch really went off, so closing the window with nothing to
          // change does not mark the connections.
          s.connections_changed = true;
        }
      }
      return;
    case VaultWindowOutcome::mode_change:
      s.vault_window_mode = outcome.mode;
      // The message belonged to the mode just left and would make no sense under the new title.
      s.vault_window.message.clear();
      return;
    case VaultWindowOutcome::success:
      break;
  }
  // Before the follow-up steps, so the typed master password is wiped by the time they run. The
  // close also sets the screen's mode to hidden, which is why the switch below reads the mode from
  // `outcome`.
  close_vault_window(s.vault_window_mode, s.vault_window);
  switch (outcome.mode) {
    case VaultWindowMode::change:
      screen_log(s, tr("мастер-пароль изменён"));
      return;
    case VaultWindowMode::forgot:
      screen_log(s, by_language("файл сохранённых ключей удалён — введи ключи заново",
                                "saved key file deleted — enter your keys again"));
      return;
    // Setting a password and unlocking take the same path: in both cases the vault has just
    // accepted the password, and the keys can move.
    case VaultWindowMode::unlock:
    case VaultWindowMode::set:
      run_vault_chain(s, chain);
      return;
    case VaultWindowMode::hidden:
      return;
  }
}

// The window's entry point for a frame. The outcome is applied only after master_password_window
// has returned, so no state changes while the window is still being drawn from it.
void vault_window_step(ScreenState& s, const VaultChain& chain) {
  if (s.vault_window_mode == VaultWindowMode::hidden) return;
  const VaultWindowOutcome outcome =
      master_password_window(s.vault_window_mode, s.vault_window, s.theme, &s.fonts, screen_vault(s));
  finish_vault_window(s, outcome, chain);
}
