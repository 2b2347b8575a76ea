// The settings and help windows of the running application in a real GLFW
// window under Xvfb: F1 opens "Настройки" at its first size with the tabs in
// order; the hotkeys tab refuses a taken key, naming its holder, and "Сброс"
// writes the defaults in its frame; the help lists only the keys that are
// on; the Shabbat veil's button opens the fifth tab, and Shabbat switched
// off there stays off in the next start; a start with a locked vault shows
// the unlock window, and unlocking connects the auto-connect connection
// against the loopback mock.
//
// VANTREL_SCREENSHOT=dir/shot.ppm keeps every checked frame beside it as
// dir/shot-<tag>.ppm for a person to look at.
#include "trade/session/direct/binance_client.h"
#include "app/terminal_app.h"
#include "keys/connection.h"
#include "keys/credentials.h"
#include "keys/vault.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "support/mock_venue.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "support/xvfb_rerun.h"
#include "app_window.h"
#include "ui/headless_gui.h"
#include "ui/hotkeys_file.h"
#include "ui/prefs_file.h"
#include "ui/settings_window.h"
#include "ui/shabbat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <GLFW/glfw3.h>  // after the backends: it brings <GL/gl.h> for glReadPixels

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using apptest::AppWindow;
using test_support::file_text;

constexpr const char* kXvfbChild = "VANTREL_SETTINGS_WINDOW_CHILD";
// 2024-01-06 12:00 UTC: Saturday in every display offset from -12 to +11.
constexpr std::int64_t kSaturdayNoonUtc = 1704542400000;
// 2024-01-05 12:00 UTC, a Friday.
constexpr std::int64_t kFridayNoonUtc = 1704456000000;

#define RUN_UNDER_XVFB(suite, name)                                       \
  if (!std::getenv(kXvfbChild)) {                                         \
    test_support::rerun_under_xvfb(#suite "." #name, kXvfbChild);         \
    return;                                                               \
  }

// The screen's clocks held still at `wall_ms`; no venue list ever arrives.
TerminalAppOptions quiet_options(const fs::path& dir, net::any_io_executor ex, std::int64_t wall_ms) {
  TerminalAppOptions options;
  options.settings_dir = dir;
  options.ex = std::move(ex);
  options.clock.wall_ms = [wall_ms] { return wall_ms; };
  options.fetch_instruments = [](std::string) -> net::awaitable<Result<std::vector<Instrument>>> {
    co_return Error{"offline"};
  };
  return options;
}

// The texts of the line that `anchor` is on, left to right.
std::vector<std::string> line_of(const std::vector<DrawnText>& texts, const DrawnText& anchor) {
  std::vector<DrawnText> line;
  for (const DrawnText& t : texts)
    if (std::abs(t.y - anchor.y) < 2.f) line.push_back(t);
  std::sort(line.begin(), line.end(), [](const DrawnText& a, const DrawnText& b) { return a.x < b.x; });
  std::vector<std::string> out;
  for (const DrawnText& t : line) out.push_back(t.text);
  return out;
}

TEST(SettingsWindowOnScreen, F1OpensItAndTheHotkeysTabAndHelpWork) {
  RUN_UNDER_XVFB(SettingsWindowOnScreen, F1OpensItAndTheHotkeysTabAndHelpWork);
  test_support::TempDir dir("vantrel-settings-screen");
  AppLog log;
  Runtime runtime(1);
  AppWindow win;
  ASSERT_TRUE(win.ok());
  TerminalAppOptions options = quiet_options(dir.path(), runtime.executor(), kFridayNoonUtc);
  options.log = &log;
  win.start(std::move(options));
  ScreenState& s = win.screen();
  win.frame(3);
  ASSERT_FALSE(s.menu.open.settings);

  win.key(GLFW_KEY_F1);
  ASSERT_TRUE(s.menu.open.settings) << win.dump();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ASSERT_TRUE(win.frames_until([&] { return win.shows("Прокси"); })) << win.dump();
  win.keep("opened");
  const ImGuiWindow* window = ImGui::FindWindowByName("###settings_window");
  ASSERT_NE(window, nullptr);
  const std::array<float, 2> want = settings_window_size(display.x, display.y);
  EXPECT_FLOAT_EQ(window->Size.x, want[0]);
  EXPECT_FLOAT_EQ(window->Size.y, want[1]);
  EXPECT_FLOAT_EQ(want[0], 900.f) << "a 1280 × 720 window leaves the default";
  EXPECT_EQ(line_of(win.texts(), *win.find("Прокси")),
            (std::vector<std::string>{"Подключения", "Прокси", "Горячие клавиши", "Стакан и лента", "Настройки", "Аккаунт"}))
      << win.dump();

  // The hotkeys tab: the search narrows to the market rows, the key button
  // of "Купить по рынку" captures, and W, held by "Продать по рынку", is
  // refused with its holder named.
  ASSERT_TRUE(win.click("Горячие клавиши"));
  ASSERT_TRUE(win.frames_until([&] { return win.shows("Поиск по горячим клавишам..."); })) << win.dump();
  ASSERT_TRUE(win.click("Поиск по горячим клавишам..."));
  win.type("по рынку");
  win.frame();
  EXPECT_FALSE(win.shows("Центровка стаканов")) << win.dump();
  ASSERT_TRUE(win.click("Q")) << win.dump();
  ASSERT_EQ(s.hotkey_state.capture_id, std::optional<std::string>("buy_market")) << win.dump();
  win.key(GLFW_KEY_W);
  win.frame();
  win.keep("refused");
  EXPECT_TRUE(win.shows("клавиша W уже занята: Продать по рынку")) << win.dump();
  EXPECT_EQ(s.hotkeys.find("buy_market")->key, "Q");
  win.key(GLFW_KEY_J);
  EXPECT_EQ(s.hotkeys.find("buy_market")->key, "J");
  EXPECT_FALSE(s.hotkey_state.capture_id);
  EXPECT_EQ(file_text(dir.path() / "hotkeys.json"), hotkeys_json_text(s.hotkeys));

  // "Сброс": the file holds the defaults when the click's frame ends.
  const std::optional<DrawnText> reset = win.find("Сброс");
  ASSERT_TRUE(reset) << win.dump();
  win.click(*reset);
  EXPECT_EQ(s.hotkeys, default_hotkeys());
  EXPECT_EQ(file_text(dir.path() / "hotkeys.json"), hotkeys_json_text(default_hotkeys()));

  // The help: a key switched off is left out; the mouse rows and the hint
  // come last.
  s.hotkeys.find("center")->on = false;
  s.menu.open.settings = false;
  s.menu.open.help = true;
  ASSERT_TRUE(win.frames_until([&] { return win.shows("Колесо мыши"); })) << win.dump();
  win.frame();
  win.keep("help");
  EXPECT_TRUE(win.shows("Справка")) << win.dump();
  EXPECT_TRUE(win.shows("Изменить сжатие")) << win.dump();
  EXPECT_FALSE(win.shows("Центровка стаканов")) << win.dump();
  const std::optional<DrawnText> mouse = win.find("ЛКМ / ПКМ по стакану"), wheel = win.find("Колесо мыши"),
                                 hint = win.find("Назначить клавиши: Настройки → Горячие клавиши"),
                                 copy = win.find("Изменить сжатие");
  ASSERT_TRUE(mouse && wheel && hint && copy) << win.dump();
  EXPECT_LT(copy->y, mouse->y);
  EXPECT_LT(mouse->y, wheel->y);
  EXPECT_LT(wheel->y, hint->y);
  win.stop();
}

TEST(SettingsWindowOnScreen, TheVeilOpensTheFifthTabAndShabbatOffSurvivesARestart) {
  RUN_UNDER_XVFB(SettingsWindowOnScreen, TheVeilOpensTheFifthTabAndShabbatOffSurvivesARestart);
  test_support::TempDir dir("vantrel-shabbat-screen");
  AppLog log;
  Runtime runtime(1);
  AppWindow win;
  ASSERT_TRUE(win.ok());
  TerminalAppOptions options = quiet_options(dir.path(), runtime.executor(), kSaturdayNoonUtc);
  options.log = &log;
  win.start(std::move(options));
  ScreenState& s = win.screen();
  ASSERT_TRUE(s.shabbat_mode) << "on by default";
  ASSERT_TRUE(win.frames_until([&] { return s.shabbat_veil >= 1.f && win.shows("Шалом Шабат"); })) << win.dump();
  win.frame();
  win.keep("veil");
  // The veil's own button sits on its card, below the menu bar's entry of
  // the same name.
  std::optional<DrawnText> button;
  for (const DrawnText& t : win.texts())
    if (t.text == "Настройки" && (!button || t.y > button->y)) button = t;
  ASSERT_TRUE(button && button->y > 100) << win.dump();
  win.click(*button);
  ASSERT_TRUE(s.menu.open.settings) << win.dump();
  ASSERT_TRUE(win.frames_until([&] { return win.shows("Шабат режим"); })) << win.dump();
  EXPECT_EQ(s.settings_tab, kSettingsTabPrefs);
  EXPECT_TRUE(win.shows("Односторонний режим")) << win.dump();
  EXPECT_TRUE(win.shows("встречный ордер сначала закрывает открытую позицию")) << win.dump();
  win.keep("fifth");

  ASSERT_TRUE(win.click("Шабат режим"));
  EXPECT_FALSE(s.shabbat_mode);
  ScreenPrefs off;
  off.shabbat = false;
  EXPECT_EQ(file_text(dir.path() / "prefs.json"), prefs_json_text(off));

  // The next start on the same folder, still on the Saturday: no veil.
  TerminalAppOptions again = quiet_options(dir.path(), runtime.executor(), kSaturdayNoonUtc);
  again.log = &log;
  win.start(std::move(again));
  ScreenState& next = win.screen();
  EXPECT_FALSE(next.shabbat_mode);
  win.frame(60);
  win.keep("restarted");
  EXPECT_FALSE(next.shabbat_active);
  EXPECT_FALSE(win.shows("Шалом Шабат")) << win.dump();
  EXPECT_EQ(file_text(dir.path() / "prefs.json"), prefs_json_text(off)) << "read, not rewritten";
  win.stop();
}

TEST(SettingsWindowOnScreen, ALockedVaultAtStartUnlocksAndConnectsAgainstTheMock) {
  RUN_UNDER_XVFB(SettingsWindowOnScreen, ALockedVaultAtStartUnlocksAndConnectsAgainstTheMock);
  const std::string master = "unlock-at-start-7";
  mock::MockVenue m;
  m.on("POST", "/fapi/v1/listenKey", mock::Reply{.body = R"({"listenKey":"lk-7"})"});
  m.on("GET", "/fapi/v1/openOrders", mock::Reply{.body = "[]"});
  m.on("GET", "/fapi/v2/positionRisk", mock::Reply{.body = "[]"});
  m.on("GET", "/fapi/v2/balance", mock::Reply{.body = "[]"});
  m.on("GET", "/fapi/v1/time", mock::Reply{.body = R"({"serverTime":1704456000000})"});
  m.on_ws("/ws/lk-7", {});
  Result<Endpoints> endpoints = Endpoints::parse(R"({"https://fapi.binance.com":")" + m.http_base() +
                                                 R"(","wss://fstream.binance.com":")" + m.ws_base() + R"("})");
  ASSERT_TRUE(endpoints.ok()) << endpoints.error();
  set_endpoints(std::move(endpoints).value());

  test_support::TempDir dir("vantrel-unlock-screen");
  {
    KeyVault maker(dir.path() / "keys.vault", KdfCost{256, 1});
    ASSERT_TRUE(maker.set_master_password(master).ok());
    ASSERT_TRUE(store_connection_keys(7, "ak-stored-7", "as-stored-7", "", maker).ok());
  }
  Connection c;
  c.id = 7;
  c.exchange = "binance_usdm";
  c.name = "main";
  c.view_only = false;
  c.enabled = true;
  c.save_keys = true;
  c.autoconnect = true;
  ASSERT_TRUE(save_connections({c}, dir.path() / "connections.json").ok());
  KeyVault vault(dir.path() / "keys.vault", KdfCost{256, 1});
  ASSERT_EQ(vault.state(), VaultState::locked);

  AppLog log;
  Runtime runtime(2);
  AppWindow win;
  ASSERT_TRUE(win.ok());
  TerminalAppOptions options = quiet_options(dir.path(), runtime.executor(), kFridayNoonUtc);
  options.log = &log;
  options.vault = &vault;
  options.vault_window = StartupVaultWindow{VaultWindowMode::unlock, false};
  win.start(std::move(options));
  ScreenState& s = win.screen();
  EXPECT_FALSE(s.clients.contains(7)) << "no keys while the vault is locked";

  ASSERT_TRUE(win.frames_until([&] { return win.shows("Открыть"); })) << win.dump();
  win.frame(2);
  win.keep("unlock");
  win.type(master);
  win.frame();
  EXPECT_FALSE(win.shows_containing("unlock-at-start")) << win.dump();
  ASSERT_TRUE(win.click("Открыть"));
  std::string lines;
  const bool connected = win.frames_until([&] {
    if (!s.clients.contains(7)) return false;
    for (const mock::Request& r : m.requests())
      if (r.header("X-MBX-APIKEY") == "ak-stored-7") return true;
    return false;
  });
  for (const std::string& l : log.lines()) lines += l + "\n";
  ASSERT_TRUE(connected) << lines << win.dump();
  win.keep("connected");
  EXPECT_EQ(vault.state(), VaultState::unlocked);
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::hidden);
  EXPECT_FALSE(win.shows("Открыть")) << win.dump();
  bool switched_on = false;
  for (const Connection& x : s.connections) switched_on = switched_on || (x.id == 7 && x.enabled);
  EXPECT_TRUE(switched_on);
  EXPECT_EQ(lines.find("as-stored-7"), std::string::npos) << lines;
  EXPECT_EQ(lines.find(master), std::string::npos) << lines;
  win.stop();
}

}  // namespace
