/*
 * Turns a stream's options into feed options and starts a coroutine body under a new FeedControl,
 * handing back the FeedTask for it.
 */
#include "trade/streams/stream_control.h"

FeedOptions account_feed_options(const AccountStreamOptions& options, std::chrono::milliseconds pause) {
  FeedOptions o;
  o.reconnect_pause = pause;
  o.read_deadline = options.read_deadline;
  o.error_line = options.error_line;
  return o;
}

FeedTask start_account_task(net::any_io_executor ex, const AccountStreamOptions& options,
                            std::chrono::milliseconds pause,
                            const std::function<net::awaitable<void>(std::shared_ptr<FeedControl>)>& body) {
  std::shared_ptr<FeedControl> control = FeedControl::make(std::move(ex), account_feed_options(options, pause));
  // The body gets the control as a shared pointer, so a coroutine can keep it beyond this call.
  control->spawn(body(control));
  return FeedTask(control);
}
