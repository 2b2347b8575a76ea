#include "keys/ids.h"

#include "shell/file_write.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/settings.h"

#include <boost/json.hpp>

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

// The id in "<prefix><digits><suffix…>", e.g. "connection-7-api-key-v2".
std::optional<std::uint32_t> id_in_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
  if (ec != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-') {
    return std::nullopt;
  }
  return id;
}

// The mark of one kind; 0 when absent or not an id this file could hold.
std::uint64_t mark_of(const json::object& marks, std::string_view kind) {
  const json::value* v = marks.if_contains(kind);
  if (!v) return 0;
  std::uint64_t n = 0;
  if (const std::int64_t* i = v->if_int64(); i && *i >= 0) n = static_cast<std::uint64_t>(*i);
  else if (const std::uint64_t* u = v->if_uint64()) n = *u;
  return n <= std::numeric_limits<std::uint32_t>::max() ? n : 0;
}

json::object read_marks(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {};
  Result<std::string> text = read_file(file);
  if (!text.ok()) return {};
  json::error_code jec;
  json::value doc = json::parse(*text, jec);
  if (jec || !doc.is_object()) return {};
  return std::move(doc.get_object());
}

Result<> write_marks(const std::filesystem::path& file, const json::object& marks) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  return write_file_whole(file, write_json(marks));
}

Result<std::uint32_t> next_id(std::string_view kind, std::uint64_t largest_listed, const KeyVault& vault,
                              std::string_view secret_prefix, const std::optional<std::filesystem::path>& marks) {
  if (!marks) return Error{std::string(tr("нет папки настроек"))};
  json::object all = read_marks(*marks);
  std::uint64_t largest = std::max(largest_listed, mark_of(all, kind));
  for (const std::string& name : vault.names()) {
    if (std::optional<std::uint32_t> id = id_in_name(name, secret_prefix)) largest = std::max<std::uint64_t>(largest, *id);
  }
  if (largest >= std::numeric_limits<std::uint32_t>::max()) {
    return Error{std::string(tr("все номера заняты"))};  // 4294967295 ids handed out: never wrap to an old one
  }
  auto id = static_cast<std::uint32_t>(largest + 1);
  all[kind] = id;
  if (Result<> w = write_marks(*marks, all); !w.ok()) return Error{w.error()};
  return id;
}

}  // namespace

Result<> raise_id_mark(std::string_view kind, std::uint32_t id, const std::filesystem::path& marks) {
  json::object all = read_marks(marks);
  if (mark_of(all, kind) >= id) return {};
  all[kind] = id;
  return write_marks(marks, all);
}

std::optional<std::filesystem::path> id_marks_path() {
  std::optional<std::filesystem::path> dir = settings_dir();
  if (!dir) return std::nullopt;
  return *dir / "ids.json";
}

Result<std::uint32_t> next_connection_id(const std::vector<Connection>& list, const KeyVault& vault,
                                         const std::optional<std::filesystem::path>& marks) {
  std::uint64_t largest = 0;
  for (const Connection& c : list) largest = std::max<std::uint64_t>(largest, c.id);
  return next_id("connection", largest, vault, "connection-", marks);
}

Result<std::uint32_t> next_proxy_id(const std::vector<ProxySetting>& list, const KeyVault& vault,
                                    const std::optional<std::filesystem::path>& marks) {
  std::uint64_t largest = 0;
  for (const ProxySetting& p : list) largest = std::max<std::uint64_t>(largest, p.id);
  return next_id("proxy", largest, vault, "proxy-", marks);
}
