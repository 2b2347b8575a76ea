// The keyboard and the menus of the running application in a real GLFW
// window under Xvfb: a trading key typed at any window that takes the
// keyboard (the master password after a refusal, a connection's form, a
// delete confirmation, the scripts' dialogs, the ticker box, an open menu)
// sends nothing, while the same key over the bare ladder does; and every
// menu and hosted window opens with ImGui's own assertions live (the
// library's asserts abort the process, which fails the test).
#include "trade/session/direct/binance_client.h"
#include "app_window.h"
#include "keys/connection.h"
#include "keys/vault.h"
#include "net/runtime.h"
#include "platform/credential_store.h"
#include "screen_test_support.h"
#include "services/maker_states.h"
#include "feed/recording_setup.h"
#include "shell/endpoints.h"
#include "shell/lang.h"
#include "support/temp_dir.h"
#include "support/xvfb_rerun.h"
#include "ui/screen_layout.h"
#include "ui/settings_window.h"
#include "ui/vault_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace screentest;
using apptest::AppWindow;

constexpr const char* kXvfbChild = "VANTREL_SCREEN_KEYS_CHILD";
constexpr std::int64_t kFridayNoonUtc = 1704456000000;
constexpr KdfCost kCheap{256, 1};

#define RUN_UNDER_XVFB(suite, name)                               \
  if (!std::getenv(kXvfbChild)) {                                 \
    test_support::rerun_under_xvfb(#suite "." #name, kXvfbChild); \
    return;                                                       \
  }

class RecordingSink final : public OrderSink {
 public:
  void place(const OrderRequest& order) override { placed.push_back(order); }
  std::vector<OrderRequest> placed;
};

// The letters of a password as a keyboard sends them: each key with its
// character. Only letters and digits have keys here.
void type_on_keys(AppWindow& win, const std::string& text) {
  for (char ch : text) {
    int key = 0;
    if (ch >= 'a' && ch <= 'z') key = GLFW_KEY_A + (ch - 'a');
    else if (ch >= '0' && ch <= '9') key = GLFW_KEY_0 + (ch - '0');
    else if (ch == '-') key = GLFW_KEY_MINUS;
    if (key)
      win.press_key(key, std::string(1, ch));
    else
      win.type(std::string(1, ch));
  }
}

TEST(ScreenKeys, NoTradingKeyRunsBehindAWindowThatTakesTheKeyboard) {
  RUN_UNDER_XVFB(ScreenKeys, NoTradingKeyRunsBehindAWindowThatTakesTheKeyboard);
  ThreeVenues venues;
  Result<Endpoints> endpoints = Endpoints::parse(venues.endpoints_json());
  ASSERT_TRUE(endpoints.ok());
  set_endpoints(std::move(endpoints).value());
  test_support::TempDir tmp("vantrel-screen-keys");
  Connection c;
  c.id = 7;
  c.exchange = "binance_usdm";
  c.name = "main";
  c.view_only = false;
  c.enabled = true;
  ASSERT_TRUE(save_connections({c}, tmp.path() / "connections.json").ok());
  write_text(tmp.path() / "layout.json",
             R"([{"conn":7,"ex":"binance_usdm","sym":"BTCUSDT","scale":"0.1","qty":"0.01"}])");
  // A vault from an earlier run, locked: the unlock window has something to refuse.
  {
    KeyVault maker(tmp.path() / "keys.vault", kCheap);
    ASSERT_TRUE(maker.set_master_password("the-right-password").ok());
  }
  KeyVault vault(tmp.path() / "keys.vault", kCheap);

  AppWindow win;
  ASSERT_TRUE(win.ok());
  Runtime runtime(2);
  auto owned_sink = std::make_unique<RecordingSink>();
  RecordingSink* sink = owned_sink.get();
  TerminalAppOptions options;
  options.settings_dir = tmp.path();
  options.ex = runtime.executor();
  options.order_sink = std::move(owned_sink);
  options.shabbat_mode = false;
  options.vault = &vault;
  options.clock.wall_ms = [] { return kFridayNoonUtc; };
  win.start(std::move(options));
  ScreenState& s = win.screen();
  s.scripts.records.push_back(ScriptRecord{.id = 1, .name = "probe", .conn = 7, .sym = "BTCUSDT"});
  // The sender asks for a running client; the sink stands in for its sends.
  s.clients.insert_or_assign(7, AccountClient(binance_client_for("binance_usdm", "k", "s")));
  for (Connection& each : s.connections) each.enabled = true;
  ASSERT_TRUE(win.frames_until([&] { return s.instruments.contains("binance_usdm") && win.shows("63000.5"); }))
      << win.dump();
  const std::optional<DrawnText> row = win.find("63000.5");
  ASSERT_TRUE(row);
  const auto over_ladder = [&] {
    win.hover(row->x + 4, row->y + row->size / 2);
    win.frame(2);
  };

  // Over the bare ladder "Z" buys one step above the best bid: the key the
  // rows below must not let through.
  over_ladder();
  win.press_key(GLFW_KEY_Z, "z");
  ASSERT_EQ(sink->placed.size(), 1u) << win.dump();
  EXPECT_EQ(sink->placed[0].price, "63000.6");
  sink->placed.clear();

  struct Case {
    const char* name;
    std::function<void()> open;   // brings the window up and gives it the keys
    std::function<void()> close;  // puts the screen back
  };
  const Case cases[] = {
      {"master password, after a refused one and Enter",
       [&] {
         s.vault_window_mode = VaultWindowMode::unlock;
         ASSERT_TRUE(win.frames_until([&] { return win.shows("Открыть"); })) << win.dump();
         win.frame(2);
         over_ladder();  // the pointer rests on the ladder behind the window
         type_on_keys(win, "wrong-one");
         win.key(GLFW_KEY_ENTER);
         ASSERT_TRUE(win.frames_until([&] { return win.shows("неверный мастер-пароль"); })) << win.dump();
         EXPECT_EQ(s.vault_window.fields[0], "") << "the refused password goes";
       },
       [&] { close_vault_window(s.vault_window_mode, s.vault_window); }},
      {"a connection's form",
       [&] {
         s.settings_tab = 0;
         s.open_settings = 7;
         s.menu.open.settings = true;
         win.frame(3);
       },
       [&] {
         s.open_settings.reset();
         s.menu.open.settings = false;
       }},
      {"a delete waiting for its confirmation",
       [&] {
         s.settings_tab = 0;
         s.delete_confirm = 7;
         s.menu.open.settings = true;
         win.frame(3);
       },
       [&] {
         s.delete_confirm.reset();
         s.menu.open.settings = false;
       }},
      {"a script's start confirmation",
       [&] {
         s.scripts_window.start_script = 1;
         win.frame(2);
         ASSERT_TRUE(win.shows(std::string(tr("Запустить скрипт?")))) << win.dump();
       },
       [&] { s.scripts_window.start_script.reset(); }},
      {"the scripts editor",
       [&] {
         s.scripts.records.push_back(ScriptRecord{.id = 91, .name = "editor"});
         s.scripts_window.selected = 91;
         s.menu.open.scripts = true;
         win.frame(2);
         ASSERT_TRUE(win.shows(std::string(tr("Сохранить")))) << win.dump();
       },
       [&] {
         s.scripts_window.selected.reset();
         s.scripts.records.pop_back();
         s.menu.open.scripts = false;
       }},
      {"the ticker box",
       [&] {
         ASSERT_TRUE(win.click(std::string(tr("тикер")))) << win.dump();
         win.frame(2);
       },
       [&] {
         win.key(GLFW_KEY_ESCAPE);
         s.menu.ticker_search.clear();
       }},
      {"an open menu",
       [&] {
         ASSERT_TRUE(win.click(std::string(tr("Окно")))) << win.dump();
         win.frame(2);
       },
       [&] { ImGui::ClosePopupToLevel(0, true); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    k.open();
    over_ladder();
    for (const auto& [key, ch] : {std::pair{GLFW_KEY_Z, "z"}, std::pair{GLFW_KEY_Q, "q"}, std::pair{GLFW_KEY_O, "o"},
                                  std::pair{GLFW_KEY_R, "r"}, std::pair{GLFW_KEY_SPACE, " "}})
      win.press_key(key, ch);
    win.frame(2);
    EXPECT_TRUE(sink->placed.empty()) << sink->placed.size() << " orders went out";
    sink->placed.clear();
    k.close();
    win.frame(3);
  }
  // The unlock window kept the keyboard after the refusal: the keys typed
  // over the ladder went into its field, not to the screen.
  // And with every window gone, the key trades again.
  over_ladder();
  win.press_key(GLFW_KEY_Z, "z");
  EXPECT_EQ(sink->placed.size(), 1u) << win.dump();
  win.stop();
}

// After a refusal the unlock field keeps the keyboard and the caret: the
// next try is typed straight into it.
TEST(ScreenKeys, ARefusedPasswordLeavesTheFieldEmptyFocusedAndSaysWhy) {
  RUN_UNDER_XVFB(ScreenKeys, ARefusedPasswordLeavesTheFieldEmptyFocusedAndSaysWhy);
  test_support::TempDir tmp("vantrel-screen-refusal");
  {
    KeyVault maker(tmp.path() / "keys.vault", kCheap);
    ASSERT_TRUE(maker.set_master_password("the-right-password").ok());
  }
  KeyVault vault(tmp.path() / "keys.vault", kCheap);
  AppWindow win;
  ASSERT_TRUE(win.ok());
  Runtime runtime(1);
  TerminalAppOptions options;
  options.settings_dir = tmp.path();
  options.ex = runtime.executor();
  options.shabbat_mode = false;
  options.vault = &vault;
  options.vault_window.mode = VaultWindowMode::unlock;
  options.clock.wall_ms = [] { return kFridayNoonUtc; };
  win.start(std::move(options));
  ScreenState& s = win.screen();
  ASSERT_TRUE(win.frames_until([&] { return win.shows("Открыть"); })) << win.dump();
  win.frame(2);
  type_on_keys(win, "zebra-quartz-77");
  EXPECT_EQ(s.vault_window.fields[0], "zebra-quartz-77");
  win.key(GLFW_KEY_ENTER);
  ASSERT_TRUE(win.frames_until([&] { return win.shows("неверный мастер-пароль"); })) << win.dump();
  EXPECT_EQ(s.vault_window.fields[0], "");
  win.frame(2);
  type_on_keys(win, "the-right-password");
  EXPECT_EQ(s.vault_window.fields[0], "the-right-password") << "the field kept the keyboard";
  win.key(GLFW_KEY_ENTER);
  ASSERT_TRUE(win.frames_until([&] { return s.vault_window_mode == VaultWindowMode::hidden; })) << win.dump();
  EXPECT_EQ(vault.state(), VaultState::unlocked);
  win.stop();
}

// Every entry of the menu bar, both drop-down menus, every settings tab and
// every hosted window, each drawn for a few frames. ImGui checks its draw
// lists as it goes; a text drawn without a texture aborts the process.
TEST(ScreenKeys, EveryMenuAndWindowOpensWithImGuisAssertionsLive) {
  RUN_UNDER_XVFB(ScreenKeys, EveryMenuAndWindowOpensWithImGuisAssertionsLive);
  test_support::TempDir tmp("vantrel-screen-menus");
  AppWindow win;
  ASSERT_TRUE(win.ok());
  Runtime runtime(1);
  platform::FakeCredentialStore store;
  TerminalAppOptions options;
  options.settings_dir = tmp.path();
  options.ex = runtime.executor();
  options.shabbat_mode = false;
  options.maker = load_maker_states(store);
  options.clock.wall_ms = [] { return kFridayNoonUtc; };
  options.fetch_instruments = [](std::string) -> net::awaitable<Result<std::vector<Instrument>>> {
    co_return Error{"offline"};
  };
  win.start(std::move(options));
  ScreenState& s = win.screen();
  win.frame(3);

  // The two drop-down menus, opened by a click as a user does, then closed.
  for (std::string_view menu : {recording_menu_label(), tr("Окно")}) {
    SCOPED_TRACE(std::string(menu));
    ASSERT_TRUE(win.click(std::string(menu))) << win.dump();
    win.frame(3);
    EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) << win.dump();
    ImGui::ClosePopupToLevel(0, true);
    win.frame(2);
  }
  EXPECT_TRUE(win.shows(std::string(tr("Окно"))));

  // Each entry of the bar that opens a window, clicked on and off.
  for (const char* entry : {"Настройки", "Поддержка", "Чат", "Уведомления", "Скрипты", "Финрез", "Сделки", "Обновление", "?"}) {
    SCOPED_TRACE(entry);
    std::optional<DrawnText> at = win.find(std::string(tr(entry)));
    ASSERT_TRUE(at) << win.dump();
    win.click(*at);
    win.frame(3);
    win.click(*at);
    win.frame(2);
  }
  // Each settings tab.
  s.menu.open.settings = true;
  for (int tab = 0; tab < static_cast<int>(kSettingsTabCount); ++tab) {
    SCOPED_TRACE(tab);
    s.settings_tab = tab;
    win.frame(3);
  }
  // Every hosted window at once, the logs window among them.
  s.menu.open = ScreenWindowFlags{true, true, true, true, true, true, true, true, true};
  s.hosted.logs_open = true;
  win.frame(5);
  EXPECT_TRUE(win.shows(std::string(tr("Логи")))) << win.dump();
  win.stop();
}

}  // namespace
