// The key vault: every secret the terminal keeps (API keys, proxy passwords,
// the Borvex session) in one file, keys.vault, encrypted with
// XChaCha20-Poly1305 under a key that Argon2id derives from the master
// password. The password itself is never kept; the derived key stays in
// memory from unlock until the process ends or the vault is deleted.
//
// keys.vault is one compact JSON line with sorted keys:
//   {"data":"<b64 ciphertext+tag>","kdf":"argon2id","m":65536,"nonce":"<b64 24 B>",
//    "p":1,"salt":"<b64 16 B>","t":3,"v":1}
// and "data" decrypts to a compact, sorted JSON object of name → secret text.
#pragma once

#include "shell/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class VaultState : std::uint8_t {
  none = 0,      // no vault in memory and no keys.vault (or no settings folder)
  locked = 1,    // keys.vault exists (file or folder) but is not open
  unlocked = 2,  // open in memory, whatever the disk holds now
};

// Argon2id costs for the vaults this program creates or re-keys. The file's
// own "m" and "t" are used to open it.
struct KdfCost {
  std::uint32_t m_cost = 65536;  // KiB
  std::uint32_t t_cost = 3;      // passes
};

// A file asking for more than this is refused as damaged: "m" and "t" are read
// before anything in the file is authenticated, so without a bound a crafted
// file could ask for terabytes or freeze the window for hours.
inline constexpr std::uint64_t kMaxVaultMemoryKiB = 1u << 20;  // 1 GiB
inline constexpr std::uint64_t kMaxVaultPasses = 16;

// 32 key bytes, overwritten with zeros whenever a copy is dropped.
class VaultKey {
 public:
  VaultKey() = default;
  VaultKey(const VaultKey&) = default;
  VaultKey& operator=(const VaultKey&) = default;
  ~VaultKey();
  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return 32; }
  // In constant time: the comparison must not tell how much of a guess matched.
  bool same_as(const VaultKey& other) const;

 private:
  std::array<unsigned char, 32> bytes_{};
};

// Every message is Russian, already passed through tr. None of them ever
// holds a password, a key or a secret.
class KeyVault {
 public:
  // `file`: the keys.vault to use; none when there is no settings folder
  // (nothing can be opened or written then). `new_cost` is for tests: cheap
  // costs keep them fast.
  explicit KeyVault(std::optional<std::filesystem::path> file, KdfCost new_cost = {});
  ~KeyVault();
  KeyVault(const KeyVault&) = delete;
  KeyVault& operator=(const KeyVault&) = delete;

  const std::optional<std::filesystem::path>& path() const { return file_; }

  VaultState state() const;

  // A copy of the secret; none when the vault is closed or has no such name.
  std::optional<std::string> get(std::string_view name) const;
  // The names held, in byte order; empty when closed.
  std::vector<std::string> names() const;

  // Stores or replaces one secret and rewrites the file. Storing the value the
  // name already holds writes nothing. A failed write leaves memory as the
  // file is: the old value, or no entry.
  Result<> set(std::string_view name, std::string_view value);

  // Removes one secret and rewrites the file. A closed vault or an absent name
  // changes nothing and succeeds. A failed write keeps the secret in memory
  // and reports the error, so it is not silently back after a restart.
  Result<> remove(std::string_view name);

  // A new, empty vault; refused while a file or an open vault exists.
  Result<> set_master_password(std::string_view password);
  // Opens keys.vault. A wrong password and a tampered file read the same.
  Result<> unlock(std::string_view password);
  // Re-keys with a new salt and the costs above; unlocks first when closed.
  Result<> change_master_password(std::string_view old_password, std::string_view new_password);
  // Forgets the open vault and deletes the file. The error is the system's
  // text when the file could not be deleted (the state then reads locked).
  Result<> delete_vault();

 private:
  struct Open;
  Result<> save(const Open& v) const;

  std::optional<std::filesystem::path> file_;
  KdfCost new_cost_;
  mutable std::mutex mu_;
  std::unique_ptr<Open> open_;  // behind mu_; null while closed
};

// The process-wide vault: keys.vault in the settings folder.
KeyVault& key_vault();

// The settings folder joined with "keys.vault"; none without a settings folder.
std::optional<std::filesystem::path> vault_path();

// The operations of the process-wide vault.
VaultState vault_state();
std::optional<std::string> vault_get(std::string_view name);
Result<> vault_set(std::string_view name, std::string_view value);
Result<> vault_remove(std::string_view name);
Result<> set_master_password(std::string_view password);
Result<> unlock_vault(std::string_view password);
Result<> change_master_password(std::string_view old_password, std::string_view new_password);
Result<> delete_vault();

// Argon2id v0x13, parallelism 1, 32 bytes, over the password's UTF-8 bytes.
// The messages for costs below the function's minimum are its own English
// texts; the salt must be 16 bytes.
Result<VaultKey> derive_vault_key(std::string_view password, std::string_view salt, std::uint32_t m_cost,
                                  std::uint32_t t_cost);

// The number of characters (Unicode scalar values) of UTF-8 text.
std::size_t count_chars(std::string_view text);
