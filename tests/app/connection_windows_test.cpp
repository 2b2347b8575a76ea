// The connection windows in a real GLFW window under Xvfb: the unlock window
// of a locked vault, the connections tab over three connections with one form
// open, and the proxies tab over two proxies. Each test reads what the frame
// drew back from the draw data and checks the window's pixels; typed secrets
// must never reach the drawn text while their fields are masked.
//
// VANTREL_SCREENSHOT=dir/shot.ppm keeps every checked frame beside it as
// dir/shot-<frame>.ppm for a person to look at.
#include "trade/session/direct/binance_client.h"
#include "gl_window.h"
#include "keys/vault.h"
#include "platform/credential_store.h"
#include "support/find_program.h"
#include "support/temp_dir.h"
#include "support/xvfb_rerun.h"
#include "ui/connection_form.h"
#include "ui/connections_fixture.h"
#include "ui/headless_gui.h"
#include "ui/proxies_tab.h"
#include "ui/screen_fixture.h"
#include "ui/screen_state.h"
#include "ui/vault_window.h"
#include "ui/widgets.h"

#include <boost/asio/awaitable.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;

constexpr const char* kXvfbChild = "VANTREL_CONNECTION_WINDOWS_CHILD";

void rerun_under_xvfb(const std::string& test_name) { test_support::rerun_under_xvfb(test_name, kXvfbChild); }

#define RUN_UNDER_XVFB(suite, name)            \
  if (!std::getenv(kXvfbChild)) {              \
    rerun_under_xvfb(#suite "." #name);        \
    return;                                    \
  }

using apptest::kHeight;
using apptest::kWidth;
using apptest::Pixel;

// Each frame draws the test's function inside a plain window covering the
// display, the way the settings window hosts the tabs, and keeps the frame's
// texts and pixels.
class RealWindow : public apptest::GlWindow {
 public:
  explicit RealWindow(HeadlessGui& gui) : GlWindow(gui, /*read_pixels=*/true) {}

  void show(std::function<void()> draw) {
    GlWindow::show([draw = std::move(draw)] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("Настройки", nullptr,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
      draw();
      ImGui::End();
    });
  }
};

using conntest::kCheap;

// ---- The unlock window ----------------------------------------------------------

TEST(ConnectionWindows, UnlockWindowMasksThePasswordAndShowsARefusal) {
  RUN_UNDER_XVFB(ConnectionWindows, UnlockWindowMasksThePasswordAndShowsARefusal);
  const std::string master = "correct-horse-1", wrong = "wrong-horse-2904";
  test_support::TempDir dir("vantrel-unlock-window");
  {
    KeyVault maker(dir.path() / "keys.vault", kCheap);
    ASSERT_TRUE(maker.set_master_password(master).ok());
  }
  // What the next start finds: the file, locked.
  KeyVault vault(dir.path() / "keys.vault", kCheap);
  ASSERT_EQ(vault.state(), VaultState::locked);

  HeadlessGui gui(kWidth, kHeight);
  AppLog log;
  ScreenState s;
  s.log = &log;
  s.vault = &vault;
  s.settings_dir = dir.path();
  s.fonts = gui.fonts();
  s.theme = default_theme();
  platform::FakeCredentialStore old_store;
  VaultChain chain;
  chain.old_store = &old_store;
  chain.proxies_file = dir.path() / "proxies.json";
  ASSERT_TRUE(request_vault_window(s.vault_window_mode, vault.state()));
  ASSERT_EQ(s.vault_window_mode, VaultWindowMode::unlock);

  RealWindow win(gui);
  ASSERT_TRUE(win.ok());
  win.show([&] { vault_window_step(s, chain); });
  ASSERT_TRUE(win.frames_until([&] { return win.shows("Открыть"); })) << win.dump();
  win.frame(2);  // the window sizes itself to its contents
  win.keep("unlock");
  for (const char* t : {"Мастер-пароль", "мастер-пароль", "Открыть", "Позже", "Забыли пароль?"})
    EXPECT_TRUE(win.shows(t)) << t << "\n" << win.dump();
  EXPECT_TRUE(win.shows_containing("Сохранённые ключи бирж и пароли прокси зашифрованы.")) << win.dump();

  // "Открыть" is filled with the accent at 35 %: inside its padding the pixel
  // is the accent laid over what is just left of the button.
  const std::optional<DrawnText> open = win.find("Открыть");
  ASSERT_TRUE(open);
  const float pad = ImGui::GetStyle().FramePadding.x, mid = open->y + open->size / 2;
  const Pixel inside = win.pixel(open->x - pad / 2, mid), outside = win.pixel(open->x - pad - 3, mid);
  const Rgba accent = s.theme[AppColor::accent];
  const double a = faded(accent, 0.35).a / 255.0;
  const auto mix = [a](int under, int over) { return static_cast<int>(std::lround(under * (1 - a) + over * a)); };
  EXPECT_NEAR(inside.r, mix(outside.r, accent.r), 3);
  EXPECT_NEAR(inside.g, mix(outside.g, accent.g), 3);
  EXPECT_NEAR(inside.b, mix(outside.b, accent.b), 3);
  EXPECT_FALSE(inside.r == outside.r && inside.g == outside.g && inside.b == outside.b) << "no fill drawn";

  // The field has the keyboard on its own; what is typed shows as stars.
  win.type(wrong);
  win.frame();
  EXPECT_EQ(s.vault_window.fields[0], wrong);
  EXPECT_TRUE(win.shows_containing(std::string(wrong.size(), '*'))) << win.dump();
  EXPECT_FALSE(win.shows_containing("horse")) << win.dump();
  win.keep("unlock-typed");

  win.click(*open);
  EXPECT_TRUE(win.frames_until([&] { return win.shows("неверный мастер-пароль"); })) << win.dump();
  win.keep("unlock-refused");
  EXPECT_EQ(vault.state(), VaultState::locked);
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::unlock);
  EXPECT_EQ(s.vault_window.fields[0], "") << "a refused password goes";
  // The field takes the keyboard again: the next try is typed into it.
  win.frame(2);
  win.type("x");
  win.frame();
  EXPECT_EQ(s.vault_window.fields[0], "x");
  EXPECT_FALSE(win.shows_containing("horse")) << win.dump();
}

// ---- The connections tab --------------------------------------------------------

TEST(ConnectionWindows, ConnectionsTabShowsTheCardsAndHidesTypedKeysUntilShown) {
  RUN_UNDER_XVFB(ConnectionWindows, ConnectionsTabShowsTheCardsAndHidesTypedKeysUntilShown);
  const std::string key = "BYBITKEY-4f2a91", secret = "BYBITSECRET-77c0d3";
  conntest::ConnectionsScreen w;
  w.s.fonts = w.gui.fonts();
  w.s.theme = default_theme();
  w.add(1, "bybit_linear").name = "Запасной";                 // off, its form open
  w.add(2, "binance_usdm", true, false).name = "Основной";    // trading, with a client
  w.add(3, "okx_spot", true, true).name = "Наблюдение";       // watching
  w.s.clients.insert_or_assign(2, AccountClient(binance_client_for("binance_usdm", "k", "s")));
  w.s.open_settings = 1;

  RealWindow win(w.gui);
  ASSERT_TRUE(win.ok());
  win.show([&] { connections_section(w.s); });
  ASSERT_TRUE(win.frames_until([&] { return win.shows("Основной"); })) << win.dump();
  win.frame(2);
  win.keep("connections");
  for (const char* t : {"Запасной", "Основной", "Наблюдение", "BB F", "BN F", "OS S", "нет ключей", "ключи есть",
                        "только просмотр"})
    EXPECT_TRUE(win.shows(t)) << t << "\n" << win.dump();
  // The cards' fills: enabled and trading, enabled and watching.
  EXPECT_TRUE(win.shows_colour({78, 128, 58, 255}));
  EXPECT_TRUE(win.shows_colour({64, 96, 190, 255}));

  // Typed into the open form's fields (the field starts 190 px right of its
  // label), as a user does.
  const CredentialLabels labels = credential_labels("bybit_linear");
  for (const auto& [label, text] : {std::pair{tr(labels.key), key}, std::pair{tr(labels.secret), secret}}) {
    const std::optional<DrawnText> row = win.find(std::string(label));
    ASSERT_TRUE(row) << label << "\n" << win.dump();
    win.click_at(row->x + 190.f + 160.f, row->y + row->size / 2);
    win.type(text);
  }
  win.frame();
  ASSERT_EQ(w.s.key_texts[1].api_key, key) << win.dump();
  ASSERT_EQ(w.s.key_texts[1].api_secret, secret);
  EXPECT_FALSE(win.shows_containing("4f2a91")) << win.dump();
  EXPECT_FALSE(win.shows_containing("77c0d3")) << win.dump();
  EXPECT_TRUE(win.shows_containing(std::string(key.size(), '*'))) << win.dump();
  EXPECT_TRUE(win.shows_containing(std::string(secret.size(), '*'))) << win.dump();
  win.keep("connections-typed");

  // The first "показать" is the key row's and shows that one alone; then
  // the secret row's is the only one left.
  std::optional<DrawnText> show = win.find("показать");
  ASSERT_TRUE(show) << win.dump();
  win.click(*show);
  win.frame();
  EXPECT_TRUE(win.shows_containing(key)) << win.dump();
  EXPECT_FALSE(win.shows_containing("77c0d3")) << win.dump();
  show = win.find("показать");
  ASSERT_TRUE(show) << win.dump();
  win.click(*show);
  win.frame();
  EXPECT_TRUE(win.shows_containing(key)) << win.dump();
  EXPECT_TRUE(win.shows_containing(secret)) << win.dump();
  EXPECT_TRUE(win.shows("скрыть")) << win.dump();
  win.keep("connections-shown");
  EXPECT_EQ(w.log_text().find("4f2a91"), std::string::npos) << w.log_text();
}

// ---- The proxies tab ------------------------------------------------------------

ProxySetting proxy(std::uint32_t id, const char* name, ProxyKind kind, const char* host, std::uint16_t port,
                   std::string user = "", std::string password = "") {
  ProxySetting p;
  p.id = id;
  p.name = name;
  p.kind = kind;
  p.host = host;
  p.port = port;
  p.user = std::move(user);
  p.password = std::move(password);
  return p;
}

TEST(ConnectionWindows, ProxiesTabListsBothProxiesAndNeverDrawsThePassword) {
  RUN_UNDER_XVFB(ConnectionWindows, ProxiesTabListsBothProxiesAndNeverDrawsThePassword);
  const std::string password = "PROXYPW-5e7a19";
  test_support::TempDir dir("vantrel-proxies-window");
  KeyVault vault(dir.path() / "keys.vault", kCheap);
  ASSERT_TRUE(vault.set_master_password("proxy-window-master").ok());
  screentest::ScreenFixture f;
  HeadlessGui gui(kWidth, kHeight);
  f.s.settings_dir = dir.path();
  f.s.vault = &vault;
  f.s.fonts = gui.fonts();
  f.s.theme = default_theme();
  f.s.proxies = {proxy(1, "Дом", ProxyKind::http, "127.0.0.1", 3128),
                 proxy(2, "Офис", ProxyKind::socks5, "127.0.0.2", 1080, "bob", password)};
  f.s.proxies_tab.checker = [](ProxySetting p) -> boost::asio::awaitable<std::string> {
    co_return "ответ через " + p.host + ": 200";
  };

  RealWindow win(gui);
  ASSERT_TRUE(win.ok());
  win.show([&] { proxies_section(f.s); });
  const std::string home = "Дом · HTTP 127.0.0.1:3128", office = "Офис · SOCKS5 127.0.0.2:1080 · bob";
  ASSERT_TRUE(win.frames_until([&] { return win.shows(home); })) << win.dump();
  win.frame();
  win.keep("proxies");
  for (const std::string& t : {home, office, std::string("Новый прокси"), std::string("Пароль"),
                               std::string("Добавить")})
    EXPECT_TRUE(win.shows(t)) << t << "\n" << win.dump();
  EXPECT_FALSE(win.shows_containing("5e7a19")) << win.dump();
  EXPECT_TRUE(win.shows_colour(f.s.theme[AppColor::button])) << "the filled check buttons";

  // "Изменить" on the office row puts its password in the editor, masked.
  const std::optional<DrawnText> office_row = win.find(office);
  ASSERT_TRUE(office_row);
  const std::optional<DrawnText> edit = win.find_beside("Изменить", *office_row);
  ASSERT_TRUE(edit) << win.dump();
  win.click(*edit);
  win.frame(2);
  EXPECT_EQ(f.s.proxies_tab.editor.password, password);
  EXPECT_TRUE(win.shows("Изменение прокси")) << win.dump();
  EXPECT_TRUE(win.shows("bob")) << "the login is no secret\n" << win.dump();
  EXPECT_TRUE(win.shows_containing(std::string(password.size(), '*'))) << win.dump();
  EXPECT_FALSE(win.shows_containing("5e7a19")) << win.dump();
  win.keep("proxies-editing");

  // A check's text shows under its row.
  const std::optional<DrawnText> home_row = win.find(home);
  ASSERT_TRUE(home_row);
  const std::optional<DrawnText> check = win.find_beside("Проверить", *home_row);
  ASSERT_TRUE(check) << win.dump();
  win.click(*check);
  EXPECT_TRUE(win.frames_until([&] { return win.shows("ответ через 127.0.0.1: 200"); })) << win.dump();
  win.keep("proxies-checked");
  EXPECT_FALSE(win.shows_containing("5e7a19")) << win.dump();
  EXPECT_EQ(f.log_text().find(password), std::string::npos) << f.log_text();
}

}  // namespace
