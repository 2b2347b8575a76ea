#include "ui/settings_window.h"

#include "services/account.h"
#include "services/update_check.h"
#include "shell/file_write.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "ui/connecting.h"
#include "ui/connections_tab.h"
#include "ui/hotkeys_tab.h"
#include "ui/maker_windows.h"
#include "ui/prefs_file.h"
#include "ui/proxies_tab.h"
#include "ui/screen_state.h"
#include "ui/settings_sections.h"
#include "ui/shabbat.h"
#include "ui/update_panel.h"
#include "ui/vault_window.h"
#include "ui/widgets.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

// A checkbox whose label is drawn through tr and whose id stays the same in
// either language.
bool switch_row(const char* id, std::string_view label, bool& value) {
  const std::string text = fmt::format("{}##{}", label, id);
  return ImGui::Checkbox(text.c_str(), &value);
}

// The hint under a switch, lined up with the switch's label.
void weak_hint(const ScreenState& s, std::string_view text) {
  const float indent = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
  ImGui::Indent(indent);
  {
    TextSize small(&s.fonts, kSmallTextPx);
    text_label(text, s.theme[AppColor::text_weak]);
  }
  ImGui::Unindent(indent);
}

void update_card(ScreenState& s) {
  if (!s.maker.update) return;
  std::shared_ptr<UpdateState> update = s.maker.update;
  bool install = false, check = false;
  {
    std::lock_guard lock(update->mu);
    section_card_update(tr("Обновление"), "upd_settings", *update, install, check, s.theme, &s.fonts);
  }
  // Started once the lock is released: the tasks take it themselves.
  if (install) (void)start_update_install(update, s.ex);
  if (check) net::co_spawn(s.ex, fetch_update_info(update), net::detached);
}

void tab_body(ScreenState& s, std::size_t tab) {
  switch (tab) {
    case 0:
      connections_section(s);
      break;
    case 1:
      proxies_section(s);
      break;
    case 2:
      hotkeys_tab(s);
      break;
    case 3:
      // A changed colour is written by the frame's theme step.
      (void)ladder_view_section([&] { (void)ladder_view_prefs_body(s.view_prefs); }, s.theme);
      break;
    case 4:
      settings_prefs_tab(s);
      break;
    case 5:
      account_tab(s);
      break;
  }
}

}  // namespace

std::array<std::string_view, kSettingsTabCount> settings_tab_titles() {
  return {tr("Подключения"), tr("Прокси"), tr("Горячие клавиши"), tr("Стакан и лента"), tr("Настройки"), tr("Аккаунт")};
}

std::array<float, 2> settings_window_size(float display_w, float display_h) {
  const float w = std::max(display_w - 24.f, 320.f), h = std::max(display_h - 40.f, 240.f);
  return {std::min(900.f, w), std::min(620.f, h)};
}

void saved_keys_card(ScreenState& s, KeyVault& vault) {
  const VaultState state = vault.state();
  std::string_view text, button;
  switch (state) {
    case VaultState::none:
      text = tr("пароль не задан");
      button = tr("Задать мастер-пароль");
      break;
    case VaultState::locked:
      text = tr("закрыты");
      button = tr("Ввести мастер-пароль");
      break;
    case VaultState::unlocked:
      text = tr("открыты");
      button = tr("Сменить мастер-пароль");
      break;
  }
  ImGui::PushID("saved_keys");
  framed_block(s.theme, [&] {
    {
      TextSize heading(&s.fonts, kHeadingTextPx);
      text_label(tr("Сохранённые ключи"), s.theme[AppColor::text_strong]);
    }
    text_label(tr("Ключи бирж"), s.theme[AppColor::text_weak]);
    ImGui::SameLine();
    text_label(text, state == VaultState::unlocked ? s.theme[AppColor::buy] : s.theme[AppColor::text]);
    const std::string label(button);
    if (ImGui::Button(label.c_str())) open_vault_window_for_card(s.vault_window_mode, state);
  });
  ImGui::PopID();
}

void account_tab(ScreenState& s) {
  SettingsWindowState& w = s.settings_window;
  const std::shared_ptr<AccountState> account = s.maker.account;
  if (!account) {
    text_label(tr("аккаунт недоступен в этой сборке"), s.theme[AppColor::text_weak]);
    return;
  }
  std::string nick, status;
  bool signed_in = false, busy = false;
  {
    std::lock_guard lock(account->mu);
    signed_in = !account->token.empty();
    if (account->profile) nick = account->profile->nick;
    status = account->status;
    busy = account->busy;
  }
  {
    TextSize heading(&s.fonts, kHeadingTextPx);
    text_label(tr("Аккаунт Vantrel"), s.theme[AppColor::text_strong]);
  }
  if (signed_in) {
    text_label(nick.empty() ? std::string(tr("вход выполнен, профиль загружается…"))
                            : tr_format("вы вошли как {}", nick));
    const std::string out = std::string(tr("Выйти")) + "##account_logout";
    if (ImGui::Button(out.c_str())) net::co_spawn(s.ex, account_logout(account), net::detached);
  } else {
    const std::string sign_in = std::string(tr("Вход")) + "##account_mode_in";
    const std::string join = std::string(tr("Регистрация")) + "##account_mode_reg";
    if (ImGui::RadioButton(sign_in.c_str(), !w.account_register)) w.account_register = false;
    ImGui::SameLine();
    if (ImGui::RadioButton(join.c_str(), w.account_register)) w.account_register = true;
    ImGui::SetNextItemWidth(260.f);
    const std::string nick_hint(tr("ник"));
    ImGui::InputTextWithHint("##account_nick", nick_hint.c_str(), &w.account_nick);
    ImGui::SetNextItemWidth(260.f);
    const std::string pass_hint(tr("пароль"));
    const bool entered = ImGui::InputTextWithHint("##account_password", pass_hint.c_str(), &w.account_password,
                                                  ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
    if (w.account_register) {
      const std::string agree = std::string(tr("принимаю пользовательское соглашение")) + "##account_agree";
      ImGui::Checkbox(agree.c_str(), &w.account_agreed);
    }
    const AccountMode mode = w.account_register ? AccountMode::register_account : AccountMode::sign_in;
    AccountAction action = account_action_button(mode, w.account_agreed, busy, &s.fonts);
    if (entered && !busy && (!w.account_register || w.account_agreed)) action = {true, w.account_register ? 2 : 1};
    if (action.clicked) {
      std::string password = std::exchange(w.account_password, std::string());
      const std::string trimmed(trim_unicode_space(w.account_nick));
      if (action.action == 2)
        net::co_spawn(s.ex, account_register(account, std::move(password), trimmed), net::detached);
      else
        net::co_spawn(s.ex, account_login(account, trimmed, std::move(password)), net::detached);
    }
  }
  if (!status.empty()) text_label(status, s.theme[AppColor::text_weak]);
}

void settings_prefs_tab(ScreenState& s) {
  // The interface language: every text goes through the one table, so the
  // switch shows at once; language.txt keeps it for the next start.
  bool english = is_english();
  if (switch_row("english", tr("Английский интерфейс (English)"), english)) {
    set_english(english);
    if (s.settings_dir) {
      if (Result<> w = write_file_whole(*s.settings_dir / "language.txt", english ? "en" : "ru"); !w.ok())
        screen_log(s, fmt::format("language.txt: {}", w.error()));
    }
  }
  (void)switch_row("shabbat", tr("Шабат режим"), s.shabbat_mode);
  weak_hint(s, tr("в субботу торговля, подключения и скрипты запрещены"));
  (void)switch_row("one_way", tr("Односторонний режим"), s.one_way_mode);
  weak_hint(s, tr("встречный ордер сначала закрывает открытую позицию"));
  (void)switch_row("bv_ioc", tr("Клик = IOC"), s.bv_ioc);
  weak_hint(s, tr("клик по стакану Borvex ставит ордер IOC"));
  ImGui::Dummy(ImVec2(0, 6));
  saved_keys_card(s, screen_vault(s));
  update_card(s);
}

void settings_window_step(ScreenState& s) {
  SettingsWindowState& w = s.settings_window;
  const bool opening = s.menu.open.settings && !w.was_open;
  w.was_open = s.menu.open.settings;
  if (s.menu.open.settings) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const std::array<float, 2> size = settings_window_size(display.x, display.y);
    ImGui::SetNextWindowSize(ImVec2(size[0], size[1]), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    const std::string title = std::string(tr("Настройки")) + "###settings_window";
    if (ImGui::Begin(title.c_str(), &s.menu.open.settings, ImGuiWindowFlags_NoCollapse)) {
      // The tab asked for is selected until it shows: ImGui takes a
      // selection on the frame after it was asked, and not at all on the
      // frame a tab bar reappears.
      const bool known = s.settings_tab >= 0 && static_cast<std::size_t>(s.settings_tab) < kSettingsTabCount;
      const bool select = known && (opening || s.settings_tab != w.shown_tab);
      std::optional<int> shown;
      if (ImGui::BeginTabBar("##settings_tabs")) {
        const auto titles = settings_tab_titles();
        for (std::size_t i = 0; i < titles.size(); ++i) {
          const std::string label = fmt::format("{}###tab{}", titles[i], i);
          const ImGuiTabItemFlags flags =
              select && static_cast<int>(i) == s.settings_tab ? ImGuiTabItemFlags_SetSelected : 0;
          if (ImGui::BeginTabItem(label.c_str(), nullptr, flags)) {
            shown = static_cast<int>(i);
            tab_body(s, i);
            ImGui::EndTabItem();
          }
        }
        ImGui::EndTabBar();
      }
      if (shown) {
        // While a selection waits, the request stands; otherwise the tab
        // the user picked is the one to come back to.
        if (!select || *shown == s.settings_tab) s.settings_tab = *shown;
        w.shown_tab = select && *shown != s.settings_tab ? -1 : *shown;
      }
    }
    ImGui::End();
  }
  save_prefs_if_changed(s, w.saved_prefs);
}

void help_window_step(ScreenState& s) {
  if (!s.menu.open.help) return;
  const std::string title = std::string(tr("Справка")) + "###help_window";
  if (ImGui::Begin(title.c_str(), &s.menu.open.help, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse))
    help_body(s.hotkeys, s);
  ImGui::End();
}
