// The settings window ("Настройки") and its tabs: connections, proxies,
// hotkeys, the ladder and tape view, and the terminal's own switches with
// the saved keys card and the update card. Also the help window's grid.
//
// GUI thread.
#pragma once

#include "ui/settings_window_state.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

struct ScreenState;
class KeyVault;

// The tabs in their order: "Подключения", "Прокси", "Горячие клавиши",
// "Стакан и лента", "Настройки" (kSettingsTabPrefs), "Аккаунт"
// (kSettingsTabAccount).
inline constexpr std::size_t kSettingsTabCount = 6;
std::array<std::string_view, kSettingsTabCount> settings_tab_titles();

// The window's first size for a display of `display_w` × `display_h`:
// min(900, W) × min(620, H) with W and H the display less 24 and 40, each
// at least 320 and 240.
std::array<float, 2> settings_window_size(float display_w, float display_h);

// The window while `menu.open.settings` is set, on `settings_tab` when that
// changed since the last frame or the window opens; the tab shown is kept
// in `settings_tab`. Every frame, open or not, prefs.json follows the
// screen's switches (save_prefs_if_changed).
void settings_window_step(ScreenState& s);

// The fifth tab's body: the Shabbat switch, "Односторонний режим" with its
// hint, "Клик = IOC", the saved keys card and, with the maker's update
// state, the update card and the installation or check it asked for.
void settings_prefs_tab(ScreenState& s);

// The sixth tab's body, over the maker's account state (the same service
// calls as the console's --account): signed in, the nick and "Выйти"
// (account_logout); signed out, "Вход" or "Регистрация", the nick and the
// masked password, for registration the agreement's tick, the action button
// (account_login, account_register), and the service's last message. Without
// the account service, one line saying it is not there.
void account_tab(ScreenState& s);

// The saved keys card: the vault's state ("пароль не задан", "закрыты",
// "открыты") and the one button that opens the master-password window in
// the matching mode.
void saved_keys_card(ScreenState& s, KeyVault& vault);

// The help window ("Справка", sized to its contents) while its flag is
// open.
void help_window_step(ScreenState& s);
