// --account: the maker's account service from the command line. Two
// arguments sign in (NICK PASSWORD), three register (NICK PASSWORD, and a
// third argument that accepts the user agreement), anything else checks the
// stored session. With a session token the general room of the community
// board is read once. A password given as "-" is read from the standard
// input, so it stays out of the process list and the shell history.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class Runtime;
struct Profile;

namespace platform {
class CredentialStore;
}

// "None", or "Some(Profile { nick: \"…\", chat_banned: false })" with the
// nick written by debug_quoted.
std::string profile_debug(const std::optional<Profile>& profile);

// One line of `in` without its line ending; the terminal does not echo it
// when `in` is one. None at the end of input.
std::optional<std::string> read_secret_line(std::FILE* in);

struct AccountConsoleOptions {
  platform::CredentialStore* store = nullptr;  // the system's store when null
  std::FILE* in = stdin;                       // where a "-" password is read
  std::FILE* out = stdout;
};

void run_account_console(Runtime& runtime, std::span<const std::string> args);
void run_account_console(Runtime& runtime, std::span<const std::string> args, const AccountConsoleOptions& options);
