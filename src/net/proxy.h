// The user's proxies and the process-wide registry that says which venue id
// goes through which proxy.
#pragma once

#include "shell/result.h"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace json = boost::json;

// unset is treated as HTTP. https (a proxy spoken to over TLS) is read and
// saved as the file has it, and refused when connecting: we speak no TLS to a
// proxy, and plain HTTP would send its password in clear text.
enum class ProxyKind { unset, http, socks5, https };

inline constexpr std::string_view kHttpsProxyRefused = "https proxies are not supported: use http or socks5";

// One user proxy of proxies.json. The password lives only in the key vault
// ("proxy-{id}-pass"); proxies.json never holds it.
struct ProxySetting {
  std::uint32_t id = 0;
  std::string name;
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::string password;
  ProxyKind kind = ProxyKind::unset;
  bool operator==(const ProxySetting&) const = default;
};

// What build_proxy_map needs of a connection: its venue id and proxy choice.
struct ProxyRoute {
  std::string venue;
  bool proxy_on = false;
  std::optional<std::uint32_t> proxy_id;
};

using ProxyMap = std::map<std::string, ProxySetting, std::less<>>;

// Where secrets come from. Until the key vault exists the default source has
// nothing, so every password reads as empty.
class SecretSource {
 public:
  virtual ~SecretSource() = default;
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};
const SecretSource& no_secrets();

// proxies.json: a JSON array of objects {"host","id","kind","name","port","user"}
// with kind "http", "socks5" or "https". A missing or bad file gives an empty list;
// entries that cannot be read are skipped, the rest load in file order.
std::vector<ProxySetting> load_proxies(const SecretSource& secrets = no_secrets());
// One element of proxies.json: none unless it is an object with an integer
// "id" (its low 32 bits), a text "host" and an integer "port" 0-65535. The
// password comes from `secrets` ("proxy-{id}-pass"); a "password" member that
// an old file may still hold is never read.
std::optional<ProxySetting> read_proxy_entry(const json::value& entry, const SecretSource& secrets);
// The element read_proxy_entry reads back, without the password.
json::value proxy_to_json(const ProxySetting& p);
// "socks5://user:pass@host:1080", "http://host:3128", "host:port": see the
// tests for the accepted forms. Id 0, no name. Errors: kHttpsProxyRefused for
// "https://", else "bad proxy address: " and the reason (never the password).
Result<ProxySetting> parse_proxy_url(std::string_view text);
// Ok for a proxy we can speak to; kHttpsProxyRefused for an https one.
Result<> check_proxy_kind(const ProxySetting& p);
ProxyMap build_proxy_map(const std::vector<ProxyRoute>& routes, const std::vector<ProxySetting>& proxies);
// Replaces the process-wide map under the registry's write lock. Thread-safe.
void install_proxy_registry(ProxyMap map);
// A copy of the installed map, to compare a freshly built one against.
ProxyMap installed_proxy_map();
// A copy of the venue's proxy taken under the read lock; none when it has none.
std::optional<ProxySetting> proxy_for(std::string_view venue_id);
ProxySetting clone_proxy_setting(const ProxySetting& p);
