// --sprobe VENUE_ID...: each venue's private account stream started with
// the fake keys of probe_credentials.h, left running for a while, and the
// lines it reported printed as one list.
#pragma once

#include "trade/streams/account_stream.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Runtime;

struct SprobeConsoleOptions {
  std::chrono::milliseconds wait{8000};  // each stream's run
  std::FILE* out = stdout;
  // The stream's timings; its error_line is the probe's own.
  AccountStreamOptions stream{};
};

// "{id:<14} [" + the messages each by debug_quoted, joined by ", ", + "]".
std::string sprobe_line(std::string_view venue_id, const std::vector<std::string>& messages);

// One venue after another in argument order, an id given twice run twice;
// an id without a trading client prints nothing.
boost::asio::awaitable<void> sprobe_venues(std::vector<std::string> venue_ids, SprobeConsoleOptions options);
void run_sprobe_console(Runtime& runtime, std::span<const std::string> args);
void run_sprobe_console(Runtime& runtime, std::span<const std::string> args, const SprobeConsoleOptions& options);
