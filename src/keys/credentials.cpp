#include "keys/credentials.h"

#include "platform/credential_store.h"
#include "shell/lang.h"
#include "shell/log.h"

#include <fmt/format.h>

std::string connection_secret_name(std::uint32_t id, std::string_view field) {
  return fmt::format("connection-{}-{}-v2", id, field);
}

std::string proxy_secret_name(std::uint32_t id) { return fmt::format("proxy-{}-pass", id); }

std::span<const std::string_view> packed_pass_parts(std::string_view venue) {
  static constexpr std::array<std::string_view, 2> kApexParts = {"Passphrase", "Omni key seeds"};
  static constexpr std::array<std::string_view, 3> kEdgexParts = {"Passphrase", "Account ID", "Приватный ключ торговли"};
  if (venue == "apex_usdt") return kApexParts;
  if (venue == "edgex_perp") return kEdgexParts;
  return {};
}

std::optional<Credentials> load_connection_keys(std::uint32_t id, const KeyVault& vault) {
  std::optional<std::string> key = vault.get(connection_secret_name(id, "api-key"));
  if (!key) return std::nullopt;
  std::optional<std::string> secret = vault.get(connection_secret_name(id, "api-secret"));
  if (!secret) return std::nullopt;
  std::optional<std::string> pass = vault.get(connection_secret_name(id, "api-pass"));
  return Credentials{std::move(*key), std::move(*secret), pass ? std::move(*pass) : std::string()};
}

Result<> store_connection_keys(std::uint32_t id, std::string_view key, std::string_view secret,
                               std::string_view pass, KeyVault& vault) {
  if (Result<> r = vault.set(connection_secret_name(id, "api-key"), key); !r.ok()) return r;
  if (Result<> r = vault.set(connection_secret_name(id, "api-secret"), secret); !r.ok()) return r;
  if (pass.empty()) return vault.remove(connection_secret_name(id, "api-pass"));
  return vault.set(connection_secret_name(id, "api-pass"), pass);
}

Result<> delete_connection_keys(std::uint32_t id, KeyVault& vault) {
  Result<> first;
  for (std::string_view field : credential_field_names) {
    Result<> r = vault.remove(connection_secret_name(id, field));
    if (!r.ok() && first.ok()) first = std::move(r);
  }
  return first;
}

std::vector<std::string> secret_names_for(const std::vector<std::uint32_t>& connection_ids,
                                          const std::vector<std::uint32_t>& proxy_ids) {
  std::vector<std::string> out;
  out.reserve(connection_ids.size() * credential_field_names.size() + proxy_ids.size());
  for (std::uint32_t id : connection_ids) {
    for (std::string_view field : credential_field_names) out.push_back(connection_secret_name(id, field));
  }
  for (std::uint32_t id : proxy_ids) out.push_back(proxy_secret_name(id));
  return out;
}

std::vector<std::string> all_secret_names(const std::vector<Connection>& connections,
                                          const std::vector<ProxySetting>& proxies) {
  std::vector<std::uint32_t> connection_ids;
  std::vector<std::uint32_t> proxy_ids;
  connection_ids.reserve(connections.size());
  proxy_ids.reserve(proxies.size());
  for (const Connection& c : connections) connection_ids.push_back(c.id);
  for (const ProxySetting& p : proxies) proxy_ids.push_back(p.id);
  return secret_names_for(connection_ids, proxy_ids);
}

std::optional<std::string> credential_store_get(platform::CredentialStore& store, std::string_view name) {
  std::optional<std::string> v = store.read(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

void credential_store_delete(platform::CredentialStore& store, std::string_view name) { store.remove(name); }

bool credential_store_has_any(platform::CredentialStore& store, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (credential_store_get(store, name)) return true;
  }
  return false;
}

std::optional<std::string> credential_store_take(platform::CredentialStore& store, std::string_view name) {
  std::optional<std::string> v = credential_store_get(store, name);
  if (v) credential_store_delete(store, name);
  return v;
}

std::size_t migrate_credential_store_to_vault(platform::CredentialStore& store,
                                              const std::vector<std::string>& names, KeyVault& vault) {
  if (names.empty() || vault.state() != VaultState::unlocked) return 0;
  std::size_t moved = 0;
  for (const std::string& name : names) {
    std::optional<std::string> value = credential_store_get(store, name);
    if (!value) continue;
    // Deleted from the old store only once the vault file holds it; a refusal
    // leaves it there for the next migration.
    if (!vault.set(name, *value).ok()) continue;
    credential_store_delete(store, name);
    ++moved;
  }
  return moved;
}

std::size_t migrate_credential_store_and_log(platform::CredentialStore& store,
                                             const std::vector<std::string>& names, KeyVault& vault) {
  std::size_t moved = migrate_credential_store_to_vault(store, names, vault);
  if (moved > 0) {
    log_line(is_english()
                 ? fmt::format("moved to encrypted file: {} (keys and passwords removed from system storage)", moved)
                 : fmt::format("перенесено в зашифрованный файл: {} (ключи и пароли из системного хранилища удалены)",
                               moved));
  }
  return moved;
}

StartupVaultWindow startup_vault_window(platform::CredentialStore& store, const std::vector<std::string>& names,
                                        const KeyVault& vault) {
  VaultState state = vault.state();
  if (state == VaultState::locked) return {VaultWindowMode::unlock, false};
  bool found = credential_store_has_any(store, names);
  if (state == VaultState::none && found) return {VaultWindowMode::set, true};
  return {VaultWindowMode::hidden, found};
}
