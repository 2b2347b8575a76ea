// The master-password window driven as a user would, on a vault of its own
// in a temporary folder, and what the frame does after its outcome.
#include "keys/credentials.h"
#include "keys/proxy_secrets.h"
#include "keys/vault.h"
#include "platform/credential_store.h"
#include "shell/lang.h"
#include "shell/log.h"
#include "support/failing_writes.h"
#include "support/file_text.h"
#include "support/temp_settings.h"
#include "ui/screen_state.h"
#include "ui/theme.h"
#include "ui/vault_window.h"
#include "ui/widget_driver.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr KdfCost kCheap{256, 1};
const std::string kPassword = "correct-horse-1";  // 15 characters

struct EnglishScope {
  explicit EnglishScope(bool on) : old(is_english()) { set_english(on); }
  ~EnglishScope() { set_english(old); }
  bool old;
};

fs::path fresh_dir(const std::string& name) {
  fs::path dir = fs::path(testing::TempDir()) / ("vault_window_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

using test_support::file_text;

// The old credential store, telling the test each entry it gives up.
class RecordingStore final : public platform::CredentialStore {
 public:
  std::optional<std::string> read(std::string_view name) override { return inner.read(name); }
  bool write(std::string_view name, std::string_view value) override { return inner.write(name, value); }
  void remove(std::string_view name) override {
    if (on_remove) on_remove(name);
    inner.remove(name);
  }
  platform::FakeCredentialStore inner;
  std::function<void(std::string_view)> on_remove;
};

Connection connection(std::uint32_t id, std::string name, bool save_keys) {
  Connection c;
  c.id = id;
  c.exchange = "binance_usdm";
  c.name = std::move(name);
  c.save_keys = save_keys;
  return c;
}

class VaultWindowTest : public testing::Test {
 protected:
  VaultWindowTest() : dir(fresh_dir(testing::UnitTest::GetInstance()->current_test_info()->name())) {
    vault = std::make_unique<KeyVault>(dir / "keys.vault", kCheap);
    s.log = &log;
    s.theme = default_theme();  // the colours the window draws with; all zeros would prove nothing
    s.vault = vault.get();
    s.settings_dir = dir;
    chain.old_store = &store;
  }

  // A vault with `secrets` on disk, then closed: what a restart finds.
  void make_locked_vault(const std::vector<std::pair<std::string, std::string>>& secrets = {}) {
    {
      KeyVault maker(dir / "keys.vault", kCheap);
      ASSERT_TRUE(maker.set_master_password(kPassword).ok());
      for (const auto& [name, value] : secrets) ASSERT_TRUE(maker.set(name, value).ok());
    }
    vault = std::make_unique<KeyVault>(dir / "keys.vault", kCheap);
    s.vault = vault.get();
    ASSERT_EQ(vault->state(), VaultState::locked);
  }

  // Opens the window in `mode` and gives the first field the keyboard.
  WidgetDriver& open(VaultWindowMode mode) {
    s.vault_window_mode = mode;
    driver.emplace(gui, [this] { vault_window_step(s, chain); });
    driver->frame(2);
    return *driver;
  }

  // Clicks the field whose hint is `hint` (drawn while it is empty).
  void focus_field(const std::string& hint) { driver->click(hint); }
  // Clicks a button, then draws what its outcome left: the window changes
  // after the frame that drew the click, and grows a frame after that.
  void press(const std::string& caption) {
    driver->click(caption);
    driver->frame(2);
  }

  std::vector<std::string> log_lines() const { return log.lines(); }
  // The migration writes its line to the process's log.
  static int migration_lines() {
    int n = 0;
    for (const std::string& l : app_log().lines()) n += l.find("перенесено в зашифрованный файл: ") != std::string::npos;
    return n;
  }
  bool logged(const std::string& fragment) const {
    for (const std::string& l : log.lines())
      if (l.find(fragment) != std::string::npos) return true;
    return false;
  }

  fs::path dir;
  std::unique_ptr<KeyVault> vault;
  HeadlessGui gui{1200, 700};
  AppLog log;
  ScreenState s;
  RecordingStore store;
  VaultChain chain;
  std::optional<WidgetDriver> driver;
};

TEST_F(VaultWindowTest, EachModeShowsItsTitleTextsAndButtons) {
  struct Case {
    VaultWindowMode mode;
    bool english;
    bool old_store_has_keys;
    std::vector<std::string> shown;  // exact strings (titles, hints, buttons)
    std::vector<std::string> opening;  // how the wrapped paragraphs begin
    std::vector<std::string> absent;
    AppColor fill;
    double factor;
  };
  const Case cases[] = {
      {VaultWindowMode::unlock, false, false, {"Мастер-пароль", "мастер-пароль", "Открыть", "Позже", "Забыли пароль?"},
       {"Сохранённые ключи бирж и пароли прокси зашифрованы."}, {"Задать пароль"}, AppColor::accent, 0.35},
      {VaultWindowMode::unlock, true, false, {"Master password", "master password", "Unlock", "Later", "Forgot password?"},
       {"Saved exchange keys and proxy passwords are encrypted."}, {"Мастер-пароль"}, AppColor::accent, 0.35},
      {VaultWindowMode::set, false, false,
       {"Задай мастер-пароль", "мастер-пароль, не короче 10 символов", "повтори пароль", "Задать пароль", "Позже"},
       {"Сохранённые ключи бирж и пароли прокси хранятся", "Пароль спрашивается при каждом запуске."},
       {"Ключи бирж теперь хранятся"}, AppColor::accent, 0.35},
      {VaultWindowMode::set, false, true, {"Задай мастер-пароль"}, {"Ключи бирж теперь хранятся в отдельном"},
       {"Сохранённые ключи бирж и пароли прокси хранятся"}, AppColor::accent, 0.35},
      {VaultWindowMode::set, true, true,
       {"Set a master password", "master password, at least 10 characters", "repeat the password", "Set password"},
       {"Exchange keys are now kept in a separate", "The password is required on every launch."}, {},
       AppColor::accent, 0.35},
      {VaultWindowMode::change, false, false,
       {"Смена мастер-пароля", "текущий мастер-пароль", "новый, не короче 10 символов", "повтори новый", "Сменить",
        "Отмена"},
       {}, {"Позже"}, AppColor::accent, 0.35},
      {VaultWindowMode::forgot, false, false,
       {"Забыли мастер-пароль?", "Удалить сохранённые ключи", "Назад"},
       {"Восстановить мастер-пароль нельзя", "Можно удалить файл с сохранёнными ключами"}, {"мастер-пароль"},
       AppColor::warning, 0.5},
      {VaultWindowMode::forgot, true, false, {"Forgot the master password?", "Delete saved keys", "Back"},
       {"The master password cannot be recovered", "You can delete the file with saved keys"}, {},
       AppColor::warning, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << (c.english ? " en" : " ru"));
    EnglishScope lang(c.english);
    s.vault_window.old_store_has_keys = c.old_store_has_keys;
    WidgetDriver& d = open(c.mode);
    for (const std::string& t : c.shown) EXPECT_TRUE(d.shows(t)) << t << "\n" << d.dump();
    for (const std::string& t : c.opening) EXPECT_TRUE(d.shows_containing(t)) << t << "\n" << d.dump();
    for (const std::string& t : c.absent) EXPECT_FALSE(d.shows(t)) << t;
    EXPECT_TRUE(drew_color(faded(s.theme[c.fill], c.factor))) << "the first button's fill";
    close_vault_window(s.vault_window_mode, s.vault_window);
  }
}

TEST_F(VaultWindowTest, EnterUnlocksInTheOnlyFieldAndTheTypedPasswordIsNeverDrawn) {
  make_locked_vault();
  const int migrations_before = migration_lines();
  WidgetDriver& d = open(VaultWindowMode::unlock);
  d.type(kPassword.c_str());
  d.frame();
  EXPECT_EQ(s.vault_window.fields[0], kPassword);
  EXPECT_FALSE(d.shows_containing(kPassword)) << d.dump();
  EXPECT_TRUE(d.shows_containing("***"));
  d.enter();
  EXPECT_EQ(vault->state(), VaultState::unlocked);
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::hidden);
  EXPECT_TRUE(s.vault_window.fields[0].empty());
  EXPECT_FALSE(d.shows("Мастер-пароль"));
  EXPECT_EQ(migration_lines(), migrations_before) << "an empty old store moves nothing and says nothing";
}

TEST_F(VaultWindowTest, SetAnswersEnterOnlyInTheRepeatField) {
  const std::string pass = "ten chars!!";
  WidgetDriver& d = open(VaultWindowMode::set);
  d.type(pass.c_str());
  d.enter();  // in the first field: nothing, not even the comparison
  d.frame(2);
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::set);
  EXPECT_TRUE(s.vault_window.message.empty()) << s.vault_window.message;
  EXPECT_EQ(vault->state(), VaultState::none);
  focus_field("повтори пароль");
  d.type(pass.c_str());
  EXPECT_FALSE(d.shows_containing(pass)) << d.dump();
  d.enter();
  EXPECT_EQ(vault->state(), VaultState::unlocked);
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::hidden);
  EXPECT_TRUE(fs::is_regular_file(dir / "keys.vault"));
}

TEST_F(VaultWindowTest, RefusalsShowTheirTextAndStartTheNextTryInAnEmptyFirstField) {
  struct Case {
    const char* name;
    VaultWindowMode mode;
    bool locked_vault;
    std::vector<std::pair<std::string, std::string>> typed;  // hint of the field (empty: the focused one), text
    const char* button;
    const char* message;
  };
  const Case cases[] = {
      {"set, repetition differs", VaultWindowMode::set, false,
       {{"", "first-password"}, {"повтори пароль", "other-password"}}, "Задать пароль", "пароли не совпадают"},
      {"set, nine characters", VaultWindowMode::set, false,
       {{"", "абвгдеёжз"}, {"повтори пароль", "абвгдеёжз"}}, "Задать пароль",
       "мастер-пароль — не короче 10 символов"},
      {"unlock, wrong password", VaultWindowMode::unlock, true, {{"", "not-the-password"}}, "Открыть",
       "неверный мастер-пароль"},
      {"change, new ones differ", VaultWindowMode::change, true,
       {{"", kPassword}, {"новый, не короче 10 символов", "new-password-1"}, {"повтори новый", "new-password-2"}},
       "Сменить", "новые пароли не совпадают"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "keys.vault");
    vault = std::make_unique<KeyVault>(dir / "keys.vault", kCheap);
    s.vault = vault.get();
    if (c.locked_vault) make_locked_vault();
    const VaultState before = vault->state();
    WidgetDriver& d = open(c.mode);
    for (const auto& [hint, text] : c.typed) {
      if (!hint.empty()) focus_field(hint);
      d.type(text.c_str());
    }
    press(c.button);
    EXPECT_TRUE(d.shows(c.message)) << d.dump();
    EXPECT_EQ(s.vault_window.message, c.message);
    EXPECT_EQ(s.vault_window_mode, c.mode);
    EXPECT_EQ(vault->state(), before);
    // The refused text goes, and the first field has the keyboard again:
    // what is typed next lands there, not on the screen behind.
    for (std::size_t i = 0; i < c.typed.size(); ++i) EXPECT_EQ(s.vault_window.fields[i], "") << i;
    d.type("again");
    EXPECT_EQ(s.vault_window.fields[0], "again");
    EXPECT_TRUE(d.shows(c.message)) << "the reason stays while the next try is typed";
    EXPECT_TRUE(log_lines().empty());
    close_vault_window(s.vault_window_mode, s.vault_window);
  }
}

TEST_F(VaultWindowTest, ForgotDeletesOnlyWhenTheFileGoesAndSaysSoOnlyThen) {
  // A folder where keys.vault goes (with a file inside) cannot be deleted:
  // the state reads locked and the delete fails with the system's text.
  fs::create_directories(dir / "keys.vault");
  std::ofstream(dir / "keys.vault" / "x") << "x";
  ASSERT_EQ(vault->state(), VaultState::locked);
  WidgetDriver& d = open(VaultWindowMode::unlock);
  press("Забыли пароль?");
  ASSERT_EQ(s.vault_window_mode, VaultWindowMode::forgot);
  press("Удалить сохранённые ключи");
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::forgot);
  EXPECT_FALSE(s.vault_window.message.empty());
  EXPECT_TRUE(d.shows_containing(s.vault_window.message.substr(0, 10))) << d.dump();
  EXPECT_FALSE(logged("файл сохранённых ключей удалён"));
  press("Назад");
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::unlock);
  EXPECT_TRUE(s.vault_window.message.empty());

  // A real file goes, the line is logged, the window closes and the next
  // need for the vault asks to set a password.
  fs::remove_all(dir / "keys.vault");
  make_locked_vault();
  press("Забыли пароль?");
  press("Удалить сохранённые ключи");
  EXPECT_FALSE(fs::exists(dir / "keys.vault"));
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::hidden);
  EXPECT_TRUE(logged("файл сохранённых ключей удалён — введи ключи заново"));
  EXPECT_TRUE(request_vault_window(s.vault_window_mode, vault->state()));
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::set);
}

TEST_F(VaultWindowTest, LaterClosesWithoutUnlockingAndEmptiesTheTexts) {
  make_locked_vault();
  WidgetDriver& d = open(VaultWindowMode::unlock);
  d.type("half-typed");
  press("Открыть");
  ASSERT_TRUE(d.shows("неверный мастер-пароль"));
  press("Позже");
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::hidden);
  EXPECT_EQ(vault->state(), VaultState::locked);
  EXPECT_TRUE(s.vault_window.fields[0].empty());
  EXPECT_TRUE(s.vault_window.message.empty());
  // The next need opens it to unlock again.
  EXPECT_TRUE(request_vault_window(s.vault_window_mode, vault->state()));
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::unlock);
}

// ImGui keeps its own copy of the field being edited (the text, the text
// it started from, the undo record): a refusal and a close leave none of
// the typed password in it.
TEST_F(VaultWindowTest, ImGuiKeepsNoCopyOfThePasswordAfterARefusalOrAClose) {
  make_locked_vault();
  const std::string typed = "zebra-quartz-77";
  const auto copy_holds_password = [&] {
    const ImGuiInputTextState& st = ImGui::GetCurrentContext()->InputTextState;
    std::string wide_as_ascii;
    for (int i = 0; i < st.TextW.Size; ++i) wide_as_ascii.push_back(static_cast<char>(st.TextW[i]));
    const std::string narrow(st.TextA.begin(), st.TextA.end()), initial(st.InitialTextA.begin(), st.InitialTextA.end());
    std::string undo;
    for (int i = 0; i < STB_TEXTEDIT_UNDOCHARCOUNT; ++i) undo.push_back(static_cast<char>(st.Stb.undostate.undo_char[i]));
    for (const std::string& text : {wide_as_ascii, narrow, initial, undo})
      if (text.find("quartz") != std::string::npos) return true;
    return false;
  };
  struct Case {
    const char* name;
    const char* button;
    VaultWindowMode after;
  };
  for (const Case& c : {Case{"refused", "Открыть", VaultWindowMode::unlock}, Case{"closed", "Позже", VaultWindowMode::hidden}}) {
    SCOPED_TRACE(c.name);
    WidgetDriver& d = open(VaultWindowMode::unlock);
    d.type(typed.c_str());
    d.key(WidgetDriver::kBackspace);  // the undo record now holds a character too
    ASSERT_TRUE(copy_holds_password()) << "the test looks where ImGui keeps the text";
    press(c.button);
    EXPECT_EQ(s.vault_window_mode, c.after);
    EXPECT_FALSE(copy_holds_password());
    close_vault_window(s.vault_window_mode, s.vault_window);
  }
}

// "Позже" when asked to set a password leaves no vault: the save-keys
// switches that asked for one are unticked, as nothing can be kept. Closing
// the unlock window of an existing vault leaves them as they are.
TEST_F(VaultWindowTest, LaterWithoutAVaultUnticksTheSaveKeysSwitches) {
  s.connections = {connection(1, "a", true), connection(2, "b", false)};
  open(VaultWindowMode::set);
  press("Позже");
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::hidden);
  EXPECT_FALSE(s.connections[0].save_keys);
  EXPECT_FALSE(s.connections[1].save_keys);
  EXPECT_TRUE(s.connections_changed);

  make_locked_vault();
  s.connections[0].save_keys = true;
  s.connections_changed = false;
  open(VaultWindowMode::unlock);
  press("Позже");
  EXPECT_TRUE(s.connections[0].save_keys) << "its keys wait in the vault";
  EXPECT_FALSE(s.connections_changed);
}

TEST(VaultWindowOpening, OnlyAHiddenWindowOpensAndTheCardPicksByState) {
  using M = VaultWindowMode;
  struct Case {
    M shown;
    VaultState state;
    M after_request;
    M after_card;
  };
  const Case cases[] = {
      {M::hidden, VaultState::locked, M::unlock, M::unlock},
      {M::hidden, VaultState::none, M::set, M::set},
      {M::hidden, VaultState::unlocked, M::hidden, M::change},
      {M::forgot, VaultState::locked, M::forgot, M::unlock},
      {M::set, VaultState::locked, M::set, M::unlock},
      {M::change, VaultState::none, M::change, M::set},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.shown) << " / " << int(c.state));
    M mode = c.shown;
    EXPECT_EQ(request_vault_window(mode, c.state), c.shown == M::hidden && c.after_request != M::hidden);
    EXPECT_EQ(mode, c.after_request);
    mode = c.shown;
    open_vault_window_for_card(mode, c.state);
    EXPECT_EQ(mode, c.after_card);
  }
}

// The chain after an unlock, seen from each step: the old store's removal
// records what the steps before it left, and the request that hands the
// rest to the connections is raised once the keys, the proxy passwords and
// proxies.json are in place.
TEST_F(VaultWindowTest, AnUnlockRunsTheChainInOrder) {
  make_locked_vault({{"proxy-5-pass", "pp5"}, {"proxy-6-pass", "old6"}});
  s.connections = {connection(1, "acct1", true), connection(2, "acct2", false), connection(3, "acct3", true)};
  s.key_texts[1] = {" K1 ", "\tS1 ", " P1 "};
  s.key_texts[2] = {"K2", "S2", ""};
  s.key_texts[3] = {"K3", "   ", ""};  // a secret of blanks is none
  s.proxies = {ProxySetting{5, "p5", "127.0.0.1", 8080, "u", "", ProxyKind::http},
               ProxySetting{6, "p6", "127.0.0.1", 8081, "u", "own", ProxyKind::http}};
  store.inner.write("connection-2-api-key-v2", "old-key-2");

  std::vector<std::string> steps;
  const auto keys_stored = [&] { return vault->get("connection-1-api-key-v2").has_value(); };
  store.on_remove = [&](std::string_view name) {
    steps.push_back("migrate " + std::string(name) + (keys_stored() ? " after keys" : "") +
                    (s.vault_window_mode == VaultWindowMode::hidden && s.vault_window.fields[0].empty() ? ""
                                                                                                       : " window open"));
  };

  const int migrations_before = migration_lines();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  WidgetDriver& d = open(VaultWindowMode::unlock);
  d.type(kPassword.c_str());
  press("Открыть");
  const std::string streams = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

  EXPECT_EQ(steps, (std::vector<std::string>{"migrate connection-2-api-key-v2"}));
  EXPECT_TRUE(s.unlocked_vault_request);
  EXPECT_TRUE(keys_stored());
  EXPECT_EQ(s.proxies[0].password, "pp5");
  EXPECT_TRUE(fs::exists(dir / "proxies.json"));
  EXPECT_EQ(vault->get("connection-2-api-key-v2"), "old-key-2");
  EXPECT_TRUE(store.inner.entries().empty());
  EXPECT_EQ(migration_lines(), migrations_before + 1);
  EXPECT_EQ(load_connection_keys(1, *vault), (Credentials{"K1", "S1", "P1"}));
  EXPECT_FALSE(vault->get("connection-3-api-key-v2"));  // blank secret
  EXPECT_EQ(s.proxies[1].password, "own");               // a password of its own is kept
  const std::string file = file_text(dir / "proxies.json");
  EXPECT_EQ(file.find("pp5"), std::string::npos);
  EXPECT_EQ(file.find("own"), std::string::npos);
  EXPECT_EQ(vault->get("proxy-6-pass"), "own");
  std::vector<std::string> texts = log_lines();
  texts.push_back(streams);
  texts.push_back(file_text(dir / "proxies.json"));
  for (const std::string& text : texts) {
    for (const char* secret : {"K1", "S1", "P1", "pp5", "own", kPassword.c_str()})
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

TEST_F(VaultWindowTest, AChangeLogsAndRunsNoneOfTheChain) {
  make_locked_vault();
  ASSERT_TRUE(vault->unlock(kPassword).ok());
  s.connections = {connection(1, "", true)};
  s.key_texts[1] = {"K1", "S1", ""};
  store.inner.write("connection-1-api-key-v2", "old");
  int chain_calls = 0;
  store.on_remove = [&](std::string_view) { ++chain_calls; };

  WidgetDriver& d = open(VaultWindowMode::change);
  d.type(kPassword.c_str());
  focus_field("новый, не короче 10 символов");
  d.type("new-password-1");
  focus_field("повтори новый");
  d.type("new-password-1");
  EXPECT_FALSE(d.shows_containing("new-password-1"));
  d.enter();

  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::hidden);
  EXPECT_TRUE(logged("мастер-пароль изменён"));
  EXPECT_EQ(chain_calls, 0);
  EXPECT_FALSE(s.unlocked_vault_request);
  EXPECT_FALSE(vault->get("connection-1-api-key-v2"));
  EXPECT_EQ(store.inner.changes(), 1);  // the test's own write only
  EXPECT_FALSE(fs::exists(dir / "proxies.json"));
  KeyVault reopened(dir / "keys.vault", kCheap);
  EXPECT_TRUE(reopened.unlock("new-password-1").ok());
}

// Writes that fail after the unlock: the refused key store and the refused
// proxy save each leave one line, and the chain goes on.
TEST_F(VaultWindowTest, RefusedStoresInTheChainAreLoggedNotDropped) {
  make_locked_vault();
  s.connections = {connection(1, "main", true)};
  s.key_texts[1] = {"K1", "S1", ""};
  s.proxies = {ProxySetting{5, "p5", "127.0.0.1", 8080, "u", "secret-pass", ProxyKind::http}};

  WidgetDriver& d = open(VaultWindowMode::unlock);
  d.type(kPassword.c_str());
  {
    test_support::FailingWrites failing;
    d.enter();
  }
  EXPECT_EQ(vault->state(), VaultState::unlocked);
  EXPECT_TRUE(s.unlocked_vault_request);
  EXPECT_TRUE(logged("main: ключи не сохранены: ")) << testing::PrintToString(log_lines());
  EXPECT_TRUE(logged("прокси не сохранены: ")) << testing::PrintToString(log_lines());
  for (const std::string& l : log_lines()) {
    EXPECT_EQ(l.find("secret-pass"), std::string::npos) << l;
    EXPECT_EQ(l.find("S1"), std::string::npos) << l;
  }
}

}  // namespace
