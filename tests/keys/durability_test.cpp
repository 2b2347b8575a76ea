// A process killed in the middle of a write leaves the old file or the new
// one, whole: both files are written to a temporary file, flushed and renamed.
#include "keys/connection.h"
#include "keys/vault.h"

#include "keys_files.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

using namespace keys_test;

namespace {

// Runs `write_forever` in a child, kills it after a random moment, `rounds` times.
void kill_mid_write(int rounds, const std::function<void(int)>& write_forever, const std::function<void()>& check) {
  std::mt19937 rng(11);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    std::fflush(nullptr);  // or the child repeats the runner's buffered output
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) write_forever(i);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(3000 + rng() % 40000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
    check();
  }
}

TEST(Durability, AVaultWriterKilledMidWriteLeavesAVaultThatOpens) {
  fs::path dir = fresh_dir("kill_vault");
  fs::path file = dir / "keys.vault";
  // Large values make each write long enough for kills to land inside one.
  const std::string a(400 << 10, 'a');
  const std::string b(700 << 10, 'b');
  {
    KeyVault v(file, kCheap);
    ASSERT_TRUE(v.set_master_password(kPassword).ok());
    ASSERT_TRUE(v.set("s", a).ok());
  }
  KeyVault writer(file, kCheap);
  ASSERT_TRUE(writer.unlock(kPassword).ok());
  kill_mid_write(
      12, [&](int i) { (void)writer.set("s", i % 2 ? a : b); },
      [&] {
        KeyVault v(file, kCheap);
        Result<> r = v.unlock(kPassword);
        ASSERT_TRUE(r.ok()) << r.error();
        std::optional<std::string> s = v.get("s");
        ASSERT_TRUE(s);
        EXPECT_TRUE(*s == a || *s == b) << "a secret of " << s->size() << " bytes";
      });
}

TEST(Durability, AConnectionsWriterKilledMidWriteLeavesAWholeList) {
  fs::path dir = fresh_dir("kill_connections");
  fs::path file = dir / "connections.json";
  std::vector<Connection> small(1), large(6000);
  for (std::size_t i = 0; i < large.size(); ++i) {
    large[i].id = static_cast<std::uint32_t>(i + 1);
    large[i].exchange = "binance_usdm";
    large[i].name = "account " + std::to_string(i);
  }
  small[0].id = 77;
  small[0].exchange = "bybit_linear";
  ASSERT_TRUE(save_connections(small, file).ok());
  kill_mid_write(
      12, [&](int i) { (void)save_connections(i % 2 ? small : large, file); },
      [&] {
        std::vector<Connection> got = load_connections(file);
        EXPECT_TRUE(got == small || got == large) << "a list of " << got.size();
        EXPECT_FALSE(fs::exists(dir / "connections.json.bak"));  // never unreadable
      });
}

}  // namespace
