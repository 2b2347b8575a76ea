// --chat [TEXT]: the installation's support conversation from the command
// line: the whole history, after sending TEXT (one argument; quote a message
// of several words) when it is given.
#pragma once

#include <cstdio>
#include <span>
#include <string>

class Runtime;

struct ChatConsoleOptions {
  std::FILE* out = stdout;
};

void run_chat_console(Runtime& runtime, std::span<const std::string> args);
void run_chat_console(Runtime& runtime, std::span<const std::string> args, const ChatConsoleOptions& options);
