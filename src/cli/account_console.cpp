#include "cli/account_console.h"

#include "cli/debug_text.h"
#include "net/runtime.h"
#include "platform/credential_store.h"
#include "services/account.h"
#include "services/community.h"
#include "shell/log.h"

#include <fmt/format.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Other people write the board's nicks and messages and the server its
// texts: their control bytes would drive the user's terminal (a title, a
// cleared screen, the clipboard, a forged line), so they print escaped as in
// the terminal log.
std::string printable(std::string text) {
  escape_log_text(text);
  return text;
}

net::awaitable<void> account_body(std::shared_ptr<AccountState> account, std::vector<std::string> args,
                                  std::FILE* out) {
  if (args.size() == 2) {
    net::awaitable<void> login = account_login(account, args[0], args[1]);
    co_await std::move(login);
  } else if (args.size() == 3) {
    // The third argument is the user's consent to the agreement; registration
    // always sends it as accepted.
    net::awaitable<void> reg = account_register(account, args[1], args[0]);
    co_await std::move(reg);
  } else {
    net::awaitable<void> me = account_me(account);
    co_await std::move(me);
  }
  std::string token;
  {
    std::lock_guard lock(account->mu);
    token = account->token;
  }
  if (token.empty()) co_return;
  std::shared_ptr<CommunityState> community = community_rooms();
  net::awaitable<void> poll = community_poll(std::move(token), community);
  co_await std::move(poll);
  std::lock_guard lock(community->mu);
  // The poll's error text stays unprinted: a failed read shows no lines.
  for (const CommunityMessage& m : community->messages) fmt::print(out, "chat: {}: {}\n", printable(m.nick), printable(m.text));
}

}  // namespace

std::string profile_debug(const std::optional<Profile>& profile) {
  if (!profile) return "None";
  return fmt::format("Some(Profile {{ nick: {}, chat_banned: {} }})", debug_quoted(profile->nick),
                     profile->chat_banned ? "true" : "false");
}

std::optional<std::string> read_secret_line(std::FILE* in) {
  const int fd = fileno(in);
  termios saved{};
  const bool terminal = fd >= 0 && isatty(fd) && tcgetattr(fd, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool any = false;
  for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (terminal) tcsetattr(fd, TCSAFLUSH, &saved);
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void run_account_console(Runtime& runtime, std::span<const std::string> args) {
  run_account_console(runtime, args, AccountConsoleOptions{});
}

void run_account_console(Runtime& runtime, std::span<const std::string> args, const AccountConsoleOptions& options) {
  platform::CredentialStore& store = options.store ? *options.store : platform::system_credential_store();
  std::shared_ptr<AccountState> account = load_account_session(store);
  std::vector<std::string> given(args.begin(), args.end());
  // Only sign-in and registration read the password (the second argument).
  if ((given.size() == 2 || given.size() == 3) && given[1] == "-") {
    if (isatty(fileno(options.in))) std::fputs("password: ", stderr);
    given[1] = read_secret_line(options.in).value_or(std::string());
  }
  block_on(runtime, account_body(account, std::move(given), options.out));
  std::lock_guard lock(account->mu);
  fmt::print(options.out, "profile {} | msg {}\n", profile_debug(account->profile), printable(account->status));
  std::fflush(options.out);
}
