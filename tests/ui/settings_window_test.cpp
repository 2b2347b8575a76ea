// The settings window in a headless ImGui context, driven as a user would:
// its first size, the tabs in their order and the one asked for, the fifth
// tab's switches and cards, the hotkeys tab's search, reset and key capture,
// and the help window's list.
#include "ui/settings_window.h"

#include "platform/credential_store.h"
#include "screen_fixture.h"
#include "services/account.h"
#include "services/services_fixture.h"
#include "services/update_check.h"
#include "shell/lang.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "ui/headless_gui.h"
#include "ui/hotkey_dispatch.h"
#include "ui/hotkeys_file.h"
#include "ui/hotkeys_tab.h"
#include "ui/maker_windows.h"
#include "ui/prefs_file.h"
#include "ui/screen_state.h"
#include "ui/shabbat.h"
#include "ui/widget_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;
using test_support::file_text;

TEST(SettingsWindowSize, NineHundredBySixHundredTwentyWithinTheDisplay) {
  struct Case {
    float display_w, display_h, w, h;
  };
  const Case kCases[] = {
      {1920, 1080, 900, 620},  // a large display: the default
      {924, 660, 900, 620},    // exactly the margins
      {800, 600, 776, 560},    // less 24 and 40
      {300, 200, 320, 240},    // never below 320 × 240
      {344, 280, 320, 240},    // the margins reach the floor
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.display_w << " x " << c.display_h);
    const std::array<float, 2> size = settings_window_size(c.display_w, c.display_h);
    EXPECT_FLOAT_EQ(size[0], c.w);
    EXPECT_FLOAT_EQ(size[1], c.h);
  }
}

TEST(HotkeyRowMatch, SearchesIdLabelAndKeyWithoutCase) {
  const HotkeyTable table = default_hotkeys();
  auto matched = [&](std::string_view search) {
    std::vector<std::string> ids;
    const auto actions = hotkey_actions();
    for (std::size_t i = 0; i < actions.size(); ++i)
      if (hotkey_row_matches(actions[i], table.at(i), search)) ids.emplace_back(actions[i].id);
    return ids;
  };
  struct Case {
    const char* search;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"ЦЕНТРОВКА", {"center"}},               // Cyrillic capitals
      {"  f11 \t", {"close_all"}},             // the key, trimmed
      {"ctrl + v", {"paste_ticker"}},          // the key as shown
      {"win_fin", {"win_finrez"}},             // the id
      {"развернуть", {"reverse"}},
      {"nothing like it", {}},
  };
  for (const Case& c : kCases) EXPECT_EQ(matched(c.search), c.want) << c.search;
  EXPECT_EQ(matched("").size(), kHotkeyCount);
  EXPECT_EQ(matched("   ").size(), kHotkeyCount);
}

TEST(HelpRows, OnlyTheKeysThatAreOnThenTheMouseRows) {
  HotkeyTable table = default_hotkeys();
  table.find("center")->on = false;     // off, though it has a key
  table.find("cancel_all")->key = "";   // on, without a key
  table.find("equal_widths")->key = "E";  // off by default: stays out
  const std::vector<HelpRow> rows = help_rows(table);
  auto has_label = [&](std::string_view label) {
    return std::any_of(rows.begin(), rows.end(), [&](const HelpRow& r) { return r.label == label; });
  };
  EXPECT_FALSE(has_label("Центровка стаканов"));
  EXPECT_FALSE(has_label("Отменить все ордера"));
  EXPECT_FALSE(has_label("Выровнять ширину окон"));
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows.front(), (HelpRow{"F11", "Закрыть все позиции"})) << "the fixed order, first one on";
  EXPECT_TRUE(has_label("Копировать тикер"));
  EXPECT_EQ(rows[rows.size() - 2], (HelpRow{"ЛКМ / ПКМ по стакану", "лимитная покупка / продажа по цене строки"}));
  EXPECT_EQ(rows.back(), (HelpRow{"Колесо мыши", "прокрутка цен"}));
  for (const HelpRow& r : rows) EXPECT_FALSE(r.key.empty()) << r.label;

  // With every key off the two mouse rows are all.
  HotkeyTable off = default_hotkeys();
  for (std::size_t i = 0; i < kHotkeyCount; ++i) off.at(i).on = false;
  EXPECT_EQ(help_rows(off).size(), 2u);
}

class SettingsWindow : public testing::Test, public screentest::ScreenFixture {
 protected:
  SettingsWindow() {
    s.settings_dir = dir.path();
    s.vault = &vault;
    s.fonts = gui.fonts();
    s.theme = default_theme();
    s.settings_window.saved_prefs = screen_prefs(s);
    s.menu.open.settings = true;
  }
  // The window's texts on the tab bar's line, left to right.
  std::vector<std::string> tab_line() {
    std::vector<DrawnText> texts = gui.texts();
    const std::vector<DrawnText> proxies = gui.find("Прокси");
    if (proxies.empty()) return {};
    std::vector<DrawnText> line;
    for (const DrawnText& t : texts)
      if (std::abs(t.y - proxies[0].y) < 2.f) line.push_back(t);
    std::sort(line.begin(), line.end(), [](const DrawnText& a, const DrawnText& b) { return a.x < b.x; });
    std::vector<std::string> out;
    for (const DrawnText& t : line) out.push_back(t.text);
    return out;
  }

  test_support::TempDir dir{"vantrel-settings-window"};
  KeyVault vault{dir.path() / "keys.vault", KdfCost{256, 1}};
  HeadlessGui gui{1280, 720};
  WidgetDriver d{gui, [this] { settings_window_step(s); }};
};

TEST_F(SettingsWindow, TabsInOrderAndTheOneAskedForShows) {
  d.frame(2);
  EXPECT_EQ(tab_line(),
            (std::vector<std::string>{"Подключения", "Прокси", "Горячие клавиши", "Стакан и лента", "Настройки", "Аккаунт"}))
      << d.dump();
  EXPECT_EQ(s.settings_tab, 0);
  EXPECT_TRUE(d.shows_containing("Добавить подключение")) << d.dump();

  // Asked for while open (the veil's button), and kept while the user stays.
  s.settings_tab = kSettingsTabPrefs;
  d.frame(3);
  EXPECT_TRUE(d.shows("Односторонний режим")) << d.dump();
  EXPECT_EQ(s.settings_tab, kSettingsTabPrefs);

  // The user picks another tab: the screen remembers it.
  d.click("Горячие клавиши");
  d.frame();
  EXPECT_EQ(s.settings_tab, 2);
  EXPECT_TRUE(d.shows("Сброс")) << d.dump();

  // Closed, then opened on the fifth again although it is not the last shown.
  s.menu.open.settings = false;
  d.frame();
  EXPECT_FALSE(d.shows("Сброс"));
  s.menu.open.settings = true;
  s.settings_tab = kSettingsTabPrefs;
  d.frame(3);
  EXPECT_TRUE(d.shows("Односторонний режим")) << d.dump();
}

// The account tab against a stand-in of the maker's server: a refused
// sign-in shows the service's text, a sign-in shows the nick and "Выйти",
// registration waits for the agreement's tick, and "Выйти" signs out. The
// typed password leaves the field once sent.
TEST_F(SettingsWindow, AccountTabSignsInRegistersAndSignsOut) {
  mock::MockVenue server{services_test::tls()};
  services_test::ScopedOptions options{{server.http_base()}, {&server}};
  platform::FakeCredentialStore store;
  s.maker.account = std::make_shared<AccountState>(store);
  s.settings_tab = kSettingsTabAccount;
  d.frame(3);
  ASSERT_TRUE(d.shows("Аккаунт Vantrel")) << d.dump();
  // Frames until the server has one more request and the service is idle.
  std::size_t seen = 0;
  const auto wait_idle = [&] {
    for (int i = 0; i < 300; ++i) {
      d.frame();
      {
        std::lock_guard lock(s.maker.account->mu);
        if (!s.maker.account->busy && server.requests().size() > seen) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    d.frame(2);
    seen = server.requests().size();
  };
  const auto type_into = [&](const char* hint, const char* text) {
    d.click(hint);
    d.type(text);
  };

  // A refused sign-in: the service's text under the form.
  server.on("POST", "/api/account/login", mock::Reply{.status = 401, .body = R"({"error":"неверный ник или пароль"})"});
  type_into("ник", "ann");
  type_into("пароль", "wrong-pass");
  EXPECT_FALSE(d.shows_containing("wrong-pass")) << "the password is masked";
  d.click("Войти");
  wait_idle();
  EXPECT_TRUE(d.shows("неверный ник или пароль")) << d.dump();
  EXPECT_EQ(s.settings_window.account_password, "") << "the sent password leaves the field";
  EXPECT_THAT(server.requests().back().body, HasSubstr(R"("login":"ann","password":"wrong-pass")"));

  // Registration: the button waits for the tick; the request carries it.
  server.on("POST", "/api/account/register", mock::Reply{.body = R"({"token":"tok-1","account":{"nick":"ann"}})"});
  d.click("Регистрация");
  d.frame();
  type_into("пароль", "good-pass-1");
  d.click("Зарегистрироваться");
  d.frame(3);
  EXPECT_EQ(server.requests().size(), seen) << "no agreement, no request";
  d.click("принимаю пользовательское соглашение");
  d.click("Зарегистрироваться");
  wait_idle();
  EXPECT_EQ(server.requests().back().path, "/api/account/register");
  EXPECT_THAT(server.requests().back().body, HasSubstr(R"("terms":true)"));
  EXPECT_TRUE(d.shows("вы вошли как ann")) << d.dump();
  ASSERT_TRUE(d.shows("Выйти")) << d.dump();

  // Sign-out, whatever the server answers.
  server.on("POST", "/api/account/logout", mock::Reply{.body = "{}"});
  d.click("Выйти");
  for (int i = 0; i < 300 && !d.shows("вы вышли из аккаунта"); ++i) {
    d.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(d.shows("вы вышли из аккаунта")) << d.dump();
  EXPECT_TRUE(d.shows("Зарегистрироваться")) << "the form is back: " << d.dump();
  EXPECT_FALSE(d.shows("Выйти"));
}

// The language switch of the fifth tab: the texts change at once and
// language.txt keeps the choice for the next start.
TEST_F(SettingsWindow, TheLanguageSwitchTurnsTheTextsAndIsKept) {
  set_english(false);
  s.settings_tab = kSettingsTabPrefs;
  d.frame(3);
  d.click("Английский интерфейс (English)");
  d.frame(2);
  EXPECT_TRUE(is_english());
  EXPECT_EQ(file_text(dir.path() / "language.txt"), "en");
  EXPECT_TRUE(d.shows("English interface")) << d.dump();
  EXPECT_TRUE(d.shows("Connections")) << d.dump();
  d.click("English interface");
  d.frame(2);
  EXPECT_FALSE(is_english());
  EXPECT_EQ(file_text(dir.path() / "language.txt"), "ru");
  EXPECT_TRUE(d.shows("Подключения"));
}

TEST_F(SettingsWindow, FifthTabSwitchesReachPrefsJsonAndTheCardsAct) {
  s.settings_tab = kSettingsTabPrefs;
  s.maker.update = std::make_shared<UpdateState>();
  d.frame(3);
  for (const char* t : {"Шабат режим", "Односторонний режим", "встречный ордер сначала закрывает открытую позицию",
                        "Клик = IOC", "Сохранённые ключи", "пароль не задан", "Задать мастер-пароль",
                        "Установлена версия", "Проверить"})
    EXPECT_TRUE(d.shows(t)) << t << "\n" << d.dump();
  EXPECT_TRUE(s.shabbat_mode);
  EXPECT_FALSE(s.one_way_mode);
  EXPECT_FALSE(s.bv_ioc) << "off by default";
  EXPECT_FALSE(fs::exists(dir.path() / "prefs.json")) << "nothing changed yet";

  d.click("Шабат режим");
  EXPECT_FALSE(s.shabbat_mode);
  ScreenPrefs want;
  want.shabbat = false;
  EXPECT_EQ(file_text(dir.path() / "prefs.json"), prefs_json_text(want)) << "written in the click's frame";
  d.click("Односторонний режим");
  d.click("Клик = IOC");
  want.one_way = true;
  want.bv_ioc = true;
  EXPECT_EQ(file_text(dir.path() / "prefs.json"), prefs_json_text(want));

  // The card's button opens the master-password window in the vault's mode.
  d.click("Задать мастер-пароль");
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::set);
  ASSERT_TRUE(vault.set_master_password("card-master-1").ok());
  s.vault_window_mode = VaultWindowMode::hidden;
  d.frame();
  EXPECT_TRUE(d.shows("открыты")) << d.dump();
  d.click("Сменить мастер-пароль");
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::change);
}

TEST_F(SettingsWindow, ResetWritesTheDefaultsInTheClicksFrame) {
  s.settings_tab = 2;
  s.hotkeys.find("buy_market")->key = "J";
  s.hotkeys.find("center")->on = false;
  d.frame(3);
  EXPECT_TRUE(d.shows("Поиск по горячим клавишам...")) << d.dump();
  EXPECT_TRUE(d.shows("Центровка стаканов")) << "a switched-off row is still listed";
  d.click("Сброс");
  EXPECT_EQ(s.hotkeys, default_hotkeys());
  EXPECT_EQ(file_text(dir.path() / "hotkeys.json"), hotkeys_json_text(default_hotkeys()));

  // The search narrows the rows; the switch of a row is saved at once.
  d.click("Поиск по горячим клавишам...");
  d.type("центр");
  d.frame();
  EXPECT_TRUE(d.shows("Центровка стаканов")) << d.dump();
  EXPECT_FALSE(d.shows("Купить по рынку")) << d.dump();
}

TEST_F(SettingsWindow, CaptureRefusesATakenKeyAndNamesItsHolder) {
  s.settings_tab = 2;
  d.frame(3);
  d.click("Q");  // the key button of "Купить по рынку"
  ASSERT_EQ(s.hotkey_state.capture_id, std::optional<std::string>("buy_market")) << d.dump();
  d.frame();
  EXPECT_TRUE(d.shows("нажми клавишу (Esc — отмена)")) << d.dump();

  auto press = [&](const char* key) {
    FrameKeys keys;
    keys.events.push_back(KeyEvent{KeyEvent::key, key, key, false});
    dispatch_hotkeys(s, keys);
    d.frame();
  };
  press("W");  // held by "Продать по рынку"
  EXPECT_EQ(s.hotkeys.find("buy_market")->key, "Q");
  EXPECT_EQ(s.hotkeys.find("sell_market")->key, "W");
  EXPECT_EQ(s.hotkey_state.capture_id, std::optional<std::string>("buy_market")) << "still waiting for a key";
  EXPECT_TRUE(d.shows("клавиша W уже занята: Продать по рынку")) << d.dump();
  EXPECT_THAT(log_text(), HasSubstr("клавиша W уже занята: Продать по рынку"));
  EXPECT_FALSE(fs::exists(dir.path() / "hotkeys.json"));

  press("J");
  EXPECT_EQ(s.hotkeys.find("buy_market")->key, "J");
  EXPECT_FALSE(s.hotkey_state.capture_id);
  EXPECT_FALSE(d.shows_containing("уже занята")) << d.dump();
  EXPECT_EQ(file_text(dir.path() / "hotkeys.json"), hotkeys_json_text(s.hotkeys));
}

TEST_F(SettingsWindow, HelpWindowListsTheKeysThatAreOnThenTheMouseRowsAndTheHint) {
  s.menu.open.settings = false;
  s.menu.open.help = true;
  s.hotkeys.find("center")->on = false;
  WidgetDriver help(gui, [this] { help_window_step(s); });
  help.frame(2);
  EXPECT_TRUE(help.shows("Справка")) << help.dump();
  EXPECT_FALSE(help.shows("Центровка стаканов"));
  for (const char* t : {"F11", "Закрыть все позиции", "Ctrl + C", "Копировать тикер"})
    EXPECT_TRUE(help.shows(t)) << t << "\n" << help.dump();
  // The mouse rows, then the hint, at the bottom.
  const std::vector<DrawnText> texts = gui.texts();
  auto y_of = [&](const std::string& t) {
    for (const DrawnText& x : texts)
      if (x.text == t) return x.y;
    ADD_FAILURE() << "not drawn: " << t << "\n" << help.dump();
    return 0.f;
  };
  const float mouse = y_of("ЛКМ / ПКМ по стакану"), wheel = y_of("Колесо мыши");
  const float hint = y_of("Назначить клавиши: Настройки → Горячие клавиши");
  EXPECT_LT(y_of("Закрыть все позиции"), mouse);
  EXPECT_LT(mouse, wheel);
  EXPECT_LT(wheel, hint);
  for (const DrawnText& t : texts) EXPECT_LE(t.y, hint) << t.text;
}

}  // namespace
