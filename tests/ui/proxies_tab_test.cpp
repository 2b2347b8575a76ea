// The proxies tab on a screen of its own: the editor's input rule, add,
// change and delete with both settings files and the vault, the check
// through a real proxy on loopback, and a locked vault.
#include "keys/connection.h"
#include "keys/credentials.h"
#include "keys/proxy_secrets.h"
#include "keys/vault.h"
#include "net/loopback.h"
#include "shell/lang.h"
#include "support/file_text.h"
#include "support/real_proxy.h"
#include "support/temp_dir.h"
#include "ui/proxies_tab.h"
#include "ui/screen_fixture.h"
#include "ui/widget_driver.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using screentest::ScreenFixture;

constexpr KdfCost kCheap{256, 1};
const std::string kMaster = "proxy-tab-master-1";
const std::string kProxyPassword = "PROXYPW-5e7a19";

using test_support::file_text;

ProxySetting proxy(std::uint32_t id, const char* name, const char* host, std::uint16_t port,
                   std::string password = "") {
  ProxySetting p;
  p.id = id;
  p.name = name;
  p.host = host;
  p.port = port;
  p.kind = ProxyKind::http;
  p.password = std::move(password);
  return p;
}

// A screen with its settings in a temporary folder and a vault there that
// is open, locked or absent; the check is a stand-in unless a test sets
// none.
class ProxiesTab : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    f.s.settings_dir = dir.path();
    f.s.vault = &vault;
    f.s.proxies_tab.checker = [this](ProxySetting p) -> boost::asio::awaitable<std::string> {
      checked.push_back(p.host + ":" + std::to_string(p.port));
      co_return "checked " + p.host;
    };
    install_proxy_registry({});
  }

  void open_vault() { ASSERT_TRUE(vault.set_master_password(kMaster).ok()); }
  // A vault file this screen's vault has not opened.
  void lock_vault() {
    KeyVault other(dir.path() / "keys.vault", kCheap);
    ASSERT_TRUE(other.set_master_password(kMaster).ok());
    ASSERT_EQ(vault.state(), VaultState::locked);
  }

  fs::path file(const char* name) const { return dir.path() / name; }

  // Types a proxy into the editor and adds it; the request is carried out
  // after the frame that drew the click.
  void add_typed(WidgetDriver& d, const char* host, const char* port, const std::string& password = {}) {
    f.s.proxies_tab.editor.host = host;
    f.s.proxies_tab.editor.port = port;
    f.s.proxies_tab.editor.password = password;
    d.click("Добавить");
    d.frame();
  }

  // Frames until `done` holds or two seconds pass.
  template <class F>
  bool settle(WidgetDriver& d, F done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      d.frame();
    }
    return done();
  }

  test_support::TempDir dir{"proxies-tab"};
  KeyVault vault{dir.path() / "keys.vault", kCheap};
  ScreenFixture f;
  std::vector<std::string> checked;  // written on the runtime's thread, read after settle
  HeadlessGui gui{1200, 900};
};

TEST_F(ProxiesTab, PortRuleAcceptsSignedDigitsAndRefusesTheRestUnchanged) {
  struct Case {
    const char* host;
    const char* port;
    bool ok;
    std::uint16_t want = 0;
  };
  const std::vector<Case> cases = {
      {"10.0.0.1", "+8080", true, 8080}, {"10.0.0.1", " 8080 ", true, 8080}, {"10.0.0.1", "0", true, 0},
      {"10.0.0.1", "65535", true, 65535}, {" 10.0.0.1 ", "00080", true, 80},
      {"10.0.0.1", "-1", false},          {"10.0.0.1", "+", false},          {"10.0.0.1", "65536", false},
      {"10.0.0.1", "80a", false},         {"10.0.0.1", "", false},           {"10.0.0.1", "++80", false},
      {"10.0.0.1", "8 080", false},       {"10.0.0.1", "4294967376", false}, {"   ", "8080", false},
      {"", "8080", false},
  };
  open_vault();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("host [") + c.host + "] port [" + c.port + "]");
    f.s.proxies = {proxy(7, "old", "192.0.2.9", 3128)};
    const std::vector<ProxySetting> before = f.s.proxies;
    fs::remove(file("proxies.json"));
    ProxyEditor& e = f.s.proxies_tab.editor;
    e = ProxyEditor{};
    e.host = c.host;
    e.port = c.port;
    e.password = "  pass word ";

    ProxySubmit done = submit_proxy_editor(f.s);
    if (!c.ok) {
      EXPECT_FALSE(done.saved);
      EXPECT_EQ(e.error, "нужны адрес и порт (число)");
      EXPECT_EQ(f.s.proxies, before);
      EXPECT_EQ(e.host, c.host);  // the typed texts stay for a correction
      EXPECT_EQ(e.port, c.port);
      EXPECT_FALSE(fs::exists(file("proxies.json")));
      continue;
    }
    ASSERT_TRUE(done.saved);
    EXPECT_TRUE(e.error.empty());
    EXPECT_TRUE(e.host.empty());  // the editor is cleared
    ASSERT_EQ(f.s.proxies.size(), 2u);
    const ProxySetting& p = f.s.proxies.back();
    EXPECT_EQ(p.port, c.want);
    EXPECT_EQ(p.host, "10.0.0.1");
    EXPECT_EQ(p.name, "10.0.0.1");  // no name typed: the host's
    EXPECT_EQ(p.password, "  pass word ");
    EXPECT_GT(p.id, 7u);
    EXPECT_TRUE(fs::exists(file("proxies.json")));
  }
  // The English twin of the refusal.
  set_english(true);
  f.s.proxies_tab.editor = ProxyEditor{};
  f.s.proxies_tab.editor.host = "h";
  (void)submit_proxy_editor(f.s);
  set_english(false);
  EXPECT_EQ(f.s.proxies_tab.editor.error, "host and port (number) required");
}

TEST_F(ProxiesTab, RefusalShowsUnderTheButtonsAndSaveStartsTheCheck) {
  open_vault();
  WidgetDriver d(gui, [this] { proxies_section(f.s); });
  f.s.proxies_tab.editor.host = "proxy.lan";
  f.s.proxies_tab.editor.port = "80a";
  d.frame();
  d.click("Добавить");
  d.frame();  // the request is carried out after drawing
  EXPECT_TRUE(d.shows("нужны адрес и порт (число)")) << d.dump();
  EXPECT_TRUE(f.s.proxies.empty());

  f.s.proxies_tab.editor.port = "+3128";
  f.s.proxies_tab.editor.name = "  office  ";
  d.click("Добавить");
  d.frame();  // the request is carried out after drawing
  EXPECT_FALSE(d.shows("нужны адрес и порт (число)"));
  ASSERT_EQ(f.s.proxies.size(), 1u);
  EXPECT_EQ(f.s.proxies[0].name, "office");
  ASSERT_TRUE(settle(d, [&] { return d.shows("checked proxy.lan"); })) << d.dump();
  EXPECT_EQ(checked, std::vector<std::string>{"proxy.lan:3128"});
  EXPECT_TRUE(d.shows_containing("office · HTTP proxy.lan:3128"));

  // A change keeps the id, replaces the entry and checks again.
  const std::uint32_t id = f.s.proxies[0].id;
  d.click("Изменить");
  d.frame();  // the request is carried out after drawing
  EXPECT_EQ(f.s.proxies_tab.editor.port, "3128");
  EXPECT_TRUE(d.shows("Сохранить"));
  f.s.proxies_tab.editor.host = "proxy2.lan";
  d.click("Сохранить");
  d.frame();  // the request is carried out after drawing
  ASSERT_EQ(f.s.proxies.size(), 1u);
  EXPECT_EQ(f.s.proxies[0].id, id);
  EXPECT_EQ(f.s.proxies[0].host, "proxy2.lan");
  ASSERT_TRUE(settle(d, [&] { return d.shows("checked proxy2.lan"); })) << d.dump();
  EXPECT_FALSE(d.shows("Сохранить"));  // the editor is back to adding
}

TEST_F(ProxiesTab, AnOlderCheckEndingLateDoesNotOverwriteTheNewerText) {
  open_vault();
  // The check of the first address answers late, the one after the change at once.
  f.s.proxies_tab.checker = [](ProxySetting p) -> boost::asio::awaitable<std::string> {
    if (p.host == "slow.lan") {
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(300));
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    co_return "result of " + p.host;
  };
  WidgetDriver d(gui, [this] { proxies_section(f.s); });
  f.s.proxies_tab.editor.host = "slow.lan";
  f.s.proxies_tab.editor.port = "3128";
  d.click("Добавить");
  d.frame();
  d.click("Изменить");
  d.frame();
  f.s.proxies_tab.editor.host = "fast.lan";
  d.click("Сохранить");
  d.frame();
  ASSERT_TRUE(settle(d, [&] { return d.shows("result of fast.lan"); })) << d.dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  d.frame(2);
  EXPECT_TRUE(d.shows("result of fast.lan")) << d.dump();
  EXPECT_FALSE(d.shows("result of slow.lan"));
}

TEST_F(ProxiesTab, DeleteClearsEveryConnectionUsingItAndSavesBothFiles) {
  open_vault();
  f.s.proxies = {proxy(1, "a", "192.0.2.1", 1080, "pw-a"), proxy(2, "b", "192.0.2.2", 1080, "pw-b")};
  ASSERT_TRUE(save_proxies(f.s.proxies, vault, file("proxies.json")).ok());
  ASSERT_TRUE(vault.get(proxy_secret_name(2)));
  auto conn = [](std::uint32_t id, std::optional<std::uint32_t> via) {
    Connection c;
    c.id = id;
    c.exchange = "okx_swap";
    c.proxy_on = true;
    c.proxy = via;
    return c;
  };
  f.s.connections = {conn(1, 2), conn(2, 1), conn(3, 2)};
  f.s.proxies_tab.checks->set({{2, ProxyCheck{false, "old text", 1}}});

  delete_proxy(f.s, 2);

  ASSERT_EQ(f.s.proxies.size(), 1u);
  EXPECT_EQ(f.s.proxies[0].id, 1u);
  for (std::uint32_t id : {1u, 3u}) {
    const Connection& c = f.s.connections[id - 1];
    EXPECT_FALSE(c.proxy) << id;
    EXPECT_FALSE(c.proxy_on) << id;
  }
  EXPECT_EQ(f.s.connections[1].proxy, std::optional<std::uint32_t>(1));
  EXPECT_TRUE(f.s.connections[1].proxy_on);
  EXPECT_EQ(load_connections(file("connections.json")), f.s.connections);
  boost::json::value doc = boost::json::parse(file_text(file("proxies.json")));
  ASSERT_TRUE(doc.is_array());
  ASSERT_EQ(doc.as_array().size(), 1u);
  EXPECT_EQ(doc.as_array()[0].at("id").to_number<std::int64_t>(), 1);
  EXPECT_FALSE(vault.get(proxy_secret_name(2)));
  EXPECT_EQ(vault.get(proxy_secret_name(1)), std::optional<std::string>("pw-a"));
  EXPECT_FALSE(f.s.proxies_tab.checks->get().contains(2));
  EXPECT_EQ(f.log_count(), 0u) << f.log_text();
}

TEST_F(ProxiesTab, DeletedIdIsNeverHandedOutAgain) {
  open_vault();
  WidgetDriver d(gui, [this] { proxies_section(f.s); });
  auto add = [&](const char* host) {
    f.s.proxies_tab.editor.host = host;
    f.s.proxies_tab.editor.port = "1080";
    d.click("Добавить");
    d.frame();  // the request is carried out after drawing
  };
  add("192.0.2.1");
  add("192.0.2.2");
  ASSERT_EQ(f.s.proxies.size(), 2u);
  EXPECT_EQ(f.s.proxies[1].id, 2u);
  d.frame();
  // The second row's "Удалить": the list draws rows in order.
  std::vector<DrawnText> buttons = gui.find("Удалить");
  ASSERT_EQ(buttons.size(), 2u) << d.dump();
  d.click_at(buttons[1].x + 2, buttons[1].y + buttons[1].size / 2);
  d.frame();  // the request is carried out after drawing
  ASSERT_EQ(f.s.proxies.size(), 1u);
  add("192.0.2.3");
  ASSERT_EQ(f.s.proxies.size(), 2u);
  EXPECT_EQ(f.s.proxies[1].id, 3u);  // largest in the list + 1 would have given 2 again
}

TEST_F(ProxiesTab, PasswordStaysOutOfTheFileTheScreenAndTheLog) {
  open_vault();
  WidgetDriver d(gui, [this] { proxies_section(f.s); });
  f.s.proxies_tab.editor.host = "192.0.2.5";
  f.s.proxies_tab.editor.port = "8080";
  f.s.proxies_tab.editor.user = "bob";
  f.s.proxies_tab.editor.password = kProxyPassword;
  d.frame();
  EXPECT_FALSE(d.shows_containing(kProxyPassword));  // the field is masked
  d.click("Добавить");
  d.frame();  // the request is carried out after drawing
  ASSERT_EQ(f.s.proxies.size(), 1u);
  const std::string text = file_text(file("proxies.json"));
  EXPECT_NE(text.find("192.0.2.5"), std::string::npos) << text;
  EXPECT_EQ(text.find(kProxyPassword), std::string::npos) << text;
  EXPECT_EQ(vault.get(proxy_secret_name(f.s.proxies[0].id)), std::optional<std::string>(kProxyPassword));
  d.click("Изменить");
  d.frame();  // the request is carried out after drawing  // the password is back in the editor, still masked
  EXPECT_EQ(f.s.proxies_tab.editor.password, kProxyPassword);
  EXPECT_FALSE(d.shows_containing(kProxyPassword)) << d.dump();
  EXPECT_EQ(f.log_text().find(kProxyPassword), std::string::npos);
  EXPECT_EQ(f.s.vault_window_mode, VaultWindowMode::hidden);
}

TEST_F(ProxiesTab, LockedVaultRaisesTheWindowAndWritesTheFileWithoutThePassword) {
  lock_vault();
  WidgetDriver d(gui, [this] { proxies_section(f.s); });
  add_typed(d, "192.0.2.6", "3128", kProxyPassword);
  EXPECT_EQ(f.s.vault_window_mode, VaultWindowMode::unlock);
  ASSERT_EQ(f.s.proxies.size(), 1u);
  EXPECT_EQ(f.s.proxies[0].password, kProxyPassword);  // kept for the store after the unlock
  const std::string text = file_text(file("proxies.json"));
  EXPECT_NE(text.find("192.0.2.6"), std::string::npos) << text;
  EXPECT_EQ(text.find(kProxyPassword), std::string::npos);
  // The refused store is one line, without the password.
  EXPECT_EQ(f.log_count(), 1u) << f.log_text();
  EXPECT_EQ(f.log_text().find(kProxyPassword), std::string::npos);

  // A proxy without a password asks for nothing; the mode set is not replaced.
  f.s.vault_window_mode = VaultWindowMode::hidden;
  add_typed(d, "192.0.2.7", "3128");
  EXPECT_EQ(f.s.vault_window_mode, VaultWindowMode::hidden);
  f.s.vault_window_mode = VaultWindowMode::change;
  add_typed(d, "192.0.2.8", "3128", "x");
  EXPECT_EQ(f.s.vault_window_mode, VaultWindowMode::change);
}

TEST_F(ProxiesTab, NoVaultAtAllOpensTheSetMode) {
  WidgetDriver d(gui, [this] { proxies_section(f.s); });
  add_typed(d, "192.0.2.6", "3128", kProxyPassword);
  EXPECT_EQ(f.s.vault_window_mode, VaultWindowMode::set);
  EXPECT_EQ(file_text(file("proxies.json")).find(kProxyPassword), std::string::npos);
}

TEST_F(ProxiesTab, SavingChecksThroughARealTinyproxy) {
  open_vault();
  f.s.proxies_tab.checker = nullptr;  // the real check
  std::unique_ptr<mock::RealProxy> tiny = mock::start_tinyproxy();
  mock::MockVenue echo;
  echo.on("GET", "/", mock::Reply{.body = R"({"ip":"203.0.113.77"})", .delay_ms = 300});  // long enough to see it run
  loopback::point({{"https://api.ipify.org", echo.http_base()}, {"wss://stream.binance.com:9443", echo.ws_base()}});

  WidgetDriver d(gui, [this] { proxies_section(f.s); });
  f.s.proxies_tab.editor.name = "tiny";
  f.s.proxies_tab.editor.host = "127.0.0.1";
  f.s.proxies_tab.editor.port = std::to_string(tiny->port());
  d.click("Добавить");
  d.frame();  // the request is carried out after drawing
  EXPECT_TRUE(d.shows("проверяю…")) << d.dump();
  ASSERT_TRUE(settle(d, [&] { return d.shows_containing("работает · внешний IP 203.0.113.77"); })) << d.dump();
  EXPECT_FALSE(d.shows_containing("туннель")) << d.dump();  // the tunnel opened too
  ASSERT_EQ(echo.requests().size(), 1u);
  EXPECT_EQ(echo.requests()[0].query, "format=json");
}

}  // namespace
