#include "cli/chat_console.h"

#include "net/runtime.h"
#include "services/support_chat.h"
#include "shell/log.h"

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace {

net::awaitable<void> chat_body(std::shared_ptr<SupportChatState> state, std::optional<std::string> text) {
  // After 0: the whole history comes back.
  net::awaitable<void> poll = support_chat_poll(state);
  co_await std::move(poll);
  if (!text) co_return;
  {
    std::lock_guard lock(state->mu);
    state->input = std::move(*text);
  }
  // A blank text sends nothing.
  net::awaitable<void> send = support_chat_send(state);
  co_await std::move(send);
}

}  // namespace

void run_chat_console(Runtime& runtime, std::span<const std::string> args) {
  run_chat_console(runtime, args, ChatConsoleOptions{});
}

void run_chat_console(Runtime& runtime, std::span<const std::string> args, const ChatConsoleOptions& options) {
  std::shared_ptr<SupportChatState> state = load_chat_store();
  std::optional<std::string> text;
  if (!args.empty()) text = args.front();  // further arguments are ignored
  block_on(runtime, chat_body(state, std::move(text)));
  std::lock_guard lock(state->mu);
  // Both labels are eight characters wide. The texts come from the server
  // (the support's replies, its error words): their control bytes print
  // escaped as in the terminal log, so none drives the user's terminal.
  auto printable = [](std::string text) {
    escape_log_text(text);
    return text;
  };
  for (const ChatMessage& m : state->messages)
    fmt::print(options.out, "{} {}\n", m.admin ? "support:" : "me:     ", printable(m.text));
  if (!state->error.empty()) fmt::print(options.out, "error: {}\n", printable(state->error));
  std::fflush(options.out);
}
