/*
 * Keeps a script's reference bid and ask in step with a Binance book ticker stream.
 * start_reference_feed spawns a coroutine that hands run_attempts a callable, and each call of it
 * opens a fresh stream and reads until a failure, whose text it returns. Every text frame goes
 * through apply_book_ticker inside an edit of the shared reference, and a true result wakes the
 * script's runner.
 */
#include "scripts/reference_feed.h"

#include "book/stream_fields.h"
#include "net/ws.h"
#include "shell/json.h"
#include "shell/text.h"
#include "venues/binance_family.h"

#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <utility>

namespace {

std::int64_t steady_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The reference parameters stay valid across each suspension because they name the parameters of
// run_reference_stream, whose frame waits on run_attempts meanwhile.
net::awaitable<std::string> reference_attempt(std::shared_ptr<FeedControl> control, const std::string& symbol,
                                              const Shared<ScriptReference>& reference,
                                              const std::shared_ptr<ScriptWake>& wake) {
  std::string url = reference_stream_url(symbol);
  Result<std::shared_ptr<WsStream>> opened = co_await open_feed_stream(*control, "binance_usdm", std::move(url));
  if (!opened) co_return opened.error();
  std::shared_ptr<WsStream> stream = std::move(opened).value();
  FeedControl::StreamHold hold(control, stream);
  FrameParser parser;
  std::function<Result<>(std::string_view)> on_text = [&](std::string_view frame) -> Result<> {
    const std::int64_t now = steady_now_ms();
    // One clock reading and one edit per frame, so prices, sizes, counter and stamp change
    // together. The wake comes after the edit, when the new prices are already in place.
    Result<bool> changed = reference->edit(
        [&](ScriptReference& ref) { return apply_book_ticker(parser, frame, ref, now); });
    if (!changed.ok()) return Error{changed.error()};
    if (changed.value()) wake->notify();
    return {};
  };
  co_return co_await read_until_failure(*control, *stream, on_text);
}

// Takes its arguments by value: the coroutine outlives the call that spawns it, and the lambda
// below refers to these copies.
net::awaitable<void> run_reference_stream(std::shared_ptr<FeedControl> control, std::string symbol,
                                          Shared<ScriptReference> reference, std::shared_ptr<ScriptWake> wake) {
  std::string prefix = "binance bookTicker " + symbol;
  std::function<net::awaitable<std::string>()> attempt = [&] {
    return reference_attempt(control, symbol, reference, wake);
  };
  std::function<void()> on_failure = [] {};
  co_await run_attempts(control, std::move(prefix), std::move(attempt), std::move(on_failure));
}

}  // namespace

std::string reference_stream_url(std::string_view symbol) {
  std::string lower(symbol);
  // Lowers ASCII letters only, without the locale; any other byte is left for percent_encode.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::string(binance_family_venue("binance_usdm")->depth_stream_base) + percent_encode(lower) + "@bookTicker";
}

Result<bool> apply_book_ticker(FrameParser& parser, std::string_view frame, ScriptReference& ref,
                               std::int64_t steady_ms) {
  Result<const json::value*> parsed = parser.parse(frame);
  if (!parsed) return Error{parsed.error()};
  // Combined streams wrap the event: {"stream":..,"data":{..}}.
  const json::value* data = json_member(**parsed, "data");
  const json::value& event = data ? *data : **parsed;
  if (!event.is_object()) return false;
  std::optional<double> bid = json_decimal_text(json_member(event, "b"));
  std::optional<double> ask = json_decimal_text(json_member(event, "a"));
  // Both prices must be readable before anything is written, so a frame with only one leaves `ref`
  // untouched. A missing size, by contrast, keeps its old value.
  if (!bid || !ask) return false;
  if (std::optional<double> q = json_decimal_text(json_member(event, "B"))) ref.bid_qty = *q;
  if (std::optional<double> q = json_decimal_text(json_member(event, "A"))) ref.ask_qty = *q;
  // Compared before the overwrite below. From 100/101, a frame with 100/102 adds one to `changes`;
  // a repeat of 100/102 adds nothing and keeps the earlier stamp.
  const bool changed = *bid != ref.bid || *ask != ref.ask;
  ref.bid = *bid;
  ref.ask = *ask;
  if (changed) {
    ++ref.changes;
    ref.changed_ms = steady_ms;
  }
  return changed;
}

FeedTask start_reference_feed(net::any_io_executor ex, std::string symbol, Shared<ScriptReference> reference,
                              std::shared_ptr<ScriptWake> wake, FeedOptions options) {
  std::shared_ptr<FeedControl> control = FeedControl::make(std::move(ex), std::move(options));
  control->spawn(run_reference_stream(control, std::move(symbol), std::move(reference), std::move(wake)));
  return FeedTask(control);
}
