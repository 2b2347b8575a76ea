// Known secrets go through every flow, the failing ones too; afterwards none
// of them may be found in any file of the settings folder, in a log line, in
// an error text or on the standard streams.
#include "keys/connection.h"
#include "keys/credentials.h"
#include "keys/ids.h"
#include "keys/proxy_secrets.h"
#include "keys/vault.h"

#include "keys_files.h"
#include "platform/credential_store.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

using namespace keys_test;

namespace {

const std::string kMaster = "мастер-пароль-7Qx";
const std::string kNewMaster = "новый-мастер-9Zw";
const std::vector<std::string> kSecrets = {
    "KEY-a91f3c", "SECRET-77d0e2", "PASS-4b4b19", "PROXYPW-0c8e51", "OLDSTORE-e3a7d2", "LOCKED-19fa0c",
};

TEST(Secrets, NeverReachFilesLogsErrorsOrStreams) {
  std::optional<fs::path> dir = settings_dir();
  ASSERT_TRUE(dir);
  ASSERT_TRUE(delete_vault().ok());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::vector<std::string> errors;
  auto note = [&errors](const Result<>& r) {
    if (!r.ok()) errors.push_back(r.error());
  };

  note(set_master_password(kMaster));
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);  // no core dump holds the open vault
  Connection c;
  c.id = 1;
  c.exchange = "okx_swap";
  c.save_keys = true;
  note(save_connections({c}));
  note(store_connection_keys(1, kSecrets[0], kSecrets[1], kSecrets[2]));
  ProxySetting p;
  p.id = 1;
  p.host = "127.0.0.1";
  p.port = 1080;
  p.user = "user";
  p.password = kSecrets[3];
  note(save_proxies({p}));
  if (Result<std::uint32_t> id = next_connection_id({c}); !id.ok()) errors.push_back(id.error());

  platform::FakeCredentialStore old_store;
  ASSERT_TRUE(old_store.write("connection-1-api-pass-v2", kSecrets[4]));
  std::vector<std::string> names = all_secret_names({c}, {p});
  EXPECT_EQ(migrate_credential_store_and_log(old_store, names), 1u);
  (void)startup_vault_window(old_store, names);

  // Failing writes: the temporary file's place is taken.
  fs::create_directories(*dir / "keys.vault.tmp" / "blocker");
  note(vault_set("connection-1-api-secret-v2", kSecrets[5]));
  note(store_connection_keys(2, kSecrets[5], kSecrets[5], kSecrets[5]));
  note(vault_remove("proxy-1-pass"));
  note(change_master_password(kMaster, kNewMaster));
  fs::remove_all(*dir / "keys.vault.tmp");
  note(change_master_password(kMaster, kNewMaster));

  // A fresh process: wrong passwords, a closed vault refusing secrets.
  KeyVault later(vault_path());
  note(later.unlock(kMaster));
  note(later.change_master_password(kMaster, kNewMaster));
  note(store_connection_keys(3, kSecrets[5], kSecrets[5], "", later));
  p.password = kSecrets[5];
  note(save_proxies({p}, later));
  note(later.unlock(kNewMaster));
  EXPECT_EQ(load_proxies(VaultSecrets(later)).at(0).password, kSecrets[3]);
  EXPECT_EQ(load_connection_keys(1, later), (Credentials{kSecrets[0], kSecrets[1], kSecrets[4]}));
  EXPECT_EQ(load_connections().at(0), c);

  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GE(errors.size(), 8u);  // the failing steps did fail

  std::vector<std::string> needles = kSecrets;
  needles.push_back(kMaster);
  needles.push_back(kNewMaster);
  std::vector<std::pair<std::string, std::string>> places = {{"stdout", out}, {"stderr", err}};
  for (const std::string& e : errors) places.emplace_back("error text", e);
  for (const std::string& line : app_log().lines()) places.emplace_back("log line", line);
  std::size_t files = 0;
  for (const fs::directory_entry& f : fs::recursive_directory_iterator(*dir)) {
    if (!f.is_regular_file()) continue;
    places.emplace_back(f.path().string(), slurp(f.path()));
    ++files;
  }
  EXPECT_GE(files, 4u);  // keys.vault, connections.json, proxies.json, ids.json, terminal.log
  for (const auto& [where, text] : places) {
    for (const std::string& secret : needles) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
  }
  ASSERT_TRUE(delete_vault().ok());
}

}  // namespace
