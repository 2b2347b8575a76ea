#include "borvex/session.h"

#include "keys/credentials.h"
#include "platform/env.h"
#include "shell/file_write.h"
#include "shell/lang.h"
#include "shell/settings.h"
#include "shell/text.h"
#include "shell/time.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <system_error>

std::int64_t BorvexSession::now() const { return clock ? clock() : now_ms(); }

BorvexCredentials BorvexSession::copy_credentials() const {
  std::shared_lock l(lock);
  return credentials;
}

namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_copy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view strip_char(std::string_view s, char q) {
  while (!s.empty() && s.front() == q) s.remove_prefix(1);
  while (!s.empty() && s.back() == q) s.remove_suffix(1);
  return s;
}

// "Copy as cURL" text: the cookie between the first opener found (in this
// order) and the next quote of its kind; none without an opener or a
// closing quote.
std::optional<std::string> curl_cookie(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kOpeners = {
      "-b '", "--cookie '", "-h 'cookie: ", "-b \"", "--cookie \"", "-h \"cookie: ",
  };
  const std::string lower = lower_copy(text);
  for (std::string_view opener : kOpeners) {
    const std::size_t at = lower.find(opener);
    if (at == std::string::npos) continue;
    const char quote = opener.find('\'') != std::string_view::npos ? '\'' : '"';
    const std::size_t from = at + opener.size();
    const std::size_t close = text.find(quote, from);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(trim_unicode_space(text.substr(from, close - from)));
  }
  return std::nullopt;
}

// The text parse_borvex_cookie reads, stores and keeps.
std::string clean_paste(std::string_view pasted) {
  // A cURL text is read before any quote is trimmed: its last character
  // may be the cookie's closing quote.
  const std::string_view raw = trim_unicode_space(pasted);
  std::optional<std::string> cookie;
  if (lower_copy(raw.substr(0, 4)) == "curl") cookie = curl_cookie(raw);
  std::string text = cookie ? std::move(*cookie) : trim_quotes(pasted);
  std::string_view view = text;
  if (view.size() >= 7 && (view.starts_with("cookie:") || view.starts_with("Cookie:"))) {
    view.remove_prefix(7);
  }
  return std::string(trim_unicode_space(view));
}

// The parts of a cookie text over `fields`; true when it held a c_token.
bool read_cookie_parts(std::string_view text, BorvexCredentials& fields) {
  bool token = false;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t end = i;
    while (end < text.size() && !is_ascii_space(text[end]) && text[end] != ';' && text[end] != '&' &&
           text[end] != '?')
      ++end;
    std::string_view part = trim_unicode_space(text.substr(i, end - i));
    i = end + 1;
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = part.substr(0, eq);
    while (key.starts_with("set-cookie:")) key.remove_prefix(11);
    while (key.starts_with("Set-Cookie:")) key.remove_prefix(11);
    key = trim_unicode_space(key);
    std::string_view value = strip_char(trim_unicode_space(part.substr(eq + 1)), '"');
    if (value.empty()) continue;
    if (key == "c_token") {
      fields.c_token = std::string(value);
      token = true;
    } else if (key == "d") {
      fields.d = std::string(value);
    } else if (key == "user_id") {
      fields.user_id = std::string(value);
    } else if (key == "account_id") {
      fields.account_id = std::string(value);
    }
  }
  return token;
}

// A set-cookie line or a URL is no cookie line to send back whole.
bool is_clean_cookie_line(std::string_view text) {
  if (text.find('\n') != std::string_view::npos || text.find('?') != std::string_view::npos) return false;
  const std::string lower = lower_copy(text);
  return lower.find("path=") == std::string::npos && lower.find("expires=") == std::string::npos;
}

std::string env_field(const char* name) {
  std::optional<std::string> v = platform::env(name);
  if (!v || !is_valid_utf8(*v)) return {};
  return trim_quotes(*v);
}

// The legacy file, read whole and trimmed; empty when missing or unreadable.
std::string read_legacy_session() {
  std::optional<std::filesystem::path> path = legacy_session_path();
  if (!path) return {};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) return {};
  Result<std::string> text = read_file(*path);
  if (!text.ok()) return {};
  return std::string(trim_unicode_space(*text));
}

void remove_legacy_session() {
  if (std::optional<std::filesystem::path> path = legacy_session_path()) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
  }
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

std::shared_ptr<HttpClient> borvex_http_client() {
  HttpOptions options;
  if (const char* ca = std::getenv("VANTREL_CA_FILE"); ca && *ca) options.ca_file = ca;
  options.tcp_keepalive = std::chrono::seconds(30);
  options.tcp_nodelay = true;
  options.upkeep_interval = std::chrono::milliseconds(20000);
  return std::make_shared<HttpClient>(proxy_for("borvex"), std::move(options));
}

BorvexSessionPtr new_borvex_session(KeyVault& vault) {
  auto session = std::make_shared<BorvexSession>();
  session->client = borvex_http_client();

  std::string cookie;
  if (std::optional<std::string> v = platform::env("BV_COOKIE"); v && is_valid_utf8(*v)) cookie = trim_quotes(*v);
  if (cookie.empty()) cookie = read_legacy_session();

  if (std::optional<std::string> tz = platform::env("BV_TZ"); tz && is_valid_utf8(*tz)) session->tz = *tz;
  session->credentials.c_token = env_field("BV_CTOKEN");
  session->credentials.d = env_field("BV_DEVICE");
  session->credentials.user_id = env_field("BV_USER_ID");
  session->credentials.account_id = env_field("BV_ACCOUNT_ID");

  if (!cookie.empty()) (void)parse_borvex_cookie(*session, cookie, vault);
  return session;
}

Result<std::string> parse_borvex_cookie(BorvexSession& session, std::string_view text, KeyVault& vault) {
  const std::string cleaned = clean_paste(text);
  BorvexCredentials fields = session.copy_credentials();
  if (!read_cookie_parts(cleaned, fields)) {
    return Error{std::string(
        tr("в тексте нет c_token=... : на сайте Borvex открой консоль (F12 > Console), выполни "
           "copy(document.cookie) и вставь"))};
  }
  fields.cookie = is_clean_cookie_line(cleaned) ? std::optional<std::string>(cleaned) : std::nullopt;
  {
    std::unique_lock l(session.lock);
    session.credentials = std::move(fields);
  }
  // The vault has its own lock: called with the session's released.
  if (vault.state() == VaultState::unlocked) {
    Result<> stored = vault.set(kBorvexSessionSecret, cleaned);
    if (stored.ok()) {
      remove_legacy_session();
    } else {
      log_line(fmt::format(fmt::runtime(tr("Borvex: сессия не сохранена ({}), действует до выхода")),
                           stored.error()));
    }
  }
  return describe_borvex_session(session);
}

std::optional<std::string> restore_borvex_session(BorvexSession& session, KeyVault& vault) {
  if (vault.state() != VaultState::unlocked) return std::nullopt;
  // The plain file of older versions moves into the vault once.
  if (std::string legacy = read_legacy_session(); !legacy.empty()) {
    if (vault.set(kBorvexSessionSecret, legacy).ok()) remove_legacy_session();
  }
  if (borvex_session_present(session)) return std::nullopt;
  std::optional<std::string> stored = vault.get(kBorvexSessionSecret);
  if (!stored) return std::nullopt;
  Result<std::string> applied = parse_borvex_cookie(session, *stored, vault);
  if (!applied.ok()) return std::nullopt;
  return std::move(applied).value();
}

bool load_borvex_session_from_vault(const BorvexSessionPtr& session, std::atomic<bool>* polls_refresh,
                                    std::atomic<bool>* screen_refresh, AppLog& log, KeyVault& vault) {
  if (!session) return false;
  std::optional<std::string> desc = restore_borvex_session(*session, vault);
  if (!desc) return false;
  if (polls_refresh) polls_refresh->store(true);
  if (screen_refresh) screen_refresh->store(true);
  log_line(log, fmt::format(fmt::runtime(tr("Borvex: сессия из зашифрованного файла ({})")), *desc));
  return true;
}

bool borvex_session_present(const BorvexSession& s) { return !s.copy_credentials().c_token.empty(); }

std::string describe_borvex_session(const BorvexSession& session) {
  const BorvexCredentials c = session.copy_credentials();
  return fmt::format("c_token len={}, d len={}, user_id len={}, account_id len={}, full cookie: {}", c.c_token.size(),
                     c.d.size(), c.user_id.size(), c.account_id.size(),
                     c.cookie ? fmt::format("yes, len={}", c.cookie->size()) : std::string("no"));
}

bool borvex_session_stored(const KeyVault& vault) { return vault.get(kBorvexSessionSecret).has_value(); }

namespace {

bool holds_auth_code(const json::value& v) {
  const json::object* o = v.if_object();
  if (!o) return false;
  const json::value* code = o->if_contains("code");
  if (!code) return false;
  if (const std::int64_t* i = code->if_int64()) return *i == 30000;
  if (const std::uint64_t* u = code->if_uint64()) return *u == 30000;
  if (const double* d = code->if_double()) return *d == 30000.0;
  if (const json::string* s = code->if_string()) return trim(*s) == "30000";
  return false;
}

bool json_auth_failure(std::string_view text) {
  text = trim(text);
  if (text.empty() || text.front() != '{') return false;
  json::error_code ec;
  json::value v = json::parse(text, ec);
  return !ec && holds_auth_code(v);
}

}  // namespace

bool is_borvex_auth_failure(std::string_view text) {
  if (lower_copy(text).find("authentication failed") != std::string::npos) return true;
  // The expiry text this program made of a failure already.
  if (text.starts_with("СЕССИЯ ИСТЕКЛА: ") || text.starts_with("SESSION EXPIRED: ")) return true;
  if (json_auth_failure(text)) return true;
  // "HTTP {status}: {body}".
  if (text.starts_with("HTTP ")) {
    const std::size_t colon = text.find(": ");
    if (colon != std::string_view::npos && colon > 5 &&
        std::all_of(text.begin() + 5, text.begin() + static_cast<std::ptrdiff_t>(colon),
                    [](char c) { return c >= '0' && c <= '9'; })) {
      return json_auth_failure(text.substr(colon + 2));
    }
  }
  return false;
}

std::optional<std::filesystem::path> legacy_session_path() {
  std::optional<std::filesystem::path> dir = settings_dir();
  if (!dir) return std::nullopt;
  return *dir / "session";
}

std::string trim_quotes(std::string_view text) {
  std::string_view s = trim_unicode_space(text);
  s = strip_char(s, '"');
  s = strip_char(s, '\'');
  return std::string(s);
}

std::vector<std::string> cookie_c_tokens(std::string_view cookie) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= cookie.size()) {
    std::size_t end = cookie.find(';', i);
    if (end == std::string_view::npos) end = cookie.size();
    std::string_view part = trim_unicode_space(cookie.substr(i, end - i));
    i = end + 1;
    if (!part.starts_with("c_token=")) continue;
    std::string_view rest = trim_unicode_space(part.substr(8));
    if (!rest.empty()) out.emplace_back(rest);
  }
  return out;
}

namespace {

bool is_credential_key(std::string_view key) {
  const std::string k = lower_copy(key);
  return (k.find("token") != std::string::npos && k.find("tokenid") == std::string::npos) ||
         k.find("userid") != std::string::npos || k.find("accountid") != std::string::npos || k == "uid";
}

}  // namespace

json::value redact_borvex_json(const json::value& value) {
  if (const json::object* o = value.if_object()) {
    json::object out;
    out.reserve(o->size());
    for (const auto& kv : *o) {
      out[kv.key()] = is_credential_key(kv.key()) ? json::value("***") : redact_borvex_json(kv.value());
    }
    return out;
  }
  if (const json::array* a = value.if_array()) {
    json::array out;
    out.reserve(a->size());
    for (const json::value& v : *a) out.push_back(redact_borvex_json(v));
    return out;
  }
  return value;
}

std::string redact_borvex_text(const BorvexSession& session, std::string_view text) {
  const BorvexCredentials c = session.copy_credentials();
  std::vector<std::string> secrets;
  auto add = [&](const std::string& v) {
    if (v.size() < 8) return;
    secrets.push_back(v);
    if (std::string encoded = percent_encode(v); encoded != v) secrets.push_back(std::move(encoded));
  };
  if (c.cookie) add(*c.cookie);
  add(c.c_token);
  add(c.d);
  add(c.user_id);
  add(c.account_id);
  // The longest first: the whole cookie holds the others.
  std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out(text);
  for (const std::string& s : secrets) replace_all(out, s, "***");
  // A token of any length behind its name, as a URL or a cookie carries it.
  for (std::string_view name : {std::string_view("c_token="), std::string_view("c_token%3D")}) {
    for (std::size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + name.size())) {
      const std::size_t from = at + name.size();
      std::size_t end = from;
      while (end < out.size() && out[end] != '&' && out[end] != ';' && out[end] != '"' && out[end] != '\'' &&
             !is_ascii_space(out[end]) && out[end] != ',' && out[end] != '}')
        ++end;
      if (out.compare(from, end - from, "***") != 0) out.replace(from, end - from, "***");
    }
  }
  return out;
}
