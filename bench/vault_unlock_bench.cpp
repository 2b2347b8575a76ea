// Unlocking the key vault with the default Argon2id costs (64 MiB, 3 passes):
// the master-password window waits this long on the GUI thread, once per
// start. Also the derivation alone and a secret write (encrypt, flush,
// rename), which every stored key pays.
#include "keys/vault.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string kPassword = "мастер-пароль-для-замера";

struct BenchVault {
  fs::path dir = fs::temp_directory_path() / ("vantrel_vault_bench_" + std::to_string(::getpid()));
  fs::path file = dir / "keys.vault";
  BenchVault() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    KeyVault v(file);
    if (!v.set_master_password(kPassword).ok()) std::abort();
    for (int i = 0; i < 30; ++i) {
      // About what 10 connections with three keys each hold.
      if (!v.set("connection-" + std::to_string(i) + "-api-key-v2", std::string(64, 'k')).ok()) std::abort();
    }
  }
  ~BenchVault() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

BenchVault& bench_vault() {
  static BenchVault v;
  return v;
}

void BM_UnlockDefaultCosts(benchmark::State& state) {
  BenchVault& b = bench_vault();
  for (auto _ : state) {
    KeyVault v(b.file);  // a fresh process's vault each time
    Result<> r = v.unlock(kPassword);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_UnlockDefaultCosts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_DeriveKeyDefaultCosts(benchmark::State& state) {
  const std::string salt(16, 's');
  for (auto _ : state) benchmark::DoNotOptimize(derive_vault_key(kPassword, salt, 65536, 3));
}
BENCHMARK(BM_DeriveKeyDefaultCosts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_StoreOneSecret(benchmark::State& state) {
  BenchVault& b = bench_vault();
  KeyVault v(b.file);
  if (!v.unlock(kPassword).ok()) std::abort();
  int i = 0;
  for (auto _ : state) {
    Result<> r = v.set("proxy-1-pass", std::to_string(i++));
    if (!r.ok()) state.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_StoreOneSecret)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
