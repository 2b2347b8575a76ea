#include "keys/proxy_secrets.h"

#include "keys_files.h"
#include "support/failing_writes.h"
#include "support/temp_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace keys_test;
using testing::HasSubstr;
using testing::Not;

namespace {

ProxySetting proxy(std::uint32_t id, std::string host, std::string password) {
  ProxySetting p;
  p.id = id;
  p.name = host;
  p.host = std::move(host);
  p.port = 1080;
  p.user = "u";
  p.password = std::move(password);
  p.kind = ProxyKind::socks5;
  return p;
}

TEST(ProxyPasswords, LiveInTheVaultAndNeverInProxiesJson) {
  std::optional<fs::path> file = proxies_path();
  ASSERT_TRUE(file);
  fs::path dir = fresh_dir("proxies");
  KeyVault vault(dir / "keys.vault", kCheap);
  ASSERT_TRUE(vault.set_master_password(kPassword).ok());

  ASSERT_TRUE(save_proxies({proxy(1, "127.0.0.1", "first-pass"), proxy(2, "127.0.0.2", "")}, vault).ok());
  EXPECT_THAT(slurp(*file), Not(HasSubstr("first-pass")));
  EXPECT_THAT(slurp(*file), HasSubstr(R"("host": "127.0.0.1")"));  // pretty, sorted like every settings file
  EXPECT_EQ(vault.get("proxy-1-pass"), "first-pass");
  EXPECT_FALSE(vault.get("proxy-2-pass"));

  std::vector<ProxySetting> loaded = load_proxies(VaultSecrets(vault));
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0], proxy(1, "127.0.0.1", "first-pass"));
  EXPECT_EQ(loaded[1].password, "");
  EXPECT_EQ(load_proxies()[0].password, "");  // nothing without the vault

  // An emptied password goes from the vault; so does that of a proxy the list
  // no longer has.
  ASSERT_TRUE(vault.set("proxy-2-pass", "stale").ok());
  ASSERT_TRUE(save_proxies({proxy(2, "127.0.0.2", "")}, vault).ok());
  EXPECT_EQ(vault.names(), std::vector<std::string>{});

  // A closed vault: the file is still written, the refusal is reported and
  // carries no password.
  KeyVault closed(dir / "keys.vault", kCheap);
  Result<> r = save_proxies({proxy(2, "127.0.0.2", "typed-while-locked"), proxy(3, "127.0.0.3", "")}, closed);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "сначала введи мастер-пароль");
  EXPECT_EQ(load_proxies().size(), 2u);
  EXPECT_THAT(slurp(*file), Not(HasSubstr("typed-while-locked")));
}

TEST(ProxyPasswords, AFailedFileWriteKeepsThePasswordsOfTheProxiesStillListed) {
  std::optional<fs::path> file = proxies_path();
  ASSERT_TRUE(file);
  fs::path dir = fresh_dir("proxies_fail");
  KeyVault vault(dir / "keys.vault", kCheap);
  ASSERT_TRUE(vault.set_master_password(kPassword).ok());
  ASSERT_TRUE(save_proxies({proxy(1, "127.0.0.1", "one"), proxy(2, "127.0.0.2", "two")}, vault).ok());
  std::string before = slurp(*file);

  Result<> r = [&] {
    test_support::FailingWrites full;
    return save_proxies({proxy(1, "127.0.0.1", "one")}, vault);
  }();
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("proxies.json"));
  EXPECT_EQ(slurp(*file), before);
  EXPECT_EQ(vault.get("proxy-2-pass"), "two");  // the old file still lists proxy 2
}

}  // namespace
