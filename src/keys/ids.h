// New connection and proxy ids. An id is handed out once for the life of the
// settings folder: a connection or proxy deleted while the vault was closed
// leaves its secrets in the vault, and a newcomer with the same id would take
// them over (keys on another account, a password sent to another host).
#pragma once

#include "keys/connection.h"
#include "keys/vault.h"
#include "net/proxy.h"
#include "shell/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// The settings folder joined with "ids.json", which keeps the largest id
// handed out or saved of each kind: {"connection":N,"proxy":M}.
std::optional<std::filesystem::path> id_marks_path();

// Raises the mark of "connection" or "proxy" to `id` when it is lower. The
// list savers call it, so an id that reached connections.json or
// proxies.json (an older file's too) stays used after it is deleted.
Result<> raise_id_mark(std::string_view kind, std::uint32_t id, const std::filesystem::path& marks);

// One more than the largest of: the ids in the list, the largest ever handed
// out, and (when the vault is open) the ids its secret names carry. The mark
// is written before the id is returned; an id that could not be recorded is
// not handed out. The first id is 1.
Result<std::uint32_t> next_connection_id(const std::vector<Connection>& list, const KeyVault& vault = key_vault(),
                                         const std::optional<std::filesystem::path>& marks = id_marks_path());
Result<std::uint32_t> next_proxy_id(const std::vector<ProxySetting>& list, const KeyVault& vault = key_vault(),
                                    const std::optional<std::filesystem::path>& marks = id_marks_path());
