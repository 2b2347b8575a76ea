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
#include <malloc.h>
#include <sys/prctl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace keys_test;

// Every block this program frees is scanned for the secrets below while a
// scan is armed: a secret in a freed block is a secret the next allocation
// (or a heap dump) can read. Blocks come from malloc, so malloc_usable_size
// gives their whole extent, slack included.
namespace freed_scan {

// Plain arrays, never on the heap: the scan must not find its own needles.
constexpr const char* kNeedles[] = {
    "LONG-SECRET-kept-5e0c9a2f",  // heap buffer, kept to the end
    "LONG-SECRET-replaced-81bd47",  // heap buffer, replaced by set()
    "LONG-SECRET-removed-c3f260",  // heap buffer, erased by remove()
    "SSO-kept-4d1",  // short: inline in the map node and in the JSON value
    "SSO-gone-9a7",  // short, erased by remove()
};
constexpr std::size_t kNeedleCount = std::size(kNeedles);

std::atomic<bool> armed{false};
std::atomic<int> phase{0};
std::atomic<int> found_needle[kNeedleCount];  // the phase of the first find, 0 for none

void scan(void* p) {
  if (!p || !armed.load(std::memory_order_relaxed)) return;
  std::size_t n = malloc_usable_size(p);
  for (std::size_t i = 0; i < kNeedleCount; ++i) {
    // Without its first byte: a moved-from or cleared string writes its
    // terminator there and keeps the rest.
    if (memmem(p, n, kNeedles[i] + 1, std::strlen(kNeedles[i]) - 1)) {
      int none = 0;
      found_needle[i].compare_exchange_strong(none, phase.load());
    }
  }
}

}  // namespace freed_scan

// new and delete as one malloc/free pair, so a sanitizer build sees matching
// calls.
void* operator new(std::size_t n) {
  for (;;) {
    if (void* p = std::malloc(n ? n : 1)) return p;
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept {
  freed_scan::scan(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  freed_scan::scan(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  freed_scan::scan(p);
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  freed_scan::scan(p);
  std::free(p);
}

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

  // Failing writes: a folder with something in it takes keys.vault's place,
  // so every rename onto it fails (the open vault does not read the file).
  fs::rename(*dir / "keys.vault", *dir / "keys.vault.aside");
  fs::create_directories(*dir / "keys.vault" / "blocker");
  note(vault_set("connection-1-api-secret-v2", kSecrets[5]));
  note(store_connection_keys(2, kSecrets[5], kSecrets[5], kSecrets[5]));
  note(vault_remove("proxy-1-pass"));
  note(change_master_password(kMaster, kNewMaster));
  fs::remove_all(*dir / "keys.vault");
  fs::rename(*dir / "keys.vault.aside", *dir / "keys.vault");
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

// Storing, replacing, removing, re-opening (the parse of the decrypted text),
// re-keying and closing: none of them may give a block back to the heap with
// a secret still in it.
TEST(Secrets, NeverLeftInFreedMemory) {
  using namespace freed_scan;
  fs::path dir = fresh_dir("freed_scan");
  const char* const kPhases[] = {"", "store", "replace", "remove", "unlock", "re-key", "close"};
  auto in_phase = [](int p) { phase.store(p); };
  for (auto& f : found_needle) f.store(0);
  armed.store(true);
  {
    KeyVault v(dir / "keys.vault", kCheap);
    in_phase(1);
    bool ok = v.set_master_password(kPassword).ok() && v.set("a", kNeedles[0]).ok() &&
              v.set("b", kNeedles[1]).ok() && v.set("c", kNeedles[2]).ok() && v.set("d", kNeedles[3]).ok() &&
              v.set("e", kNeedles[4]).ok();
    in_phase(2);
    ok = ok && v.set("b", "a longer value that does not fit the old buffer").ok();
    in_phase(3);
    ok = ok && v.remove("c").ok() && v.remove("e").ok();
    in_phase(4);
    KeyVault reopened(dir / "keys.vault", kCheap);
    ok = ok && reopened.unlock(kPassword).ok();
    in_phase(5);
    ok = ok && reopened.change_master_password(kPassword, kTenCyrillic).ok();
    in_phase(6);
    armed.store(ok);  // the expectations below allocate
    EXPECT_TRUE(ok);
  }
  armed.store(false);
  for (std::size_t i = 0; i < kNeedleCount; ++i) {
    EXPECT_EQ(found_needle[i].load(), 0) << kNeedles[i] << " in a block freed by \"" << kPhases[found_needle[i].load()]
                                         << "\"";
  }
}

}  // namespace
