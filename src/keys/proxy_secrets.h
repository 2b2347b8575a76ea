// proxies.json and the proxy passwords, which live in the key vault under
// "proxy-{id}-pass" and never in the file.
#pragma once

#include "keys/vault.h"
#include "net/proxy.h"
#include "shell/result.h"

#include <filesystem>
#include <optional>
#include <vector>

// The vault as the source that read_proxy_entry and load_proxies take: a
// closed vault gives every password as empty. The object reads `vault` at
// each call and must not outlive it.
class VaultSecrets final : public SecretSource {
 public:
  explicit VaultSecrets(const KeyVault& vault = key_vault()) : vault_(vault) {}
  std::optional<std::string> get(std::string_view name) const override { return vault_.get(name); }

 private:
  const KeyVault& vault_;
};

// The settings folder joined with "proxies.json"; none without one.
std::optional<std::filesystem::path> proxies_path();

// Writes proxies.json (whole, without passwords), then for each proxy stores
// its password in the vault when it is not empty and removes the stored one
// when it is empty; the passwords of proxies that the file listed before and
// the list no longer has are removed too. The file is written even when the
// vault is closed. The first failure is reported (a closed vault refusing a
// password included), after every other step has been tried; no message holds
// a password.
Result<> save_proxies(const std::vector<ProxySetting>& list, KeyVault& vault = key_vault(),
                      const std::optional<std::filesystem::path>& file = proxies_path());
