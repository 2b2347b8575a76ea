#include "venues/streams/stream_runner.h"

#include "book/frame_parser.h"
#include "net/ws.h"
#include "shell/inflate.h"
#include "shell/json.h"
#include "shell/text.h"
#include "venues/public_request.h"
#include "venues/streams/bitget.h"
#include "venues/streams/okx_books.h"
#include "venues/streams/protobuf_push.h"
#include "venues/streams/send_queue.h"
#include "venues/streams/stream_apply.h"
#include "venues/streams/stream_plan.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>

#include <optional>
#include <utility>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What one attempt's helpers share with its read loop. Everything runs on
// the feed's strand, so nothing here needs a lock.
struct AttemptState {
  AttemptState(const std::shared_ptr<FeedControl>& control, std::shared_ptr<WsStream> stream)
      : sender(std::make_shared<SendQueue>(control, std::move(stream))), idle_timer(control->executor()) {}

  // Replies and pings, and the first failure of a helper.
  std::shared_ptr<SendQueue> sender;
  net::steady_timer idle_timer;
  Clock::time_point idle_deadline{};
};

net::awaitable<void> idle_watch(std::shared_ptr<AttemptState> st, std::string venue) {
  for (;;) {
    // Ended before this coroutine first ran: the timer's cancel came before
    // any wait and would miss it.
    if (st->sender->ended()) co_return;
    st->idle_timer.expires_at(st->idle_deadline);
    auto [ec] = co_await st->idle_timer.async_wait(net::as_tuple(net::use_awaitable));
    if (st->sender->ended()) co_return;
    (void)ec;
    if (Clock::now() >= st->idle_deadline) {
      st->sender->fail(venue + " WebSocket stopped responding");
      co_return;
    }
  }
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The text of an "event"/"code" value as JSON: a text in quotes, a missing
// value as null.
std::string json_of(const json::value* v) { return v ? json::serialize(*v) : std::string("null"); }

// bitget_spot's "books" push: applied when it is a snapshot with levels, or
// any object once the stream's depth is live.
std::optional<std::string> apply_bitget_spot_books(std::string_view venue, const json::value& message,
                                                   OrderBook& book, std::int64_t now) {
  const json::value* data = nullptr;
  if (const json::value* d = json_member(message, "data"); d && d->is_array() && !d->as_array().empty())
    data = &d->as_array()[0];
  bool apply = false;
  if (json_text_at(message, "action") == "snapshot" && data) {
    const json::value* bids = json_member(*data, "bids");
    const json::value* asks = json_member(*data, "asks");
    if (bids && asks && bids->is_array() && asks->is_array() &&
        (!bids->as_array().empty() || !asks->as_array().empty()))
      apply = true;
  }
  if (!apply && book.ws_depth_live && data && data->is_object()) apply = true;
  if (!apply) return std::nullopt;
  (void)apply_bitget_message(venue, message, book, now);
  book.ws_depth_live = true;
  book.top_of_book_only = false;
  book.rest_book_unavailable = false;
  book.book_updated_at = Clock::now();
  book.connected = true;
  return std::nullopt;
}

}  // namespace

net::awaitable<std::string> run_venue_stream(std::shared_ptr<FeedControl> control, std::string venue,
                                             std::string symbol, BookHandle book) {
  const FeedOptions& options = control->options();
  const bool is_bitget_spot = venue == "bitget_spot";
  const bool watch_idle = venue == "okx_swap" || venue == "okx_spot" || is_bitget_spot;
  const bool is_okx = venue == "okx_swap" || venue == "okx_spot";
  const bool protobuf_frames = venue == "mexc_spot";
  // Decided once: every frame of the attempt goes straight to its reader.
  const StreamReaderFn read_frame = stream_reader_of(venue);
  if (!read_frame) co_return venue + ": no market-data connector";

  std::string plan_venue = venue;
  std::string plan_symbol = symbol;
  Result<StreamPlan> planned = co_await prepare_venue_stream(std::move(plan_venue), std::move(plan_symbol));
  if (!planned) co_return planned.error();
  StreamPlan plan = std::move(planned).value();

  WsRequest request;
  request.url = plan.url;
  request.headers.emplace_back("User-Agent", "Vantrel-Terminal/1.0");
  // The venues with an idle rule of their own keep it as their only deadline.
  request.read_deadline = watch_idle ? std::chrono::milliseconds(0) : options.read_deadline;
  std::string connect_venue = venue;
  Result<std::shared_ptr<WsStream>> opened = co_await ws_connect(std::move(connect_venue), std::move(request));
  if (!opened) co_return opened.error();
  std::shared_ptr<WsStream> stream = std::move(opened).value();
  FeedControl::StreamHold hold(control, stream);

  std::optional<std::string> snapshot_url;
  for (const std::string& item : plan.messages) {
    if (starts_with(item, kSnapshotPrefix)) {
      snapshot_url = item.substr(kSnapshotPrefix.size());
      continue;
    }
    std::string text = item;
    Result<> sent = co_await stream->send_text(std::move(text));
    if (!sent) co_return sent.error();
  }
  if (!is_bitget_spot) {
    std::unique_lock lock = control->lock_book(*book);
    if (!lock) co_return std::string("stopped");
    book->book.connected = true;
    book->book.bids.clear();
    book->book.asks.clear();
  }

  if (snapshot_url) {
    PreparedRequest snapshot_request = fetch_public_json(venue, *snapshot_url);
    Result<json::value> body = co_await get_json(std::move(snapshot_request));
    if (control->stopped()) co_return std::string("stopped");
    if (!body) co_return body.error();
    json::object wrapped;
    wrapped[kSnapshotKey] = std::move(body).value();
    json::value message(std::move(wrapped));
    std::unique_lock lock = control->lock_book(*book);
    if (!lock) co_return std::string("stopped");
    (void)apply_stream_message(venue, message, book->book);
    if (std::optional<std::string> bad = guard_book(book->book)) co_return *bad;
  }

  auto st = std::make_shared<AttemptState>(control, stream);
  // However the attempt ends, its helpers end with it.
  struct EndHelpers {
    AttemptState& s;
    ~EndHelpers() {
      s.sender->end();
      s.idle_timer.cancel();
    }
  } end_helpers{*st};

  if (plan.ping_text) {
    const std::chrono::milliseconds period = options.plan_second * std::max<std::uint32_t>(plan.ping_secs, 1);
    st->sender->start_pings(*plan.ping_text, period);
  }
  if (watch_idle) {
    st->idle_deadline = Clock::now() + options.idle_deadline;
    control->spawn(idle_watch(st, venue));
  }

  FrameParser parser;
  std::unique_ptr<OkxBooksReader> okx_books = is_okx ? std::make_unique<OkxBooksReader>() : nullptr;
  std::string inflated;
  for (;;) {
    Result<WsMessage> got = co_await stream->read();
    if (control->stopped()) co_return std::string("stopped");
    if (st->sender->failure()) co_return *st->sender->failure();
    if (!got) co_return got.error();
    const WsMessage& frame = *got;
    if (watch_idle) st->idle_deadline = Clock::now() + options.idle_deadline;
    if (frame.kind == WsKind::close) co_return std::string("closed by server");

    const std::int64_t arrived = now_ms();
    std::string_view text = frame.data;
    std::string lossy;
    if (frame.kind == WsKind::binary) {
      if (protobuf_frames) {
        std::optional<json::value> decoded = decode_protobuf_message(frame.data);
        if (!decoded) continue;
        std::unique_lock lock = control->lock_book(*book);
        if (!lock) co_return std::string("stopped");
        (void)read_frame(venue, *decoded, book->book, arrived);
        if (std::optional<std::string> bad = guard_book(book->book)) co_return *bad;
        continue;
      }
      InflateResult inflated_as = inflate_frame_checked(frame.data, inflated);
      if (inflated_as == InflateResult::too_big) co_return std::string("compressed frame inflates past 64 MiB");
      if (inflated_as == InflateResult::text) {
        text = inflated;
      } else {
        lossy = utf8_lossy(frame.data);
        text = lossy;
      }
    }

    if (text == "Ping") {
      st->sender->post("Pong");
      continue;
    }
    if (okx_books && okx_books->read(text)) {
      // The usual book push, walked without a DOM; the same book results.
      std::unique_lock lock = control->lock_book(*book);
      if (!lock) co_return std::string("stopped");
      okx_books->apply(book->book);
      if (std::optional<std::string> bad = guard_book(book->book)) co_return *bad;
      continue;
    }
    Result<const json::value*> parsed = parser.parse(text);
    if (!parsed) continue;  // not JSON: dropped
    const json::value& message = **parsed;

    if (is_okx) {
      std::string_view event = json_text_at(message, "event");
      if (event == "error" || event == "notice")
        co_return "OKX WebSocket " + json_of(json_member(message, "event")) + " " + json_of(json_member(message, "code"));
    }

    std::optional<std::string> reply;
    {
      std::unique_lock lock = control->lock_book(*book);
      if (!lock) co_return std::string("stopped");
      bool routed = false;
      if (is_bitget_spot) {
        const json::value* arg = json_member(message, "arg");
        std::string_view channel = arg ? json_text_at(*arg, "channel") : std::string_view();
        if (channel == "books") {
          (void)apply_bitget_spot_books(venue, message, book->book, arrived);
          routed = true;
        } else if (channel == "ticker") {
          const json::value* data = json_member(message, "data");
          const json::value* first =
              data && data->is_array() && !data->as_array().empty() ? &data->as_array()[0] : nullptr;
          apply_book_ticker(book->book, first);
          routed = true;
        }
      }
      if (!routed) reply = read_frame(venue, message, book->book, arrived);
      if (std::optional<std::string> bad = guard_book(book->book)) co_return *bad;
    }
    if (reply) st->sender->post(std::move(*reply));
  }
}

net::awaitable<void> supervise_venue_stream(std::shared_ptr<FeedControl> control, std::string venue,
                                            std::string symbol, BookHandle book) {
  if (venue == "bitget_spot") {
    co_await run_bitget_spot_feed(control, std::move(symbol), std::move(book));
    co_return;
  }
  // Named, never temporaries inside the co_await: g++ 12 destroys such
  // temporaries twice.
  std::string prefix = venue + " feed " + symbol;
  std::function<net::awaitable<std::string>()> attempt = [&] { return run_venue_stream(control, venue, symbol, book); };
  std::function<void()> on_failure = [&] {
    std::unique_lock lock = control->lock_book(*book);
    if (!lock) return;
    book->book.connected = false;
    book->book.ws_depth_live = false;
  };
  co_await run_attempts(control, std::move(prefix), std::move(attempt), std::move(on_failure));
}
