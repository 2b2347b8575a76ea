// The process-wide Borvex web session: Borvex is traded through its web
// front end, so every request and the private stream carry the browser
// session the user pasted (c_token, device id, user and account ids, and
// the whole cookie line when it is a clean one).
//
// Threads: the credentials sit under a reader-writer lock held only to copy
// or swap the record; the request counter is atomic; the vault is called
// only after the session's lock is released.
#pragma once

#include "keys/vault.h"
#include "net/http_client.h"
#include "shell/log.h"
#include "shell/result.h"

#include <boost/json/value.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace json = boost::json;

struct BorvexCredentials {
  std::string c_token{};
  std::string d{};
  std::string user_id{};
  std::string account_id{};
  std::optional<std::string> cookie{};  // the whole pasted cookie line, when clean
  bool operator==(const BorvexCredentials&) const = default;
};

struct BorvexSession {
  std::string tz = "3";  // BV_TZ unchanged, sent as the tz header and cookie part
  std::shared_ptr<HttpClient> client;

  mutable std::shared_mutex lock;
  BorvexCredentials credentials;

  std::atomic<std::uint64_t> request_counter{0};
  // Unix ms; now_ms unless a test replaced it before sharing.
  std::function<std::int64_t()> clock;

  std::int64_t now() const;
  BorvexCredentials copy_credentials() const;
};

using BorvexSessionPtr = std::shared_ptr<BorvexSession>;

// The session of this process: the client of the "borvex" proxy (keep-alive,
// no-delay, the landed time-outs), tz from BV_TZ, the fields from
// BV_CTOKEN, BV_DEVICE, BV_USER_ID, BV_ACCOUNT_ID, then a cookie from
// BV_COOKIE or the legacy `session` file parsed over them.
BorvexSessionPtr new_borvex_session(KeyVault& vault = key_vault());

// Reads a pasted cookie, "Copy as cURL" text or set-cookie line into the
// session and stores it in the vault when it is unlocked. The description,
// or the c_token text (nothing changed).
Result<std::string> parse_borvex_cookie(BorvexSession& session, std::string_view text,
                                        KeyVault& vault = key_vault());
std::optional<std::string> restore_borvex_session(BorvexSession& session, KeyVault& vault = key_vault());

// The screen's step after the vault is unlocked and after a proxy change:
// when `restore_borvex_session` gives a description, raises both refresh
// flags (either may be null) and logs "Borvex: сессия из зашифрованного
// файла ({desc})" in the language of the moment. True when it restored.
bool load_borvex_session_from_vault(const BorvexSessionPtr& session, std::atomic<bool>* polls_refresh,
                                    std::atomic<bool>* screen_refresh, AppLog& log = app_log(),
                                    KeyVault& vault = key_vault());

// The client of every Borvex request: the "borvex" proxy (a proxy it cannot
// use fails each request with its own text, never sends directly), the
// landed time-outs, TCP keep-alive 30 s, no-delay, upkeep every 20 s.
std::shared_ptr<HttpClient> borvex_http_client();

bool borvex_session_present(const BorvexSession& session);
// "c_token len={}, d len={}, user_id len={}, account_id len={}, full cookie: {}".
std::string describe_borvex_session(const BorvexSession& session);
// True when the vault holds a stored session.
bool borvex_session_stored(const KeyVault& vault = key_vault());

// A JSON reply (or the body inside "HTTP {status}: ") whose top-level "code"
// is 30000 (number or text), a text holding "authentication failed" in any
// case, or the session-expired text made of one already. "30000" anywhere
// else (a price, an order id, code 300001) is no failure.
bool is_borvex_auth_failure(std::string_view text);

std::optional<std::filesystem::path> legacy_session_path();
std::string trim_quotes(std::string_view text);
std::vector<std::string> cookie_c_tokens(std::string_view cookie);
json::value redact_borvex_json(const json::value& value);

// "***" in place of every credential value of 8 characters or more (also
// percent-encoded): every text made from a reply or a transport error
// passes it before it is shown or logged.
std::string redact_borvex_text(const BorvexSession& session, std::string_view text);
