#include "keys/credentials.h"

#include "keys_files.h"
#include "platform/credential_store.h"
#include "shell/log.h"
#include "support/failing_writes.h"
#include "support/temp_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace keys_test;
using testing::ElementsAre;

namespace {

std::size_t log_lines_with(const std::string& text) {
  std::size_t n = 0;
  for (const std::string& l : app_log().lines()) n += l.find(text) != std::string::npos;
  return n;
}

struct OpenVault {
  fs::path dir;
  KeyVault vault;
  explicit OpenVault(const std::string& name) : dir(fresh_dir(name)), vault(dir / "keys.vault", kCheap) {
    EXPECT_TRUE(vault.set_master_password(kPassword).ok());
  }
};

TEST(ConnectionKeys, KeyAndSecretMakeTheKeysAndAnEmptyPassRemovesTheOldOne) {
  OpenVault v("conn_keys");
  EXPECT_FALSE(load_connection_keys(7, v.vault));

  ASSERT_TRUE(store_connection_keys(7, "K", "S", "P", v.vault).ok());
  EXPECT_EQ(v.vault.names(), (std::vector<std::string>{"connection-7-api-key-v2", "connection-7-api-pass-v2",
                                                       "connection-7-api-secret-v2"}));
  EXPECT_EQ(load_connection_keys(7, v.vault), (Credentials{"K", "S", "P"}));

  ASSERT_TRUE(store_connection_keys(7, " K ", "S", "", v.vault).ok());  // stored unchanged; the pass goes
  EXPECT_EQ(load_connection_keys(7, v.vault), (Credentials{" K ", "S", ""}));
  EXPECT_FALSE(v.vault.get("connection-7-api-pass-v2"));

  ASSERT_TRUE(v.vault.remove("connection-7-api-key-v2").ok());
  EXPECT_FALSE(load_connection_keys(7, v.vault));  // a secret without its key is no keys

  ASSERT_TRUE(store_connection_keys(8, "K", "S", "P", v.vault).ok());
  ASSERT_TRUE(delete_connection_keys(8, v.vault).ok());
  EXPECT_EQ(v.vault.names(), std::vector<std::string>{"connection-7-api-secret-v2"});

  // Closed vault with a file: refused, nothing stored.
  KeyVault closed(v.dir / "keys.vault", kCheap);
  Result<> r = store_connection_keys(9, "K", "S", "P", closed);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "сначала введи мастер-пароль");
  ASSERT_TRUE(closed.unlock(kPassword).ok());
  EXPECT_FALSE(load_connection_keys(9, closed));
}

TEST(ConnectionKeys, SecretNames) {
  EXPECT_THAT(secret_names_for({3, 12}, {1}),
              ElementsAre("connection-3-api-key-v2", "connection-3-api-secret-v2", "connection-3-api-pass-v2",
                          "connection-12-api-key-v2", "connection-12-api-secret-v2", "connection-12-api-pass-v2",
                          "proxy-1-pass"));
  Connection c;
  c.id = 4294967295u;
  ProxySetting p;
  p.id = 0;
  EXPECT_THAT(all_secret_names({c}, {p}),
              ElementsAre("connection-4294967295-api-key-v2", "connection-4294967295-api-secret-v2",
                          "connection-4294967295-api-pass-v2", "proxy-0-pass"));
}

TEST(OldCredentialStore, MigrationMovesWhatTheVaultTakesAndLogsTheCount) {
  const std::vector<std::string> names = secret_names_for({1, 2}, {5});
  platform::FakeCredentialStore store;
  ASSERT_TRUE(store.write("connection-1-api-key-v2", "K1"));
  ASSERT_TRUE(store.write("proxy-5-pass", "P5"));
  ASSERT_TRUE(store.write("connection-2-api-key-v2", ""));   // empty: no value, left alone
  ASSERT_TRUE(store.write("connection-9-api-key-v2", "K9"));  // no such connection: not asked for
  const int writes = store.changes();

  // A closed vault: nothing moves and the store is not touched.
  fs::path dir = fresh_dir("migrate");
  KeyVault vault(dir / "keys.vault", kCheap);
  EXPECT_EQ(migrate_credential_store_and_log(store, names, vault), 0u);
  EXPECT_EQ(store.changes(), writes);
  EXPECT_FALSE(fs::exists(dir / "keys.vault"));

  ASSERT_TRUE(vault.set_master_password(kPassword).ok());
  EXPECT_EQ(migrate_credential_store_to_vault(store, {}, vault), 0u);
  std::size_t lines_before = log_lines_with("перенесено в зашифрованный файл");
  EXPECT_EQ(migrate_credential_store_and_log(store, names, vault), 2u);
  EXPECT_EQ(log_lines_with("перенесено в зашифрованный файл: 2 (ключи и пароли из системного хранилища удалены)"),
            1u);
  EXPECT_EQ(log_lines_with("перенесено в зашифрованный файл"), lines_before + 1);
  EXPECT_EQ(vault.get("connection-1-api-key-v2"), "K1");
  EXPECT_EQ(vault.get("proxy-5-pass"), "P5");
  EXPECT_FALSE(vault.get("connection-2-api-key-v2"));
  EXPECT_EQ(store.entries(), (std::map<std::string, std::string, std::less<>>{
                                 {"connection-2-api-key-v2", ""}, {"connection-9-api-key-v2", "K9"}}));

  // Nothing left to move: no line.
  EXPECT_EQ(migrate_credential_store_and_log(store, names, vault), 0u);
  EXPECT_EQ(log_lines_with("перенесено в зашифрованный файл"), lines_before + 1);

  // A value the vault cannot write stays in the old store for the next try.
  ASSERT_TRUE(store.write("connection-1-api-secret-v2", "S1"));
  {
    test_support::FailingWrites full;
    EXPECT_EQ(migrate_credential_store_to_vault(store, names, vault), 0u);
  }
  EXPECT_EQ(store.read("connection-1-api-secret-v2"), "S1");
  EXPECT_EQ(migrate_credential_store_to_vault(store, names, vault), 1u);
  EXPECT_FALSE(store.read("connection-1-api-secret-v2"));

  EXPECT_EQ(credential_store_take(store, "connection-9-api-key-v2"), "K9");
  EXPECT_FALSE(store.read("connection-9-api-key-v2"));
  EXPECT_FALSE(credential_store_take(store, "connection-2-api-key-v2"));
  EXPECT_TRUE(store.read("connection-2-api-key-v2"));  // an empty entry is not deleted by a take
}

TEST(OldCredentialStore, StartupChoosesTheWindow) {
  const std::vector<std::string> names = secret_names_for({1}, {2});
  platform::FakeCredentialStore with_value;
  ASSERT_TRUE(with_value.write("proxy-2-pass", "P"));
  platform::FakeCredentialStore only_empty;
  ASSERT_TRUE(only_empty.write("connection-1-api-key-v2", ""));
  platform::FakeCredentialStore other_names;
  ASSERT_TRUE(other_names.write("connection-3-api-key-v2", "K"));

  fs::path dir = fresh_dir("startup");
  KeyVault none(dir / "none.vault", kCheap);
  put(dir / "locked.vault", "{}");
  KeyVault locked(dir / "locked.vault", kCheap);

  struct Case {
    const char* name;
    platform::FakeCredentialStore* store;
    const KeyVault* vault;
    VaultWindowMode mode;
    bool has_keys;
  };
  const Case cases[] = {
      {"locked vault: unlock", &with_value, &locked, VaultWindowMode::unlock, false},
      {"no vault, old keys: set and move", &with_value, &none, VaultWindowMode::set, true},
      {"no vault, only an empty entry", &only_empty, &none, VaultWindowMode::hidden, false},
      {"no vault, keys of other ids", &other_names, &none, VaultWindowMode::hidden, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int changes = c.store->changes();
    StartupVaultWindow w = startup_vault_window(*c.store, names, *c.vault);
    EXPECT_EQ(w.mode, c.mode);
    EXPECT_EQ(w.old_store_has_keys, c.has_keys);
    EXPECT_EQ(c.store->changes(), changes);  // the start-up only looks
  }
}

TEST(OldCredentialStore, WithoutASessionBusTheSystemStoreIsEmpty) {
  // No desktop session: libsecret is never asked (it would try to start a
  // bus). Nothing else in this program asks the system store before this.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("XDG_RUNTIME_DIR");
  platform::CredentialStore& store = platform::system_credential_store();
  EXPECT_FALSE(store.read("connection-1-api-key-v2"));
  EXPECT_FALSE(store.write("connection-1-api-key-v2", "K"));
  store.remove("connection-1-api-key-v2");
  EXPECT_FALSE(credential_store_has_any(store, secret_names_for({1}, {1})));
  EXPECT_EQ(platform::credential_target_name("connection-7-api-key-v2"), "connection-7-api-key-v2.Vantrel Terminal");
}

// Against a real Secret Service: this test runs itself again inside a
// private D-Bus session with an unlocked GNOME Keyring, where it takes the
// first branch.
TEST(OldCredentialStore, SecretServiceKeepsAndForgetsEntries) {
  const std::string name = "connection-7-api-key-v2";
  if (std::getenv("VANTREL_KEYRING_SESSION")) {
    platform::CredentialStore& store = platform::system_credential_store();
    EXPECT_FALSE(store.read(name));
    ASSERT_TRUE(store.write(name, "ключ-K7"));
    EXPECT_EQ(store.read(name), "ключ-K7");
    EXPECT_EQ(credential_store_take(store, name), "ключ-K7");
    EXPECT_FALSE(store.read(name));
    store.remove(name);  // a missing entry is no error
    return;
  }
  if (!fs::exists("/usr/bin/gnome-keyring-daemon") || !fs::exists("/usr/bin/dbus-run-session")) {
    GTEST_SKIP() << "no GNOME Keyring here to test against";
  }
  // The keyring is asked for only once it owns its bus name (asking before
  // would start a second, locked one) and has its default collection.
  const char* const kSession = R"(
printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 3
ask() { dbus-send --session --print-reply --dest="$1" "$2" "$3" "$4" 2>/dev/null; }
i=0
until ask org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets |
      grep -q "boolean true" &&
      ask org.freedesktop.secrets /org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default |
      grep -q "/org/freedesktop/secrets/collection/"; do
  i=$((i + 1)); [ $i -gt 200 ] && exit 4; sleep 0.05
done
exec "$0" --gtest_filter=OldCredentialStore.SecretServiceKeepsAndForgetsEntries)";
  fs::path self = fs::read_symlink("/proc/self/exe");
  fs::path home = fresh_dir("keyring_home");
  std::string command = "HOME='" + home.string() + "' VANTREL_KEYRING_SESSION=1 timeout 60 dbus-run-session -- sh -c '" +
                        kSession + "' '" + self.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
