#include "net/proxy.h"

#include "shell/settings.h"
#include "shell/text.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <charconv>
#include <mutex>
#include <shared_mutex>

namespace {

class NoSecrets final : public SecretSource {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
};

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "socks5h" is curl's spelling for "names resolved at the proxy", which is
// what we always do, so it is plain SOCKS5 here.
std::optional<ProxyKind> kind_of_scheme(std::string_view scheme) {
  if (iequals(scheme, "socks5") || iequals(scheme, "socks5h")) return ProxyKind::socks5;
  if (iequals(scheme, "http")) return ProxyKind::http;
  if (iequals(scheme, "https")) return ProxyKind::https;
  return std::nullopt;
}

std::optional<std::uint16_t> read_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 1 || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

struct ProxyRegistry {
  std::shared_mutex mu;
  ProxyMap map;
};

ProxyRegistry& registry() {
  static ProxyRegistry r;
  return r;
}

}  // namespace

const SecretSource& no_secrets() {
  static const NoSecrets none;
  return none;
}

std::optional<ProxySetting> read_proxy_entry(const json::value& entry, const SecretSource& secrets) {
  const json::object* o = entry.if_object();
  if (!o) return std::nullopt;
  const json::value* id = o->if_contains("id");
  const json::value* host = o->if_contains("host");
  const json::value* port = o->if_contains("port");
  if (!id || !host || !port || !host->is_string()) return std::nullopt;
  // Ids are written as unsigned integers; Boost.JSON reads small ones as int64.
  std::uint64_t id_v = 0;
  if (const std::int64_t* i = id->if_int64(); i && *i >= 0) {
    id_v = static_cast<std::uint64_t>(*i);
  } else if (const std::uint64_t* u = id->if_uint64()) {
    id_v = *u;
  } else {
    return std::nullopt;
  }
  std::int64_t port_v = -1;
  if (const std::int64_t* i = port->if_int64()) port_v = *i;
  else if (const std::uint64_t* u = port->if_uint64(); u && *u <= 65535) port_v = static_cast<std::int64_t>(*u);
  if (port_v < 0 || port_v > 65535) return std::nullopt;

  ProxySetting p;
  p.id = static_cast<std::uint32_t>(id_v);  // the low 32 bits, as connections.json reads ids
  p.host = std::string(host->get_string());
  p.port = static_cast<std::uint16_t>(port_v);
  if (const json::value* v = o->if_contains("name"); v && v->is_string()) p.name = std::string(v->get_string());
  if (const json::value* v = o->if_contains("user"); v && v->is_string()) p.user = std::string(v->get_string());
  if (const json::value* v = o->if_contains("kind"); v && v->is_string()) {
    p.kind = kind_of_scheme(std::string_view(v->get_string())).value_or(ProxyKind::unset);
  }
  p.password = secrets.get(fmt::format("proxy-{}-pass", p.id)).value_or(std::string());
  return p;
}

json::value proxy_to_json(const ProxySetting& p) {
  // Members in ascending key order, as every file we write has them.
  json::object o;
  o["host"] = p.host;
  o["id"] = p.id;
  switch (p.kind) {
    case ProxyKind::socks5: o["kind"] = "socks5"; break;
    case ProxyKind::https: o["kind"] = "https"; break;
    case ProxyKind::unset:
    case ProxyKind::http: o["kind"] = "http"; break;
  }
  o["name"] = p.name;
  o["port"] = p.port;
  o["user"] = p.user;
  return o;
}

std::vector<ProxySetting> load_proxies(const SecretSource& secrets) {
  std::vector<ProxySetting> out;
  std::optional<json::value> file = read_settings_json("proxies.json");
  if (!file) return out;
  const json::array* entries = file->if_array();
  if (!entries) return out;
  for (const json::value& e : *entries) {
    if (std::optional<ProxySetting> p = read_proxy_entry(e, secrets)) out.push_back(std::move(*p));
  }
  return out;
}

Result<ProxySetting> parse_proxy_url(std::string_view text) {
  std::string_view rest = trim(text);
  ProxySetting p;
  if (std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    std::string_view scheme = rest.substr(0, scheme_end);
    std::optional<ProxyKind> kind = kind_of_scheme(scheme);
    if (!kind) return Error{fmt::format("bad proxy address: unknown scheme \"{}\": use http or socks5", scheme)};
    if (*kind == ProxyKind::https) return Error{std::string(kHttpsProxyRefused)};
    p.kind = *kind;
    rest.remove_prefix(scheme_end + 3);
  }
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // The last '@': a password may hold '@' itself, a host never does.
  if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    std::string_view login = rest.substr(0, at);
    rest.remove_prefix(at + 1);
    std::size_t colon = login.find(':');
    p.user = std::string(login.substr(0, colon));
    if (colon != std::string_view::npos) p.password = std::string(login.substr(colon + 1));
  }
  std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return Error{"bad proxy address: no port"};
  std::string_view host = rest.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::optional<std::uint16_t> port = read_port(rest.substr(colon + 1));
  if (!port) return Error{"bad proxy address: bad port"};
  if (host.empty()) return Error{"bad proxy address: no host"};
  p.host = std::string(host);
  p.port = *port;
  return p;
}

Result<> check_proxy_kind(const ProxySetting& p) {
  switch (p.kind) {
    case ProxyKind::unset:
    case ProxyKind::http:
    case ProxyKind::socks5: return {};
    case ProxyKind::https: return Error{std::string(kHttpsProxyRefused)};
  }
  return Error{"proxy: unknown kind"};
}

ProxyMap build_proxy_map(const std::vector<ProxyRoute>& routes, const std::vector<ProxySetting>& proxies) {
  ProxyMap map;
  for (const ProxyRoute& r : routes) {
    if (!r.proxy_on || !r.proxy_id) continue;
    for (const ProxySetting& p : proxies) {
      if (p.id == *r.proxy_id) {
        map.insert_or_assign(r.venue, p);  // a later connection of the venue wins
        break;
      }
    }
  }
  return map;
}

void install_proxy_registry(ProxyMap map) {
  ProxyRegistry& r = registry();
  std::unique_lock lock(r.mu);
  r.map.swap(map);
  // The old map is destroyed after the lock is released, with `map`.
  lock.unlock();
}

ProxyMap installed_proxy_map() {
  ProxyRegistry& r = registry();
  std::shared_lock lock(r.mu);
  return r.map;
}

std::optional<ProxySetting> proxy_for(std::string_view venue_id) {
  ProxyRegistry& r = registry();
  std::shared_lock lock(r.mu);
  auto it = r.map.find(venue_id);
  if (it == r.map.end()) return std::nullopt;
  return it->second;
}

ProxySetting clone_proxy_setting(const ProxySetting& p) { return p; }
