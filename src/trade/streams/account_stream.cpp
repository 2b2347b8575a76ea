/*
 * Routes a stream's error and log lines, sets the atomic flags its context points to, and merges
 * order events into the open-order list. A null flag pointer is skipped.
 */
#include "trade/streams/account_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

void report_stream_line(const AccountStreamOptions& options, std::string_view line) {
  if (options.error_line) {
    options.error_line(line);
    return;
  }
  // Text and newline go out in one fwrite, so another thread's stderr output can't split them.
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void log_stream_line(const AccountStreamContext& ctx, std::string_view text) {
  log_line(ctx.app_log ? *ctx.app_log : app_log(), text);
}

void request_refresh(const AccountStreamContext& ctx) {
  if (ctx.refresh_requested) ctx.refresh_requested->store(true, std::memory_order_release);
}

void set_stream_live(const AccountStreamContext& ctx, bool on) {
  if (ctx.live) ctx.live->store(on, std::memory_order_release);
}

namespace {

// The ids differ, so symbol, side and price identify the placeholder; the caller has already
// matched the connection.
bool is_placeholder_of(const OpenOrder& o, const OpenOrder& event) {
  return o.id.size() >= 7 && o.id.starts_with("pending") && o.symbol == event.symbol && o.side == event.side &&
         std::fabs(o.price - event.price) < 1e-12;
}

}  // namespace

void replace_streamed_order(std::vector<OpenOrder>& orders, OpenOrder event, bool keep) {
  // Erasing before the push leaves one entry per connection and id; with keep false the event only
  // removes.
  std::erase_if(orders, [&](const OpenOrder& o) {
    return o.connection == event.connection && (o.id == event.id || is_placeholder_of(o, event));
  });
  if (keep) orders.push_back(std::move(event));
}
