/*
 * Runs one private-stream session for a limited time and prints each event as it arrives. Two
 * coroutines share a FeedControl: one runs the session on the control's strand, the other waits
 * for the time limit, and whichever finishes first stops the control and so ends the other. A
 * shared flag records whether the limit was the cause, which decides between the normal ending and
 * an error.
 */
#include "borvex/console.h"

#include "book/feed_control.h"
#include "net/runtime.h"
#include "shell/json_writer.h"
#include "shell/text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Applies to the JSON alone; the "+N ms " in front comes on top.
constexpr std::size_t kEventChars = 1200;

// The data member of an event as a summary: how many rows, the field names
// of the first, and that first row.
json::object data_summary(const json::value& data) {
  // For [{"b":1,"a":2},{"b":3}] the result has items 2, fields ["a","b"] and the first object as
  // sample. An object instead of an array gives items null and is its own sample; an empty array
  // gives items 0, no fields and the empty array as sample.
  json::object summary;
  const json::array* rows = data.if_array();
  summary["items"] = rows ? json::value(static_cast<std::uint64_t>(rows->size())) : json::value(nullptr);
  const json::value& sample = rows && !rows->empty() ? rows->front() : data;
  json::array fields;
  if (const json::object* o = sample.if_object()) {
    // The keys are views into the sample, sorted so that events of one kind list their fields in
    // the same order.
    std::vector<std::string_view> keys;
    for (const auto& member : *o) keys.push_back(member.key());
    std::sort(keys.begin(), keys.end());
    for (const std::string_view key : keys) fields.emplace_back(key);
  }
  summary["fields"] = std::move(fields);
  summary["sample"] = sample;
  return summary;
}

// The limit: stopping the control ends the session body at its next await.
net::awaitable<void> limit_session(std::shared_ptr<FeedControl> control, std::chrono::milliseconds limit,
                                   std::shared_ptr<std::atomic<bool>> timed_out) {
  // False means that the control was stopped during the wait: the session ended by itself, and the
  // flag must stay clear.
  bool more = co_await control->pause(limit);
  if (!more) co_return;
  // Set before the stop, so that the flag is already true when the stopped session returns and the
  // blocking caller reads it.
  timed_out->store(true);
  control->stop();
}

// The body runs on the control's strand, where its send queue lives.
net::awaitable<std::string> session_on_strand(std::shared_ptr<FeedControl> control, BorvexSessionPtr session,
                                              BvUserHandler handler, BvUserOptions options) {
  net::any_io_executor strand = control->executor();
  // This only creates the coroutine; it starts running when co_spawn places it on the strand.
  net::awaitable<std::string> inner = run_bvuser_session(control, std::move(session), std::move(handler), options);
  std::string why = co_await net::co_spawn(strand, std::move(inner), net::use_awaitable);
  control->stop();  // ends the limit's wait
  co_return why;
}

}  // namespace

std::string bvuser_event_line(std::chrono::steady_clock::time_point start, const json::value& message) {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // Ids and tokens go before anything is summarised: a sample row carries them too.
  json::value shown = redact_borvex_json(message);
  if (json::object* o = shown.if_object()) {
    // The summary holds its own copy of the sample, so the value it was made from can be
    // overwritten.
    if (json::value* data = o->if_contains("data")) *data = data_summary(*data);
  }
  return fmt::format("+{} ms {}", elapsed, truncate_chars(write_json(shown), kEventChars));
}

// The flush makes each event visible at once, also when the output is a pipe or a file.
void print_bvuser_event(std::ostream& out, std::chrono::steady_clock::time_point start, const json::value& message) {
  out << bvuser_event_line(start, message) << '\n';
  out.flush();
}

std::optional<std::string> run_bvuser_session_blocking(Runtime& runtime, BorvexSessionPtr session,
                                                       BvUserHandler handler, std::uint64_t seconds,
                                                       BvUserOptions options) {
  FeedOptions feed_options;
  feed_options.read_deadline = options.read_deadline;
  std::shared_ptr<FeedControl> control = FeedControl::make(runtime.executor(), feed_options);
  // Shared, because the limit coroutine may still hold the flag if the bounded wait below runs out
  // before the control has finished.
  auto timed_out = std::make_shared<std::atomic<bool>>(false);

  // The cap of 2^30 keeps a huge argument from overflowing the product: at 1000 ms a second it
  // comes to about 1.07e12 ms, far inside 64 bits.
  const auto budget = options.second * static_cast<std::int64_t>(std::min<std::uint64_t>(seconds, 1u << 30));
  control->spawn(limit_session(control, budget, timed_out));

  std::string why = block_on(runtime, session_on_strand(control, std::move(session), std::move(handler), options));
  // The pinger and the limit wind down before the caller's stream goes away.
  for (int i = 0; i < 500 && !control->finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The flag outranks the session's own reason, which after a stop merely tells of the stop.
  if (timed_out->load()) return std::nullopt;
  return why;
}

// Blocks until the session ends. The stream must outlive the call, as the print handler keeps a
// pointer to it.
int run_bvuser_console(Runtime& runtime, std::uint64_t seconds, std::ostream& out, BorvexSessionPtr session,
                       BvUserOptions options) {
  if (!session) session = new_borvex_session();
  out << "session: " << describe_borvex_session(*session) << '\n';
  out.flush();
  const auto start = std::chrono::steady_clock::now();
  std::ostream* sink = &out;
  BvUserHandler print = [sink, start](json::value message) { print_bvuser_event(*sink, start, message); };
  // The session is passed as a copy because it is needed again for redacting the reason.
  std::optional<std::string> why = run_bvuser_session_blocking(runtime, session, std::move(print), seconds, options);
  if (!why) {
    out << "done after " << seconds << " s\n";
    out.flush();
    return 0;
  }
  out << "ERROR " << redact_borvex_text(*session, *why) << '\n';
  out.flush();
  return 1;
}
