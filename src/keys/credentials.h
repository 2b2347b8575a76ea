// The secrets of the connections and proxies, how they are named in the key
// vault, and their move out of the credential store of earlier versions.
#pragma once

#include "keys/connection.h"
#include "keys/vault.h"
#include "net/proxy.h"
#include "shell/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class CredentialStore;
}

// The three secrets of a connection, stored unchanged (the callers trim).
struct Credentials {
  std::string api_key;
  std::string api_secret;
  std::string api_pass;  // empty for venues that need none
  bool operator==(const Credentials&) const = default;
};

inline constexpr std::array<std::string_view, 3> credential_field_names = {"api-key", "api-secret", "api-pass"};

// "connection-{id}-{field}-v2", the id in decimal.
std::string connection_secret_name(std::uint32_t id, std::string_view field);
// "proxy-{id}-pass".
std::string proxy_secret_name(std::uint32_t id);
inline constexpr std::string_view kBorvexSessionSecret = "borvex-session";

// Key and secret both stored, or none; a missing pass is empty. None while
// the vault is closed.
std::optional<Credentials> load_connection_keys(std::uint32_t id, const KeyVault& vault = key_vault());
// Key, then secret, then pass (an empty pass removes a stored one); stops at
// the first message of the vault, leaving what was stored before it.
Result<> store_connection_keys(std::uint32_t id, std::string_view key, std::string_view secret,
                               std::string_view pass, KeyVault& vault = key_vault());
// Removes the three secrets. The first write that failed is reported; the
// secret it concerned is still in the vault.
Result<> delete_connection_keys(std::uint32_t id, KeyVault& vault = key_vault());

// For each connection id its three names (key, secret, pass), then each
// proxy's password name.
// The labels of the parts a venue packs into its third key field, joined by
// "|" (ApexOmni 2, edgeX 3), in their order; empty for every other venue.
// Russian literals, shown through tr.
std::span<const std::string_view> packed_pass_parts(std::string_view venue);

std::vector<std::string> secret_names_for(const std::vector<std::uint32_t>& connection_ids,
                                          const std::vector<std::uint32_t>& proxy_ids);
// The names of every connection and proxy of the lists, in list order.
std::vector<std::string> all_secret_names(const std::vector<Connection>& connections,
                                          const std::vector<ProxySetting>& proxies);

// The credential store of earlier versions. Every error of the store is "no
// value" (get) or ignored (delete), and an empty value is no value.
std::optional<std::string> credential_store_get(platform::CredentialStore& store, std::string_view name);
void credential_store_delete(platform::CredentialStore& store, std::string_view name);
bool credential_store_has_any(platform::CredentialStore& store, const std::vector<std::string>& names);
std::optional<std::string> credential_store_take(platform::CredentialStore& store, std::string_view name);

// Copies each name's old entry into the open vault under the same name and
// deletes the old entry once the vault holds it; an entry the vault refuses
// stays for the next try. A closed vault or no names: 0, nothing touched.
// Returns how many moved.
std::size_t migrate_credential_store_to_vault(platform::CredentialStore& store,
                                              const std::vector<std::string>& names,
                                              KeyVault& vault = key_vault());

// The migration after a successful set or unlock, with its one log line when
// anything moved (the count only; the language is chosen here, not by tr).
std::size_t migrate_credential_store_and_log(platform::CredentialStore& store,
                                             const std::vector<std::string>& names,
                                             KeyVault& vault = key_vault());

// What the master-password window shows: 0 unlock, 1 set, 2 change, 3 forgot.
enum class VaultWindowMode : std::uint8_t { unlock = 0, set = 1, change = 2, forgot = 3, hidden = 255 };

struct StartupVaultWindow {
  VaultWindowMode mode = VaultWindowMode::hidden;
  bool old_store_has_keys = false;  // chooses the set mode's text about moving the keys
};

// The start-up look at the vault: a locked vault opens the window to unlock;
// with no vault, a value in the old store for any of `names` opens it to set a
// password (and move them); otherwise it stays hidden. Only reads.
StartupVaultWindow startup_vault_window(platform::CredentialStore& store, const std::vector<std::string>& names,
                                        const KeyVault& vault = key_vault());
