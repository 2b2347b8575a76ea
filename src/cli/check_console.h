// --check: which parts of the pasted Borvex browser session the web API
// accepts, then five private endpoints called once each.
#pragma once

#include "borvex/session.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class Runtime;

struct CheckConsoleOptions {
  std::FILE* out = stdout;
};

// Every credential text of the session in `text` as "***" (the c_token,
// each c_token of the pasted cookie, d, and what redact_borvex_text
// covers), and the query of every URL dropped. Applied before a line is cut.
std::string mask_check_text(const BorvexCredentials& saved, std::string_view text);

// The two phases; the lines in order, each without its line feed.
std::vector<std::string> check_console_lines(Runtime& runtime, const BorvexSessionPtr& session);
void run_check_console(Runtime& runtime, BorvexSessionPtr session, const CheckConsoleOptions& options = {});
