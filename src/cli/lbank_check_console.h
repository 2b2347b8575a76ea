// --lbank-check: five read-only queries of the LBank futures web API with a
// session taken from a browser request the user copied ("Copy as cURL") into
// LBANK_CURL, one line per reply. The token itself is never printed.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class Runtime;

struct LBankCheckQuery {
  std::string label;
  std::string path;
  boost::json::value body;  // an object; sent with its keys sorted
};

// The five queries, the trades one covering the 30 days up to `now_ms`.
std::vector<LBankCheckQuery> lbank_check_queries(std::int64_t now_ms);

struct LBankCheckOptions {
  // The pasted request; none when LBANK_CURL is not set.
  std::optional<std::string> curl;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// Reads LBANK_CURL as it is (invalid UTF-8 included).
std::optional<std::string> lbank_curl_from_env();

void run_lbank_check_console(Runtime& runtime);
void run_lbank_check_console(Runtime& runtime, const LBankCheckOptions& options);
