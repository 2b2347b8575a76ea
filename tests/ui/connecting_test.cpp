// Connecting connections and the connection requests of a frame, against a
// loopback venue through endpoints.json and a key vault of the test's own:
// typed keys becoming a running client with its stream and account check,
// the refusals of connecting, the vault's part, Disconnect, Delete, the
// start-up pass, the trading gate and the proxy routes.
#include "ui/connecting.h"

#include "borvex/session.h"
#include "keys/ids.h"
#include "platform/credential_store.h"
#include "screen_fixture.h"
#include "support/failing_writes.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "trade/placement_support.h"
#include "trade/streams/stream_control.h"
#include "ui/vault_window.h"
#include "venues/venue.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace screentest;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
namespace fs = std::filesystem;

constexpr KdfCost kCheap{256, 1};

using test_support::file_text;

template <class F>
bool eventually(F f, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A task that runs until it is aborted.
FeedTask endless_task(net::any_io_executor ex) {
  return start_account_task(ex, AccountStreamOptions{}, std::chrono::milliseconds(0),
                            [](std::shared_ptr<FeedControl> control) -> net::awaitable<void> {
                              while (co_await control->pause(std::chrono::hours(1))) {
                              }
                            });
}

class Connecting : public testing::Test, public ScreenFixture {
 protected:
  Connecting() {
    // The fixture's quiet venue gives way to one that answers Binance.
    const std::string map = fmt::format(R"({{"https://fapi.binance.com":"{}","wss://fstream.binance.com":"{}"}})",
                                        venue_.http_base(), venue_.ws_base());
    Result<Endpoints> e = Endpoints::parse(map);
    if (e.ok()) set_endpoints(std::move(e).value());
    venue_.on("GET", "/fapi/v1/positionSide/dual", mock::Reply{.body = R"({"dualSidePosition":false})"});
    venue_.on("POST", "/fapi/v1/listenKey", mock::Reply{.body = R"({"listenKey":"lk-1"})"});
    s.settings_dir = dir_.path();
    vault_ = std::make_unique<KeyVault>(dir_.path() / "keys.vault", kCheap);
    s.vault = vault_.get();
    s.stream_options.error_line = [](std::string_view) {};
    s.stream_options.binance_key_retry = std::chrono::hours(1);
    s.stream_options.binance_no_stream = std::chrono::hours(1);
    s.stream_options.binance_loss_pause = std::chrono::hours(1);
  }
  ~Connecting() override {
    for (auto& [id, t] : s.stream_tasks) t.abort();
    for (auto& [id, t] : s.account_checks) t.abort();
    set_endpoints(Endpoints{});
  }

  // A connection without a client (the fixture's add_connection gives one).
  Connection& plain_connection(std::uint32_t id, const char* venue, bool enabled = false) {
    Connection& c = add_connection(id, venue, enabled);
    s.clients.erase(id);
    return c;
  }

  // Reopens the vault file as it is on disk: locked when it exists.
  void reopen_vault() {
    vault_ = std::make_unique<KeyVault>(dir_.path() / "keys.vault", kCheap);
    s.vault = vault_.get();
  }

  bool logged(std::string_view part) const {
    for (const std::string& l : log.lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  mock::MockVenue venue_;
  test_support::TempDir dir_{"vantrel-connecting"};
  std::unique_ptr<KeyVault> vault_;
};

TEST_F(Connecting, TypedKeysAndApplyKeysGiveARunningClientWhoseCheckCarriesTheTrimmedKey) {
  plain_connection(1, "binance_usdm");
  s.connections[0].view_only = true;  // a view-only connection the user now gives keys
  s.key_texts[1] = KeyTextEntry{.api_key = "  bn-key-7 ", .api_secret = "\tbn-secret-7 "};
  s.account_jobs.full_refresh_at = mono;
  s.apply_keys_request = 1;
  process_connection_requests(s);

  ASSERT_TRUE(s.clients.contains(1)) << log_text();
  EXPECT_EQ(s.clients.at(1).kind(), ConnectionKind::BinanceFutures);
  EXPECT_EQ(s.clients.at(1).binance()->api_key, "bn-key-7");
  ASSERT_TRUE(s.stream_tasks.contains(1));
  EXPECT_TRUE(s.stream_tasks.at(1));
  EXPECT_FALSE(s.stream_tasks.at(1).finished());
  EXPECT_TRUE(s.connections[0].enabled);
  EXPECT_FALSE(s.connections[0].view_only);
  EXPECT_FALSE(s.apply_keys_request);
  EXPECT_FALSE(s.account_jobs.full_refresh_at);  // the next full refresh comes at once

  // The account check reaches the venue with the key as typed, trimmed.
  ASSERT_TRUE(eventually([&] {
    for (const mock::Request& r : venue_.requests())
      if (r.path == "/fapi/v1/positionSide/dual") return true;
    return false;
  }));
  for (const mock::Request& r : venue_.requests()) {
    if (r.path == "/fapi/v1/positionSide/dual") {
      EXPECT_EQ(r.header("X-MBX-APIKEY"), "bn-key-7");
    }
  }
  EXPECT_TRUE(eventually([&] { return logged("Binance: ключи приняты, режим позиций односторонний"); }));

  // The switch went to connections.json; the keys never do.
  const std::string saved = file_text(dir_.path() / "connections.json");
  EXPECT_THAT(saved, HasSubstr("\"view_only\": false"));
  EXPECT_THAT(saved, Not(HasSubstr("bn-key-7")));
  EXPECT_THAT(saved, Not(HasSubstr("bn-secret-7")));
  EXPECT_THAT(log_text(), Not(HasSubstr("bn-secret-7")));

  // The empty screen got the connection's first two columns; a click on a
  // column of the connection now goes to the order sink.
  ASSERT_EQ(s.columns.size(), 2u);
  EXPECT_EQ(s.columns[0].conn, 1u);
  add_instrument("binance_usdm", "BTCUSDT", "0.1", "0.001", 0.001);
  add_column(1, "binance_usdm", "BTCUSDT");
  send_click_order(s, 2, "BUY_OPEN", 100.0);
  EXPECT_EQ(sink->placed.size(), 1u) << log_text();
}

TEST_F(Connecting, EachRefusalIsOneLineAndBuildsNothing) {
  struct Case {
    const char* name;
    const char* venue;
    const char* key;
    const char* secret;
    const char* pass;
    bool shabbat;
    std::string line;
  };
  const Case kCases[] = {
      {"Shabbat", "binance_usdm", "k", "s", "", true, "Шабат: подключения запрещены до воскресенья"},
      {"blank key", "binance_usdm", " \t ", "s", "", false,
       "нужны API key и API secret (для просмотра стакана ключи не нужны)"},
      {"blank secret", "okx_swap", "k", "  ", "p", false,
       "нужны API key и API secret (для просмотра стакана ключи не нужны)"},
      {"LBank without a token", "lbank_usdt", "", "uid", "dev", false,
       "LBank: вставь ex-token и ex-uid (или весь «Copy as cURL» запроса к uuapi в первое поле)"},
      {"edgeX with one part", "edgex_perp", "k", "s", "|123|", false,
       "заполни все поля: Passphrase, Account ID, Приватный ключ торговли"},
      {"ApexOmni with blank seeds", "apex_usdt", "k", "s", "phrase| ", false,
       "заполни все поля: Passphrase, Omni key seeds"},
      {"Grvt without its account id", "grvt_perp", "k", "s", " ", false,
       "для Grvt нужен ещё Trading account ID — номер торгового аккаунта со страницы API keys"},
      {"OKX without its passphrase", "okx_swap", "k", "s", "", false,
       "для этой биржи нужен ещё Passphrase — пароль, заданный при создании API-ключа"},
      // A pasted request with a token but no device id passes the key check
      // (no secret needed) and builds no web session.
      {"LBank paste that does not read", "lbank_usdt", "curl -H 'ex-token: t1'", "", "", false,
       "LBank Futures: подключение не создано — проверь ключи"},
      // An id the venue table does not know acts as Borvex, which has no client.
      {"unknown venue", "nope_usdt", "k", "s", "p", false, "Borvex Futures: подключение не создано — проверь ключи"},
      // A venue without a trading client is not a matter of keys.
      {"Ourbit futures", "ourbit_usdt", "k", "s", "", false, "торговля пока недоступна — только просмотр"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    s.connections.clear();
    plain_connection(3, c.venue);
    s.key_texts[3] = KeyTextEntry{.api_pass = c.pass};
    s.shabbat_active = c.shabbat;
    const std::size_t before = log_count();
    connect_connection(s, 3, c.key, c.secret);
    ASSERT_EQ(log_count(), before + 1);
    EXPECT_THAT(log.lines().back(), HasSubstr(c.line));
    EXPECT_FALSE(s.clients.contains(3));
    EXPECT_FALSE(s.stream_tasks.contains(3));
    EXPECT_FALSE(s.account_checks.contains(3));
  }

  // The lines of our own have their English twins.
  placement_test::LanguageScope english(true);
  s.shabbat_active = false;
  s.connections.clear();
  plain_connection(3, "nope_usdt");
  connect_connection(s, 3, "k", "s");
  EXPECT_THAT(log.lines().back(), HasSubstr("Borvex Futures: connection not created — check the keys"));
  plain_connection(4, "edgex_perp");
  connect_connection(s, 4, "k", "s");
  EXPECT_THAT(log.lines().back(), HasSubstr("fill in all fields: Passphrase, Account ID, Trading private key"));
}

TEST_F(Connecting, SaveKeysStoresInAnOpenVaultAndElseOpensTheWindowOnce) {
  Connection& c = plain_connection(1, "binance_usdm");
  c.save_keys = true;

  // No vault yet: connecting works, nothing is stored, the set window opens.
  connect_connection(s, 1, "k1", "s1");
  EXPECT_TRUE(s.clients.contains(1));
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::set);

  // A locked vault opens the unlock window, and only when none shows.
  ASSERT_TRUE(vault_->set_master_password("correct horse 1").ok());
  reopen_vault();
  ASSERT_EQ(vault_->state(), VaultState::locked);
  s.vault_window_mode = VaultWindowMode::hidden;
  connect_connection(s, 1, "k1", "s1");
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::unlock);
  s.vault_window_mode = VaultWindowMode::change;  // the user opened another mode meanwhile
  connect_connection(s, 1, "k1", "s1");
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::change);

  // An open vault takes the trimmed texts and no window opens.
  ASSERT_TRUE(vault_->unlock("correct horse 1").ok());
  s.vault_window_mode = VaultWindowMode::hidden;
  s.key_texts[1].api_pass = " p1 ";
  connect_connection(s, 1, " k1 ", " s1\n");
  EXPECT_EQ(s.vault_window_mode, VaultWindowMode::hidden);
  std::optional<Credentials> stored = load_connection_keys(1, *vault_);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (Credentials{"k1", "s1", "p1"}));

  // A refused store is said, and the new client still runs.
  s.clients.clear();
  {
    test_support::FailingWrites full_disk;
    connect_connection(s, 1, "k2", "s2");
  }
  EXPECT_TRUE(logged("Binance: ключи не сохранены: ")) << log_text();
  EXPECT_TRUE(s.clients.contains(1));
  EXPECT_THAT(log_text(), Not(HasSubstr("s2")));
}

TEST_F(Connecting, AReconnectAbortsTheOldCheckAndStream) {
  plain_connection(1, "binance_usdm");
  s.account_checks[1] = endless_task(s.ex);
  s.stream_tasks[1] = endless_task(s.ex);
  const FeedTask old_check = s.account_checks[1], old_stream = s.stream_tasks[1];
  connect_connection(s, 1, "k", "s");
  EXPECT_TRUE(eventually([&] { return old_check.finished() && old_stream.finished(); }));
  EXPECT_NE(s.stream_tasks.at(1), old_stream);
  EXPECT_NE(s.account_checks.at(1), old_check);
}

TEST_F(Connecting, ADisconnectDropsTheConnectionsEntriesAtOnceAndKeepsTheColumnFeeds) {
  add_connection(1, "binance_usdm", true);
  add_connection(2, "binance_usdm", true);
  s.stream_tasks[1] = endless_task(s.ex);
  const FeedTask stream = s.stream_tasks[1];
  LadderColumn column = make_ladder_column(s.ex, 1, "binance_usdm", "BTCUSDT", "0.1", s.feed_options);
  s.columns.push_back(std::move(column));
  const FeedTask feed = s.columns[0].feed.task;
  ASSERT_TRUE(feed);
  const std::vector<OpenOrder> orders = {{.id = "a", .symbol = "BTCUSDT", .connection = 1},
                                         {.id = "b", .symbol = "BTCUSDT", .connection = 2}};
  const std::vector<Position> positions = {{.symbol = "BTCUSDT", .connection = 2},
                                           {.symbol = "ETHUSDT", .connection = 1}};
  s.open_orders->set(orders);
  s.positions->set(positions);
  s.frame_orders = orders;
  s.frame_positions = positions;

  s.connections[0].enabled = false;  // the tab switches it and asks
  s.connect_requests = {{1, false}, {99, true}};  // an id not in the list changes nothing
  process_connection_requests(s);

  EXPECT_FALSE(s.clients.contains(1));
  EXPECT_TRUE(s.clients.contains(2));
  EXPECT_FALSE(s.stream_tasks.contains(1));
  EXPECT_TRUE(eventually([&] { return stream.finished(); }));
  EXPECT_THAT(s.connect_requests, IsEmpty());
  for (const auto& list : {s.open_orders->get(), s.frame_orders}) {
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "b");
  }
  for (const auto& list : {s.positions->get(), s.frame_positions}) {
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].connection, 2u);
  }
  // The column still shows the public book: the same feed, still running.
  EXPECT_EQ(s.columns[0].feed.task, feed);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(feed.finished());
}

TEST_F(Connecting, DeleteRemovesColumnsVaultEntriesClientAndTypedKeysAndSaves) {
  ASSERT_TRUE(vault_->set_master_password("correct horse 1").ok());
  ASSERT_TRUE(store_connection_keys(1, "k1", "s1", "p1", *vault_).ok());
  ASSERT_TRUE(store_connection_keys(2, "k2", "s2", "", *vault_).ok());
  add_connection(1, "okx_swap", true);
  add_connection(2, "binance_usdm", true);
  s.key_texts[1] = KeyTextEntry{.api_key = "k1"};
  s.stream_tasks[1] = endless_task(s.ex);
  const FeedTask stream = s.stream_tasks[1];
  add_column(1, "okx_swap", "BTC-USDT-SWAP");
  add_column(2, "binance_usdm", "BTCUSDT");
  add_column(1, "okx_swap", "ETH-USDT-SWAP");
  s.open_settings = 1;

  s.delete_request = 1;
  process_connection_requests(s);

  EXPECT_FALSE(load_connection_keys(1, *vault_));
  EXPECT_TRUE(load_connection_keys(2, *vault_));
  EXPECT_FALSE(s.clients.contains(1));
  EXPECT_FALSE(s.key_texts.contains(1));
  EXPECT_TRUE(eventually([&] { return stream.finished(); }));
  ASSERT_EQ(s.columns.size(), 1u);
  EXPECT_EQ(s.columns[0].conn, 2u);
  ASSERT_EQ(s.connections.size(), 1u);
  EXPECT_EQ(s.connections[0].id, 2u);
  EXPECT_FALSE(s.open_settings);
  EXPECT_FALSE(s.connections_changed);
  const std::vector<Connection> saved = load_connections(dir_.path() / "connections.json");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].id, 2u);

  // A disk that takes no write: the vault's refusal and the failed save are
  // each one line, and the list in memory goes on without the connection.
  s.delete_request = 2;
  {
    test_support::FailingWrites full_disk;
    process_connection_requests(s);
  }
  EXPECT_TRUE(logged("acc2: сохранённые ключи не удалены: ")) << log_text();
  EXPECT_TRUE(logged("connections.json")) << log_text();
  EXPECT_THAT(s.connections, IsEmpty());
  EXPECT_EQ(load_connections(dir_.path() / "connections.json").size(), 1u);
}

TEST_F(Connecting, AnIdDeletedWhileTheVaultIsClosedIsNotHandedOutAgain) {
  ASSERT_TRUE(vault_->set_master_password("correct horse 1").ok());
  ASSERT_TRUE(store_connection_keys(3, "k3", "s3", "", *vault_).ok());
  for (std::uint32_t id : {1u, 2u, 3u}) plain_connection(id, "binance_usdm");
  s.connections_changed = true;
  process_connection_requests(s);
  reopen_vault();  // closed: the keys of 3 stay behind in the file
  s.delete_request = 3;
  process_connection_requests(s);
  Result<std::uint32_t> next = next_connection_id(s.connections, *vault_, dir_.path() / "ids.json");
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(*next, 4u);
}

TEST_F(Connecting, TheStartUpPassConnectsStoredKeysAndSwitchesOffTheRest) {
  ASSERT_TRUE(vault_->set_master_password("correct horse 1").ok());
  ASSERT_TRUE(store_connection_keys(1, "k1", "s1", "", *vault_).ok());
  Connection& stored = plain_connection(1, "binance_usdm", /*enabled=*/false);
  stored.save_keys = true;
  Connection& no_keys = plain_connection(2, "binance_usdm", /*enabled=*/true);
  no_keys.save_keys = true;
  Connection& watching = plain_connection(3, "binance_usdm", /*enabled=*/true);
  watching.view_only = true;
  Connection& off = plain_connection(4, "borvex", /*enabled=*/true);
  (void)off;
  const std::vector<std::uint32_t> ids = stored_key_connection_ids(s.connections);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2}));

  // In Shabbat nothing connects.
  s.shabbat_active = true;
  connect_autoconnect_connections(s, ids);
  EXPECT_THAT(s.clients, IsEmpty());
  EXPECT_EQ(s.key_texts.at(1).api_key, "k1");  // the stored keys are in the form all the same

  s.shabbat_active = false;
  s.connections[1].enabled = true;
  connect_autoconnect_connections(s, ids);
  EXPECT_TRUE(s.clients.contains(1));
  EXPECT_TRUE(s.connections[0].enabled);
  EXPECT_FALSE(s.connections[1].enabled);  // trading, listed, no client
  EXPECT_TRUE(s.connections[2].enabled);   // view-only stays
  EXPECT_TRUE(s.connections[3].enabled);   // Borvex needs no client
  EXPECT_FALSE(logged("нужны API key")) << log_text();  // no stored keys: nothing to refuse
}

// The road of an unlock: the vault window only raises the request, and the
// frame's connection requests carry it out: the automatic connection whose
// keys the vault holds connects with them, and the stored Borvex session is
// valid again.
TEST_F(Connecting, AnUnlockConnectsTheStoredKeysThroughTheConnectionRequests) {
  ASSERT_TRUE(vault_->set_master_password("correct horse 1").ok());
  ASSERT_TRUE(store_connection_keys(1, "bn-key-9", "bn-secret-9", "", *vault_).ok());
  ASSERT_TRUE(vault_->set(std::string(kBorvexSessionSecret), "c_token=tok-9; d=DEV9").ok());
  reopen_vault();
  Connection& stored = plain_connection(1, "binance_usdm", /*enabled=*/false);
  stored.save_keys = true;
  s.borvex_session = std::make_shared<BorvexSession>();

  // At start-up the vault is locked: nothing to connect with.
  connect_autoconnect_connections(s, stored_key_connection_ids(s.connections));
  ASSERT_FALSE(s.clients.contains(1));

  platform::FakeCredentialStore old_store;
  VaultChain chain;
  chain.old_store = &old_store;
  ASSERT_TRUE(vault_->unlock("correct horse 1").ok());
  finish_vault_window(s, VaultWindowOutcome{VaultWindowOutcome::success, VaultWindowMode::unlock, ""}, chain);
  EXPECT_TRUE(s.unlocked_vault_request);
  EXPECT_FALSE(s.clients.contains(1));  // the window connects nothing itself

  process_connection_requests(s);
  EXPECT_FALSE(s.unlocked_vault_request);
  ASSERT_TRUE(s.clients.contains(1)) << log_text();
  EXPECT_EQ(s.clients.at(1).binance()->api_key, "bn-key-9");
  EXPECT_TRUE(s.connections[0].enabled);
  EXPECT_TRUE(s.stream_tasks.contains(1));
  EXPECT_TRUE(s.borvex_session_valid->load());
  EXPECT_TRUE(logged("Borvex: ")) << log_text();

  // The request is carried out once.
  s.clients.erase(1);
  process_connection_requests(s);
  EXPECT_FALSE(s.clients.contains(1));
}

TEST_F(Connecting, TheTradingGateOfAColumnsConnection) {
  add_connection(1, "binance_usdm", true);
  Connection& view = add_connection(2, "binance_usdm", true);
  view.view_only = true;
  view.name = "watch";
  plain_connection(3, "okx_swap", true);
  add_connection(4, "binance_usdm", false);
  plain_connection(5, "borvex", true);
  plain_connection(6, "nope_usdt", true);
  struct Case {
    std::uint32_t conn;
    std::optional<std::string> reason;
  };
  const Case kCases[] = {
      {1, std::nullopt},
      {2, "\"watch\" только просмотр"},
      {3, "нет API-ключей: Настройки → Подключения"},
      {4, "нет подключения"},
      {9, "нет подключения"},
      {5, "нет сессии: Настройки → Подключения"},
      {6, "нет сессии: Настройки → Подключения"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.conn);
    LadderColumn& column = add_column(c.conn, "binance_usdm", "BTCUSDT");
    EXPECT_EQ(connection_block_reason(s, column), c.reason);
  }
}

TEST_F(Connecting, FirstColumnsOnlyForAnEmptyScreen) {
  plain_connection(1, "okx_swap");
  plain_connection(2, "nope_usdt");
  resubscribe_connection_columns(s, 2);
  ASSERT_EQ(s.columns.size(), 2u);
  for (const LadderColumn& c : s.columns) {
    EXPECT_EQ(c.conn, 2u);
    EXPECT_EQ(c.ex(), "borvex");
    EXPECT_EQ(c.sym(), "");
    EXPECT_EQ(c.scale(), "0.01");
  }
  resubscribe_connection_columns(s, 1);
  EXPECT_EQ(s.columns.size(), 2u);
}

TEST_F(Connecting, SetupEntriesAreTheListedVenuesOnceInListOrder) {
  for (const auto& [id, venue] : std::vector<std::pair<std::uint32_t, const char*>>{
           {1, "okx_swap"}, {2, "borvex"}, {3, "binance_usdm"}, {4, "okx_swap"}, {5, "nope_usdt"}})
    plain_connection(id, venue);
  EXPECT_EQ(connection_setup_entries(s.connections), (std::vector<std::string>{"okx_swap", "binance_usdm"}));
}

TEST_F(Connecting, ANewProxyRouteIsLoggedRestartsTheVenuesFeedsAndReconnects) {
  install_proxy_registry({});
  plain_connection(1, "binance_usdm", true);
  plain_connection(2, "okx_swap", true);
  s.key_texts[1] = KeyTextEntry{.api_key = "k1", .api_secret = "s1"};
  connect_connection(s, 1, "k1", "s1");
  ASSERT_TRUE(s.clients.contains(1));
  const BinanceClientPtr before = s.clients.at(1).binance();
  s.columns.push_back(make_ladder_column(s.ex, 1, "binance_usdm", "BTCUSDT", "0.1", s.feed_options));
  s.columns.push_back(make_ladder_column(s.ex, 2, "okx_swap", "BTC-USDT-SWAP", "0.1", s.feed_options));
  const FeedTask binance_feed = s.columns[0].feed.task, okx_feed = s.columns[1].feed.task;

  s.proxies = {ProxySetting{.id = 5, .name = "office", .host = "127.0.0.1", .port = 9, .user = "", .password = "pw-77",
                            .kind = ProxyKind::http}};
  s.connections[0].proxy_on = true;
  s.connections[0].proxy = 5;
  const std::size_t lines = log_count();
  apply_connection_proxies(s);
  EXPECT_TRUE(logged("binance_usdm: через прокси office (127.0.0.1:9)")) << log_text();
  EXPECT_THAT(log_text(), Not(HasSubstr("pw-77")));
  EXPECT_EQ(proxy_for("binance_usdm").value_or(ProxySetting{}).id, 5u);
  EXPECT_NE(s.columns[0].feed.task, binance_feed);
  EXPECT_TRUE(s.columns[0].feed.task);
  EXPECT_TRUE(eventually([&] { return binance_feed.finished(); }));
  EXPECT_EQ(s.columns[1].feed.task, okx_feed);
  ASSERT_TRUE(s.clients.contains(1));
  EXPECT_NE(s.clients.at(1).binance(), before);  // built again on the proxy

  // The same map again changes nothing.
  const std::size_t after = log_count();
  EXPECT_GT(after, lines);
  apply_connection_proxies(s);
  EXPECT_EQ(log_count(), after);

  // Dropping the route is logged as direct.
  s.connections[0].proxy_on = false;
  s.connections_changed = true;
  process_connection_requests(s);
  EXPECT_TRUE(logged("binance_usdm: без прокси"));
  EXPECT_FALSE(proxy_for("binance_usdm"));
  install_proxy_registry({});
}

}  // namespace
