#include "cli/sprobe_console.h"

#include "accounts/connection_client.h"
#include "cli/debug_text.h"
#include "cli/probe_credentials.h"
#include "net/runtime.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <memory>
#include <mutex>

namespace {

// The stream's message list: its failure lines in the order they came.
struct MessageList {
  std::mutex mu;
  std::vector<std::string> lines;
};

}  // namespace

std::string sprobe_line(std::string_view venue_id, const std::vector<std::string>& messages) {
  std::string line = fmt::format("{:<14} [", venue_id);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) line += ", ";
    line += debug_quoted(messages[i]);
  }
  line += "]\n";
  return line;
}

boost::asio::awaitable<void> sprobe_venues(std::vector<std::string> venue_ids, SprobeConsoleOptions options) {
  auto ex = co_await boost::asio::this_coro::executor;
  for (const std::string& id : venue_ids) {
    probe_keys::ProbeCredentials keys = probe_keys::stream_probe_credentials(id);
    std::optional<AccountClient> client =
        build_connection_client(id, keys.key, keys.secret, keys.pass, BitgetMode::Auto);
    if (!client) continue;

    auto messages = std::make_shared<MessageList>();
    AccountStreamContext sink;
    sink.open_orders = std::make_shared<SharedSlot<std::vector<OpenOrder>>>();
    sink.positions = std::make_shared<SharedSlot<std::vector<Position>>>();
    sink.refresh_requested = std::make_shared<std::atomic<bool>>(false);
    sink.live = std::make_shared<std::atomic<bool>>(false);
    // The log in memory only, never the terminal log. It outlives every
    // stream task: an aborted one may still write a line before it stops.
    static AppLog probe_log;
    sink.app_log = &probe_log;
    AccountStreamOptions stream = options.stream;
    stream.error_line = [messages](std::string_view line) {
      std::lock_guard lock(messages->mu);
      messages->lines.emplace_back(line);
    };
    FeedTask task = spawn_connection_streams(*client, ex, sink, stream);

    boost::asio::steady_timer timer(ex, options.wait);
    co_await timer.async_wait(boost::asio::use_awaitable);
    // Not awaited: the task ends at its next await and drops its shares.
    task.abort();

    std::string line;
    {
      std::lock_guard lock(messages->mu);
      line = sprobe_line(id, messages->lines);
    }
    std::fwrite(line.data(), 1, line.size(), options.out);
    std::fflush(options.out);
  }
}

void run_sprobe_console(Runtime& runtime, std::span<const std::string> args) {
  run_sprobe_console(runtime, args, SprobeConsoleOptions{});
}

void run_sprobe_console(Runtime& runtime, std::span<const std::string> args, const SprobeConsoleOptions& options) {
  block_on(runtime, sprobe_venues(std::vector<std::string>(args.begin(), args.end()), options));
}
