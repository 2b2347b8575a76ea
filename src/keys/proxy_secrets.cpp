#include "keys/proxy_secrets.h"

#include "keys/credentials.h"
#include "keys/ids.h"
#include "shell/file_write.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/settings.h"

#include <boost/json.hpp>

#include <algorithm>
#include <set>

namespace {

// The ids that proxies.json holds now, read before it is replaced.
std::set<std::uint32_t> listed_ids(const std::filesystem::path& file) {
  std::set<std::uint32_t> out;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return out;
  Result<std::string> text = read_file(file);
  if (!text.ok()) return out;
  json::error_code jec;
  json::value doc = json::parse(*text, jec);
  if (jec || !doc.is_array()) return out;
  for (const json::value& e : doc.get_array()) {
    if (std::optional<ProxySetting> p = read_proxy_entry(e, no_secrets())) out.insert(p->id);
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> proxies_path() {
  std::optional<std::filesystem::path> dir = settings_dir();
  if (!dir) return std::nullopt;
  return *dir / "proxies.json";
}

Result<> save_proxies(const std::vector<ProxySetting>& list, KeyVault& vault,
                      const std::optional<std::filesystem::path>& file) {
  Result<> first;
  auto keep_first = [&first](Result<> r) {
    if (!r.ok() && first.ok()) first = std::move(r);
  };

  std::set<std::uint32_t> removed;
  if (file) {
    std::set<std::uint32_t> before = listed_ids(*file);
    json::array a;
    a.reserve(list.size());
    for (const ProxySetting& p : list) a.push_back(proxy_to_json(p));  // never the password
    std::error_code ec;
    std::filesystem::create_directories(file->parent_path(), ec);
    Result<> written = write_file_whole(*file, write_json(a, JsonStyle::pretty));
    // While the old file stands, its proxies still need their passwords.
    if (written.ok()) {
      std::uint32_t largest = before.empty() ? 0 : *before.rbegin();
      for (const ProxySetting& p : list) largest = std::max(largest, p.id);
      if (largest > 0) (void)raise_id_mark("proxy", largest, file->parent_path() / "ids.json");  // best effort
      removed = std::move(before);
    }
    keep_first(std::move(written));
  } else {
    keep_first(Error{std::string(tr("нет папки настроек"))});
  }

  for (const ProxySetting& p : list) {
    removed.erase(p.id);
    std::string name = proxy_secret_name(p.id);
    keep_first(p.password.empty() ? vault.remove(name) : vault.set(name, p.password));
  }
  for (std::uint32_t id : removed) keep_first(vault.remove(proxy_secret_name(id)));
  return first;
}
