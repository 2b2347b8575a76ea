// Placeholder until its owner lands.
#include "borvex/session.h"
std::int64_t BorvexSession::now() const { return clock ? clock() : 0; }
BorvexCredentials BorvexSession::copy_credentials() const { std::shared_lock l(lock); return credentials; }
BorvexSessionPtr new_borvex_session(KeyVault&) { return std::make_shared<BorvexSession>(); }
Result<std::string> parse_borvex_cookie(BorvexSession&, std::string_view, KeyVault&) { return Error{"not built"}; }
std::optional<std::string> restore_borvex_session(BorvexSession&, KeyVault&) { return {}; }
bool borvex_session_present(const BorvexSession& s) { return !s.copy_credentials().c_token.empty(); }
std::string describe_borvex_session(const BorvexSession&) { return {}; }
bool borvex_session_stored(const KeyVault&) { return false; }
bool is_borvex_auth_failure(std::string_view) { return false; }
std::optional<std::filesystem::path> legacy_session_path() { return {}; }
std::string trim_quotes(std::string_view t) { return std::string(t); }
std::vector<std::string> cookie_c_tokens(std::string_view) { return {}; }
json::value redact_borvex_json(const json::value& v) { return v; }
std::string redact_borvex_text(const BorvexSession&, std::string_view t) { return std::string(t); }
