// The screen's own roads for secrets: the chain after an unlock (the old
// store's entries moved, the typed keys stored, the proxy passwords and
// the Borvex session read from the vault) and the Borvex session pasted
// into the form. Afterwards no secret is in a log line, on the standard
// streams or in any file of the settings folder but the vault.
#include "borvex/session.h"
#include "keys/credentials.h"
#include "keys/vault.h"
#include "platform/credential_store.h"
#include "screen_fixture.h"
#include "support/temp_dir.h"
#include "ui/connecting.h"
#include "ui/connection_form.h"
#include "ui/vault_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace screentest;

constexpr KdfCost kCheap{256, 1};
const std::string kMaster = "master-7Qx-pw";
const std::vector<std::string> kSecrets = {
    "KEY-5e11a0",  "SECRET-d4c3b2", "PASS-0a9b8c",  "PROXYPW-77e1f0",
    "OLDPW-3131ab", "TOKVAULT-11cc", "TOKPASTE-22dd", "TOKBAD-33ee",
};

class ScreenSecrets : public testing::Test, public ScreenFixture {};

TEST_F(ScreenSecrets, NeverReachFilesLogsOrStreams) {
  test_support::TempDir dir;
  const fs::path vault_file = dir.path() / "keys.vault";
  {
    KeyVault maker(vault_file, kCheap);
    ASSERT_TRUE(maker.set_master_password(kMaster).ok());
    ASSERT_TRUE(maker.set("proxy-5-pass", kSecrets[3]).ok());
    ASSERT_TRUE(maker.set(std::string(kBorvexSessionSecret), "c_token=" + kSecrets[5] + "; d=DEV1").ok());
  }
  KeyVault vault(vault_file, kCheap);
  ASSERT_EQ(vault.state(), VaultState::locked);
  s.vault = &vault;
  s.settings_dir = dir.path();
  Connection& c = add_connection(1, "binance_usdm");
  c.save_keys = true;
  s.key_texts[1] = KeyTextEntry{" " + kSecrets[0], kSecrets[1], kSecrets[2]};
  s.proxies = {ProxySetting{5, "p5", "127.0.0.1", 8080, "u", "", ProxyKind::http},
               ProxySetting{6, "p6", "127.0.0.1", 8081, "u", "", ProxyKind::http}};
  s.borvex_session = std::make_shared<BorvexSession>();
  platform::FakeCredentialStore old_store;
  ASSERT_TRUE(old_store.write("proxy-6-pass", kSecrets[4]));
  VaultChain chain;
  chain.old_store = &old_store;
  chain.proxies_file = dir.path() / "proxies.json";

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  s.vault_window_mode = VaultWindowMode::unlock;
  ASSERT_TRUE(vault.unlock(kMaster).ok());
  finish_vault_window(s, VaultWindowOutcome{VaultWindowOutcome::success, VaultWindowMode::unlock, ""}, chain);
  // Of the request the unlock raised, only the Borvex part: the process-wide
  // routes stay as they are.
  ASSERT_TRUE(s.unlocked_vault_request);
  load_screen_borvex_session(s);

  s.borvex_cookie_text = "'c_token=" + kSecrets[6] + "; d=DEV2'";
  s.apply_session_request = true;
  apply_pasted_borvex_session(s);
  s.borvex_cookie_text = "no token here " + kSecrets[7];
  s.apply_session_request = true;
  apply_pasted_borvex_session(s);
  const std::string streams = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

  // The roads did their work: everything is where it belongs.
  EXPECT_EQ(load_connection_keys(1, vault), (Credentials{kSecrets[0], kSecrets[1], kSecrets[2]}));
  EXPECT_EQ(s.proxies[0].password, kSecrets[3]);
  EXPECT_EQ(vault.get("proxy-6-pass"), kSecrets[4]);
  EXPECT_THAT(vault.get(std::string(kBorvexSessionSecret)).value_or(""), testing::HasSubstr(kSecrets[6]));
  EXPECT_THAT(log_text(), testing::HasSubstr("session updated: "));
  EXPECT_THAT(log_text(), testing::HasSubstr("session ERROR: "));

  std::vector<std::pair<std::string, std::string>> places = {{"streams", streams}};
  for (const std::string& line : log.lines()) places.emplace_back("screen log", line);
  for (const std::string& line : app_log().lines()) places.emplace_back("terminal log", line);
  for (const fs::directory_entry& f : fs::recursive_directory_iterator(dir.path())) {
    if (!f.is_regular_file() || f.path() == vault_file) continue;
    std::ifstream in(f.path(), std::ios::binary);
    places.emplace_back(f.path().string(), std::string(std::istreambuf_iterator<char>(in), {}));
  }
  EXPECT_TRUE(fs::exists(dir.path() / "proxies.json"));
  std::vector<std::string> needles = kSecrets;
  needles.push_back(kMaster);
  for (const auto& [where, text] : places)
    for (const std::string& secret : needles) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
}

}  // namespace
