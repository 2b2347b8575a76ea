// The bodies of the console modes, each in a file of its own.
#pragma once

#include "shell/result.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class Runtime;

struct WsPumpResult {
  std::uint32_t count = 0;
  std::string summary;  // the first three texts, each cut to 160 characters and followed by " || "
};

// One probe text: "URL" or "URL SEND text". Connects directly (no proxy, no
// extra headers), sends the text, reads for 4 seconds.
boost::asio::awaitable<Result<WsPumpResult>> ws_pump(std::string probe);

void run_wsprobe_console(Runtime& runtime, std::span<const std::string> args);
void run_proxy_check_console(Runtime& runtime, std::span<const std::string> args);
void run_bnsyms_console(Runtime& runtime);
// `args`: venue ids; none selects every probe market.
void run_feeds_console(Runtime& runtime, std::span<const std::string> args);

// --self-update: one check and, when a release is offered (required or not),
// its installation, on a fresh UpdateState; never a restart.
struct SelfUpdateOutcome {
  // "version 0.8.22 | {status} | installed into None" or Some("path").
  std::string line;
  // 0 when installed or already the latest; 1 when nothing was installed
  // because of a failure (the check's server unavailable, or "не
  // установлено: …").
  int status = 0;
};
SelfUpdateOutcome self_update_body(Runtime& runtime);
// Prints the body's line and gives its status.
int run_self_update_console(Runtime& runtime);
