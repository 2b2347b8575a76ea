#include "keys/connection.h"

#include "keys/ids.h"
#include "shell/file_write.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "venues/venue.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace {

// A non-negative JSON integer; Boost.JSON reads small ones as int64.
std::optional<std::uint64_t> non_negative(const json::value& v) {
  if (const std::int64_t* i = v.if_int64(); i && *i >= 0) return static_cast<std::uint64_t>(*i);
  if (const std::uint64_t* u = v.if_uint64()) return *u;
  return std::nullopt;
}

bool flag(const json::object& o, std::string_view key, bool fallback) {
  const json::value* v = o.if_contains(key);
  if (v && v->is_bool()) return v->get_bool();
  return fallback;
}

}  // namespace

BitgetMode parse_bitget_mode(std::optional<std::string_view> text) {
  if (text == "classic") return BitgetMode::Classic;
  if (text == "unified") return BitgetMode::Unified;
  return BitgetMode::Auto;
}

std::string_view bitget_mode_text(BitgetMode mode) {
  switch (mode) {
    case BitgetMode::Auto: return "legacy";
    case BitgetMode::Classic: return "classic";
    case BitgetMode::Unified: return "unified";
  }
  return "legacy";
}

std::string_view bitget_mode_label(BitgetMode mode) {
  switch (mode) {
    case BitgetMode::Auto: return is_english() ? "Auto" : "Авто";
    case BitgetMode::Classic: return "Classic";
    case BitgetMode::Unified: return "Unified";
  }
  return "Auto";
}

json::value connection_to_json(const Connection& c) {
  json::object o;
  o["autoconnect"] = c.autoconnect;
  o["bitget_mode"] = bitget_mode_text(c.bitget_mode);
  o["color"] = json::array{c.color[0], c.color[1], c.color[2]};
  o["enabled"] = c.enabled;
  o["exchange"] = c.exchange;
  o["id"] = c.id;
  o["name"] = c.name;
  if (c.proxy) {
    o["proxy"] = *c.proxy;
  } else {
    o["proxy"] = nullptr;
  }
  o["proxy_on"] = c.proxy_on;
  o["save_keys"] = c.save_keys;
  o["view_only"] = c.view_only;
  return o;
}

Connection connection_from_venue(std::uint32_t id, const VenueInfo& row, std::array<std::uint8_t, 3> color) {
  Connection c;
  c.id = id;
  c.exchange = std::string(row.id);
  c.name = std::string(row.name);
  c.color = color;
  c.view_only = !row.tradable;
  return c;
}

std::optional<Connection> connection_from_json(const json::value& entry) {
  // An element that is not an object has none of the keys.
  static const json::object kNoMembers;
  const json::object& o = entry.is_object() ? entry.get_object() : kNoMembers;

  const json::value* color = o.if_contains("color");
  if (!color || !color->is_array()) return std::nullopt;
  const json::value* id = o.if_contains("id");
  std::optional<std::uint64_t> id_v = id ? non_negative(*id) : std::nullopt;
  if (!id_v) return std::nullopt;
  const json::value* exchange = o.if_contains("exchange");
  if (!exchange || !exchange->is_string()) return std::nullopt;

  Connection c;
  c.id = static_cast<std::uint32_t>(*id_v);  // the low 32 bits
  c.exchange = std::string(exchange->get_string());
  if (const json::value* name = o.if_contains("name"); name && name->is_string()) {
    c.name = std::string(name->get_string());
  }
  std::size_t found = 0;
  for (const json::value& e : color->get_array()) {
    std::optional<std::uint64_t> n = non_negative(e);
    if (!n) continue;  // "x", -1, 1.5: passed over
    c.color[found++] = static_cast<std::uint8_t>(*n & 0xFF);
    if (found == 3) break;
  }
  if (found < 3) return std::nullopt;
  c.view_only = flag(o, "view_only", true);
  c.autoconnect = flag(o, "autoconnect", true);
  c.enabled = c.autoconnect;  // "enabled" is written but never read
  c.save_keys = flag(o, "save_keys", false);
  c.proxy_on = flag(o, "proxy_on", false);
  if (const json::value* proxy = o.if_contains("proxy")) {
    if (std::optional<std::uint64_t> p = non_negative(*proxy)) c.proxy = static_cast<std::uint32_t>(*p);
  }
  const json::value* mode = o.if_contains("bitget_mode");
  c.bitget_mode = parse_bitget_mode(mode && mode->is_string() ? std::optional(std::string_view(mode->get_string()))
                                                              : std::nullopt);
  return c;
}

std::optional<std::filesystem::path> connections_path() {
  std::optional<std::filesystem::path> dir = settings_dir();
  if (!dir) return std::nullopt;
  return *dir / "connections.json";
}

std::vector<Connection> load_connections(const std::optional<std::filesystem::path>& file) {
  std::vector<Connection> out;
  if (!file) return out;
  std::error_code ec;
  if (!std::filesystem::exists(*file, ec)) return out;
  Result<std::string> text = read_file(*file);
  if (!text.ok() || text->empty()) return out;

  json::error_code jec;
  json::value doc = json::parse(*text, jec);
  const json::array* entries = jec ? nullptr : doc.if_array();
  if (!entries) {
    // The next save would replace the user's list with an empty one; keep
    // what was there where the user can find it.
    std::filesystem::path bak = *file;
    bak += ".bak";
    Result<> copied = write_file_whole(bak, *text);
    std::string name = file->filename().string();
    if (copied.ok()) {
      log_line(fmt::format("{}: не читается как список подключений, копия: {}", name, bak.filename().string()));
    } else {
      log_line(fmt::format("{}: не читается как список подключений, копия не сохранена: {}", name, copied.error()));
    }
    return out;
  }
  for (const json::value& e : *entries) {
    if (std::optional<Connection> c = connection_from_json(e)) out.push_back(std::move(*c));
  }
  return out;
}

std::string connections_text(const std::vector<Connection>& list) {
  json::array a;
  a.reserve(list.size());
  for (const Connection& c : list) a.push_back(connection_to_json(c));
  return write_json(a, JsonStyle::pretty);
}

Result<> save_connections(const std::vector<Connection>& list, const std::optional<std::filesystem::path>& file) {
  if (!file) return Error{std::string(tr("нет папки настроек"))};
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);  // a failure shows in the write
  if (Result<> w = write_file_whole(*file, connections_text(list)); !w.ok()) return w;
  std::uint32_t largest = 0;
  for (const Connection& c : list) largest = std::max(largest, c.id);
  // Best effort: the new-id rule also counts the ids of the list itself, so a
  // mark that stays behind matters only for a connection deleted later.
  if (largest > 0) (void)raise_id_mark("connection", largest, file->parent_path() / "ids.json");
  return {};
}
