/*
 * Sends URLs to other hosts by a map from one base (scheme, host, port) to another. The map is
 * read from endpoints.json on first use, or put in place by set_endpoints, and is shared behind a
 * mutex as an immutable snapshot. resolve_url takes the current snapshot, swaps the base of the
 * URL and then applies the loopback rule. Map keys and looked-up bases go through the same
 * lower-casing and port removal, so different spellings of one base meet.
 */
#include "shell/endpoints.h"

#include <cstdlib>

#include "shell/file_write.h"
#include "shell/settings.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <cctype>
#include <cstdio>
#include <mutex>

namespace json = boost::json;

// The result is as long as the part of `url` it was taken from, since only the case changes.
// Callers rely on this: they use its size as the offset where the path or query starts. Without
// "://" it is empty.
std::string url_base(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  // The search starts past "://", whose own slashes would otherwise end the base. A query or
  // fragment may follow the host with no slash between.
  std::size_t host_end = url.find_first_of("/?#", scheme_end + 3);
  std::string base(url.substr(0, host_end == std::string_view::npos ? url.size() : host_end));
  for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return base;
}

namespace {

// ":443" for https and wss, ":80" for http and ws, else empty.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return ":443";
  if (scheme == "http" || scheme == "ws") return ":80";
  return {};
}

// `base` (scheme://host[:port], any case) without a default port; the case
// is kept.
std::string drop_default_port(std::string base) {
  const std::size_t scheme_end = base.find("://");
  if (scheme_end == std::string::npos) return base;
  std::string scheme = base.substr(0, scheme_end);
  // Only this copy is lowered for the comparison, so a replacement keeps its case.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view port = default_port(scheme);
  // A host must be left: "https://:443" stays as written.
  if (!port.empty() && base.ends_with(port) && base.size() > scheme_end + 3 + port.size())
    base.resize(base.size() - port.size());
  return base;
}

}  // namespace

std::string canonical_base(std::string_view url) { return drop_default_port(url_base(url)); }

// All or nothing: the first bad entry fails the whole text, and no partial map is returned.
Result<Endpoints> Endpoints::parse(std::string_view text) {
  json::error_code ec;
  json::value v = json::parse(text, ec);
  if (ec) return Error{fmt::format("not JSON: {}", ec.message())};
  const json::object* o = v.if_object();
  if (!o) return Error{"not a JSON object"};
  Endpoints e;
  for (const auto& kv : *o) {
    const json::string* to = kv.value().if_string();
    if (!to) return Error{fmt::format("\"{}\": the replacement is not a text", std::string(kv.key()))};
    // url_base only cuts a tail off, so a size that differs from the key's shows that the key had
    // a path, a query or just a closing slash. A replacement may end in slashes, which are removed
    // before its own check.
    std::string from = url_base(kv.key());
    std::string repl(*to);
    while (!repl.empty() && repl.back() == '/') repl.pop_back();
    // Both sides are bases only: a path in either would be silently dropped.
    if (from.empty() || from.size() != kv.key().size() || url_base(repl).size() != repl.size() ||
        repl.empty())
      return Error{fmt::format("\"{}\": a base is a scheme, a host and an optional port", std::string(kv.key()))};
    // Keys that differ only in case or a default port share one entry, and the last one read wins.
    e.map_[drop_default_port(from)] = drop_default_port(repl);
  }
  return e;
}

std::string Endpoints::resolve(std::string_view url) const {
  if (map_.empty()) return std::string(url);
  const std::string base = url_base(url);
  auto it = map_.find(drop_default_port(base));
  if (it == map_.end()) return std::string(url);
  return it->second + std::string(url.substr(base.size()));
}

namespace {

std::mutex g_mu;
std::shared_ptr<const Endpoints> g_endpoints;

// Runs with g_mu held, called from current(). Each failure ends in an empty map, which leaves URLs
// as they are; an unreadable or invalid file also gets a line on stderr.
std::shared_ptr<const Endpoints> load() {
  std::optional<std::filesystem::path> dir = settings_dir();
  if (!dir) return std::make_shared<Endpoints>();
  std::filesystem::path path = *dir / "endpoints.json";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::make_shared<Endpoints>();
  Result<std::string> text = read_file(path);
  if (!text.ok()) {
    std::fprintf(stderr, "endpoints.json: %s; using the real hosts\n", text.error().c_str());
    return std::make_shared<Endpoints>();
  }
  Result<Endpoints> e = Endpoints::parse(*text);
  if (!e.ok()) {
    std::fprintf(stderr, "endpoints.json: %s; using the real hosts\n", e.error().c_str());
    return std::make_shared<Endpoints>();
  }
  return std::make_shared<Endpoints>(std::move(*e));
}

std::shared_ptr<const Endpoints> current() {
  std::lock_guard lock(g_mu);
  // Null means not loaded yet. An empty map from a failed load is kept too, so the file is not
  // tried again on each request. Loading under the lock keeps two first callers from both reading
  // it.
  if (!g_endpoints) g_endpoints = load();
  return g_endpoints;
}

}  // namespace

std::shared_ptr<const Endpoints> endpoints() { return current(); }

void set_endpoints(Endpoints e) {
  std::lock_guard lock(g_mu);
  // Holders of the earlier snapshot keep it alive and unchanged. Called before the first lookup,
  // this means the file is never read.
  g_endpoints = std::make_shared<const Endpoints>(std::move(e));
}

namespace {

// The test suites set VANTREL_LOOPBACK_ONLY: a URL that no entry sends to
// the loopback mock then goes to a closed loopback port instead of the
// venue, so a forgotten entry fails the test rather than leaving the machine.
bool loopback_only() {
  // The variable is read once, at the first call; later changes to it have no effect. Unset, empty
  // and "0" mean off.
  static const bool on = [] {
    const char* v = std::getenv("VANTREL_LOOPBACK_ONLY");
    return v && *v && std::string_view(v) != "0";
  }();
  return on;
}

bool is_loopback_base(std::string_view base) {
  std::size_t scheme = base.find("://");
  std::string_view host = scheme == std::string_view::npos ? base : base.substr(scheme + 3);
  host = host.substr(0, host.rfind(':') == std::string_view::npos || host.front() == '[' ? host.size() : host.rfind(':'));
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace

std::string resolve_url(std::string_view url) {
  std::string out = current()->resolve(url);
  if (loopback_only()) {
    std::string base = url_base(out);
    // The check comes after the map was applied, so an entry that leads to loopback passes
    // unchanged.
    if (!base.empty() && !is_loopback_base(base)) {
      std::size_t scheme = base.find("://");
      out = base.substr(0, scheme == std::string::npos ? 0 : scheme) + "://127.0.0.1:9" + out.substr(base.size());
    }
  }
  return out;
}
