// The console modes: diagnostics that run instead of the window, print what
// they find on the standard output and end the process with status 0; only
// --self-update ends with 1 when it installed nothing because of a failure,
// for the script that runs it, and --script with 1 for a script that failed
// and 2 for bad arguments.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class Runtime;
struct BorvexSession;

enum class ConsoleMode {
  book,
  chat,
  feeds,
  check,
  trades,
  bnsyms,
  bvuser,
  bvbook,
  sprobe,
  vprobe,
  wsprobe,
  account,
  lbank_check,
  self_update,
  proxy_check,
  script,
};

// The mode that the first command-line argument names: exact, case-sensitive,
// nothing appended. Anything else opens the window.
std::optional<ConsoleMode> console_mode(std::string_view arg);

// Runs the mode to completion; `args` are the arguments after the option.
// `borvex` is the process's Borvex session (--check, --trades, --bvuser);
// none makes one. The process's exit status.
int run_console_mode(ConsoleMode mode, Runtime& runtime, std::span<const std::string> args,
                     std::shared_ptr<BorvexSession> borvex = nullptr);
